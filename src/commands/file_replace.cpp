#include "commands/file_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <string>

namespace lexivo::commands {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTemporaryMarker = ".tmp-";
constexpr int kMaxLinks = 40;  // as the kernel's own limit for a path

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closing can report a late write error, so the writer closes explicitly.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// ".<name>.tmp-<pid>-<n>": the process id tells a later start whether its writer still runs.
std::string temporaryName(const std::string& filename) {
  static std::atomic<unsigned> counter{0};
  std::string name = ".";
  name += filename;
  name += kTemporaryMarker;
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(counter++);
  return name;
}

// The writer's process id of a temporary file's name, or nothing for any other name.
std::optional<pid_t> writerOf(std::string_view name) {
  if (!name.starts_with('.')) return std::nullopt;
  const std::size_t marker = name.rfind(kTemporaryMarker);
  if (marker == std::string_view::npos || marker < 2) return std::nullopt;
  const std::string_view numbers = name.substr(marker + kTemporaryMarker.size());
  const std::size_t dash = numbers.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == numbers.size()) return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(numbers.data(), numbers.data() + dash, pid);
  if (error != std::errc() || end != numbers.data() + dash || pid <= 0) return std::nullopt;
  unsigned sequence = 0;
  const auto [end2, error2] = std::from_chars(numbers.data() + dash + 1, numbers.data() + numbers.size(), sequence);
  if (error2 != std::errc() || end2 != numbers.data() + numbers.size()) return std::nullopt;
  return pid;
}

// Whether the process `pid` can no longer write: it does not exist, or it has ended and only waits
// for its parent to collect it (a program killed under a supervisor that is slow to reap).
bool writerIsGone(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;  // EPERM: another user's process, which may write
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state follows the command name, which is in parentheses and may itself hold ") ".
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  const char state = line[close + 2];
  return state == 'Z' || state == 'X';
}

}  // namespace

std::optional<fs::path> followLinks(const fs::path& path, int& error) {
  fs::path current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0) {
      error = errno;
      return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(length));
    const fs::path next(target);
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  error = ELOOP;
  return std::nullopt;
}

std::optional<int> replaceFile(const fs::path& path, std::string_view contents, struct stat* written) {
  int linkError = 0;
  const auto target = followLinks(path, linkError);
  if (!target) return linkError;
  const fs::path folder = target->parent_path();
  const fs::path temporary = folder / temporaryName(target->filename().string());

  // The rename needs only the folder's permission, so it would replace a file whose own bits forbid
  // writing it (and which may not even be readable, so the page never saw what it held).
  if (::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) return errno;
  std::optional<mode_t> mode;
  struct stat existing {};
  if (::stat(target->c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;

  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) return errno;
  const auto fail = [&](int error) {
    ::unlink(temporary.c_str());
    return error;
  };
  if (mode && ::fchmod(fd.get(), *mode) != 0) return fail(errno);
  if (!writeAll(fd.get(), contents)) return fail(errno);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (written && ::fstat(fd.get(), written) != 0) return fail(errno);
  if (fd.close() != 0) return fail(errno);
  if (::rename(temporary.c_str(), target->c_str()) != 0) return fail(errno);

  // Make the rename itself durable; a failure here cannot undo the write, so it is not reported.
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
  return std::nullopt;
}

void removeStaleTemporaryFiles(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    const auto writer = writerOf(name);
    if (!writer || !entry.is_regular_file(ec)) continue;
    if (!writerIsGone(*writer)) continue;
    ::unlink(entry.path().c_str());
  }
}

}  // namespace lexivo::commands
