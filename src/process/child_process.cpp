/*
 * Starts helper programs with `posix_spawnp`, their standard input and output joined to one end of
 * an AF_UNIX socket pair, standard error sent to /dev/null, in a process group of their own and
 * with default signal handling. `runToEnd` feeds the input and gathers the output in one poll loop
 * until the output ends, the deadline passes or the output limit is passed, then takes the exit
 * status or kills and reaps the whole group. `ChildProcess` keeps the pid and socket for request
 * after request, holding bytes read past an answer in `pending_`. `stop` runs from the destructor
 * and from move assignment. Every poll timeout is taken from one deadline through
 * `millisecondsUntil`.
 */
#include "process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>

#include "commands/os_error.h"

extern char** environ;

namespace lexivo::process {

namespace {

using std::chrono::milliseconds;

// The cast truncates, so 1 is added so that poll never wakes just short of the deadline: 2.7 ms
// left gives 2, then 3. A deadline already passed gives 0, and poll then returns at once. A wait
// is capped at 60000 ms.
int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 60'000 ? 60'000 : static_cast<int>(left) + 1;
}

class SpawnSettings {
 public:
  // `closefrom_np(3)` also closes the original `childSide` once it has been duplicated onto 0 and
  // 1. A process group of 0 makes the child's group id its own pid, which is what `kill(-pid,
  // ...)` relies on.
  explicit SpawnSettings(int childSide) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_adddup2(&actions_, childSide, 0);
    posix_spawn_file_actions_adddup2(&actions_, childSide, 1);
    posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
    // Nothing of the host's (its data files, the web view's sockets) reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    posix_spawnattr_init(&attributes_);
    // Its own group, so a time limit ends whatever the child started in turn (espeak-ng runs mbrola).
    posix_spawnattr_setpgroup(&attributes_, 0);
    sigset_t none;
    sigemptyset(&none);
    // An empty mask, so signals the host blocks stay unblocked in the child.
    posix_spawnattr_setsigmask(&attributes_, &none);
    // The host's own dispositions (an ignored SIGPIPE, say) are not the child's.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Starts `argv` with both standard streams on one end of a socket pair; the other end comes back.
int spawnOnSocket(const std::vector<std::string>& argv, pid_t& pid, int& hostSide) {
  // Answers an error number, not -1: 0 on success, and EINVAL for an empty argv.
  if (argv.empty()) return EINVAL;
  int ends[2];
  // With SOCK_CLOEXEC, the host's ends do not leak into children started later.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return errno;
  std::vector<char*> pointers;
  // posix_spawnp takes `char* const[]`. The strings of `argv` outlive the call, and the list ends
  // with the null pointer it needs.
  for (const auto& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  int error = 0;
  {
    SpawnSettings settings(ends[1]);
    error =
        ::posix_spawnp(&pid, argv.front().c_str(), settings.actions(), settings.attributes(), pointers.data(), environ);
  }
  ::close(ends[1]);
  // The host's copy of the child's end is closed whatever the outcome, so a read sees end of file
  // once the child closes its side.
  if (error != 0) {
    ::close(ends[0]);
    return error;
  }
  ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  // The end is made non-blocking, so a send or recv cannot hold the loop past its deadline.
  hostSide = ends[0];
  return 0;
}

// Sends SIGKILL to the whole group, then reaps the group leader, retrying waitpid when it is
// interrupted, so no zombie is left.
void killGroupAndReap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Waits for `pid` to end by `deadline`; its wait status, or nothing when it is still running then.
std::optional<int> waitForEnd(pid_t pid, Clock::time_point deadline) {
  // When pidfd_open fails, `handle` is negative and the loop below polls with WNOHANG every 2 ms.
  // When poll reports the pidfd ready, a blocking waitpid follows. A poll error leaves `ended`
  // false and falls back to that loop.
  bool ended = false;
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (handle >= 0) {
    pollfd watch{handle, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&watch, 1, millisecondsUntil(deadline));
    } while (ready < 0 && errno == EINTR);
    ::close(handle);
    if (ready == 0) return std::nullopt;
    ended = ready > 0;
  }
  // Without pidfd (an old kernel) the wait is a short poll of the status.
  for (;;) {
    int status = 0;
    const pid_t reaped = ::waitpid(pid, &status, ended ? 0 : WNOHANG);
    if (reaped == pid) return status;
    // A failing waitpid, ECHILD for one, answers status 0, which reads as a normal exit with
    // status 0.
    if (reaped < 0 && errno != EINTR) return 0;
    if (reaped == 0) {
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(milliseconds(2));
    }
  }
}

// The error_code overload makes a missing or unreadable file answer false instead of throwing.
bool isExecutableFile(const std::filesystem::path& file) {
  std::error_code code;
  return std::filesystem::is_regular_file(file, code) && ::access(file.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> findProgram(const std::string& name,
                                                 const std::optional<std::string>& searchPath) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    // A name with a slash is checked as given; a relative one is taken from the working folder.
    return isExecutableFile(name) ? std::optional<std::filesystem::path>(name) : std::nullopt;
  }
  std::string path;
  if (searchPath) {
    path = *searchPath;
  } else if (const char* environment = std::getenv("PATH")) {
    path = environment;
  }
  std::size_t start = 0;
  // "/usr/bin::/bin" is tried as "/usr/bin", then "/bin", and the empty middle entry is skipped.
  // After the last entry, `start` becomes `size() + 1` and the loop ends.
  while (start <= path.size()) {
    const auto end = std::min(path.find(':', start), path.size());
    // An empty entry is the working folder, which is no place to take a program from.
    if (end > start) {
      const auto candidate = std::filesystem::path(path.substr(start, end - start)) / name;
      if (isExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

RunOutcome runToEnd(const std::vector<std::string>& argv, std::string_view input, milliseconds timeLimit,
                    std::size_t outputLimit) {
  RunOutcome outcome;
  const auto deadline = Clock::now() + timeLimit;
  pid_t pid = -1;
  int socket = -1;
  // When the start fails, `ending` stays notStarted and `code` holds the error number.
  if (const int error = spawnOnSocket(argv, pid, socket)) {
    outcome.code = error;
    return outcome;
  }
  std::size_t written = 0;
  // With no input, the write side is shut at once, so the child reads end of file straight away.
  if (input.empty()) ::shutdown(socket, SHUT_WR);
  bool outputEnded = false;
  bool timedOut = false;
  bool flooded = false;
  char buffer[16384];
  while (!outputEnded) {
    pollfd watch{socket, static_cast<short>(POLLIN | (written < input.size() ? POLLOUT : 0)), 0};
    const int ready = ::poll(&watch, 1, millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // Both a poll error and a poll timeout end the run as timed out.
    if (ready <= 0) {
      timedOut = true;
      break;
    }
    if ((watch.revents & POLLOUT) && written < input.size()) {
      const ssize_t sent = ::send(socket, input.data() + written, input.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) written += static_cast<std::size_t>(sent);
      // A child that stops reading early has said what it will say; its output still counts.
      if (sent < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
      // Shutting down the write side once everything is sent gives the child end of file on its
      // standard input.
      if (written == input.size()) ::shutdown(socket, SHUT_WR);
    }
    if (watch.revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got > 0) {
        outcome.output.append(buffer, static_cast<std::size_t>(got));
        // The output may pass the limit by up to one buffer, 16384 bytes, before the loop stops.
        if (outcome.output.size() > outputLimit) {
          flooded = true;
          break;
        }
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        // A recv of 0 means every holder of the child's end has closed it.
        outputEnded = true;
      }
    }
  }
  ::close(socket);
  std::optional<int> status;
  // The same deadline covers the wait for the exit, so a child that closes its output but keeps
  // running is reported as timed out.
  if (!timedOut && !flooded) status = waitForEnd(pid, deadline);
  if (!status) {
    killGroupAndReap(pid);
    outcome.ending = flooded ? RunOutcome::Ending::outputTooLarge : RunOutcome::Ending::timedOut;
    return outcome;
  }
  // What the child started and left behind goes with it.
  ::kill(-pid, SIGKILL);
  if (WIFEXITED(*status)) {
    outcome.ending = RunOutcome::Ending::exited;
    outcome.code = WEXITSTATUS(*status);
  } else {
    outcome.ending = RunOutcome::Ending::signalled;
    // A status that is neither an exit nor a signal gives code 0.
    outcome.code = WIFSIGNALED(*status) ? WTERMSIG(*status) : 0;
  }
  return outcome;
}

std::string describeEnding(std::string_view program, const RunOutcome& outcome, milliseconds timeLimit) {
  const std::string name(program);
  switch (outcome.ending) {
    case RunOutcome::Ending::exited:
      return name + " exited with status " + std::to_string(outcome.code);
    case RunOutcome::Ending::signalled:
      return name + " was ended by signal " + std::to_string(outcome.code);
    case RunOutcome::Ending::timedOut:
      return name + " did not finish within " + std::to_string(timeLimit.count()) + " ms";
    case RunOutcome::Ending::outputTooLarge:
      return name + " wrote more than it should";
    case RunOutcome::Ending::notStarted:
      break;
  }
  // notStarted falls out of the switch into the error text of `code`.
  return name + " could not be started: " + commands::osErrorText(outcome.code);
}

std::optional<std::string> ChildProcess::start(const std::vector<std::string>& argv,
                                               std::optional<ChildProcess>& child) {
  pid_t pid = -1;
  int socket = -1;
  // On failure, `child` is left untouched.
  if (const int error = spawnOnSocket(argv, pid, socket)) return commands::osErrorText(error);
  child.emplace(ChildProcess(pid, socket));
  return std::nullopt;
}

// The moved-from object is given -1 for pid and socket, so its `stop` does nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      socket_(std::exchange(other.socket_, -1)),
      pending_(std::move(other.pending_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child this object holds is closed, killed and reaped before it takes the other's.
    stop();
    pid_ = std::exchange(other.pid_, -1);
    socket_ = std::exchange(other.socket_, -1);
    pending_ = std::move(other.pending_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  stop();
}

void ChildProcess::stop() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  if (pid_ > 0) killGroupAndReap(pid_);
  pid_ = -1;
}

// `pending_` may already hold an answer from an earlier read, yet an answer is returned only once
// the whole request is written. With '\n' as terminator, "ok\nmore" gives "ok" and leaves "more"
// for the next call. The byte count `written` starts from 0 on every call.
ChildProcess::Exchange ChildProcess::exchange(std::string_view request, char terminator, Clock::time_point deadline,
                                              std::size_t replyLimit, std::string& reply) {
  std::size_t written = 0;
  char buffer[16384];
  for (;;) {
    if (const auto end = pending_.find(terminator); end != std::string::npos && written == request.size()) {
      reply = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return Exchange::answered;
    }
    if (pending_.size() > replyLimit) return Exchange::tooLarge;
    pollfd watch{socket_, static_cast<short>(POLLIN | (written < request.size() ? POLLOUT : 0)), 0};
    const int ready = ::poll(&watch, 1, millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Exchange::timedOut;
    if ((watch.revents & POLLOUT) && written < request.size()) {
      const ssize_t sent =
          ::send(socket_, request.data() + written, request.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) written += static_cast<std::size_t>(sent);
      // Unlike `runToEnd`, a failed send ends the exchange at once.
      if (sent < 0 && errno != EAGAIN && errno != EINTR) return Exchange::ended;
    }
    if (watch.revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got > 0) {
        pending_.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        return Exchange::ended;
      }
    }
  }
}

}  // namespace lexivo::process
