#pragma once
// Programs the host runs beside itself (the speech synthesiser, the morphology transducers) with
// what they read from outside: card texts from packages anyone can make. A child that crashes, hangs
// or floods its output costs that one answer, never the program: each child runs in a process group
// of its own under a time limit, is killed with its group when the limit passes, and talks over a
// socket, so writing to a child that died is an error value rather than a SIGPIPE.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lexivo::process {

using Clock = std::chrono::steady_clock;

// The program `name` would run as: itself when it names a path, else the first executable of that name
// on `searchPath` (nothing: the environment's PATH).
std::optional<std::filesystem::path> findProgram(const std::string& name,
                                                 const std::optional<std::string>& searchPath = std::nullopt);

// How a run ended.
struct RunOutcome {
  enum class Ending { exited, signalled, timedOut, notStarted, outputTooLarge } ending = Ending::notStarted;
  int code = 0;        // exit status, signal number, or the system's error number when it did not start
  std::string output;  // standard output, as far as it came
};

// Runs `argv` (the program looked up on PATH unless it names a path) with `input` on its standard
// input and its standard error discarded, and waits for it to end, at most `timeLimit`.
RunOutcome runToEnd(const std::vector<std::string>& argv, std::string_view input, std::chrono::milliseconds timeLimit,
                    std::size_t outputLimit = 1 << 20);

// The text a page sees for a run that did not exit with status 0 ("espeak-ng was ended by signal 11").
std::string describeEnding(std::string_view program, const RunOutcome& outcome, std::chrono::milliseconds timeLimit);

// A child that stays and answers request after request on its standard input and output.
class ChildProcess {
 public:
  // Starts `argv`; the system's error text when it cannot be started.
  static std::optional<std::string> start(const std::vector<std::string>& argv, std::optional<ChildProcess>& child);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // kills the child's group and reaps it

  enum class Exchange { answered, ended, timedOut, tooLarge };
  // Writes `request`, then reads up to the first `terminator` the child writes (the answer, without
  // it), by `deadline` at the latest. `ended`: the child closed its side or died.
  Exchange exchange(std::string_view request, char terminator, Clock::time_point deadline, std::size_t replyLimit,
                    std::string& reply);

  pid_t id() const { return pid_; }

 private:
  ChildProcess(pid_t pid, int socket) : pid_(pid), socket_(socket) {}
  void stop();

  pid_t pid_ = -1;
  int socket_ = -1;
  std::string pending_;  // bytes read past the last answer's terminator
};

}  // namespace lexivo::process
