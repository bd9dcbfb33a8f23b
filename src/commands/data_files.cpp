#include "commands/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "commands/log_quote.h"
#include "commands/os_error.h"
#include "text/utf8.h"

namespace lexivo::commands {

namespace fs = std::filesystem;

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closing can report a late write error, so callers that care close explicitly.
  int close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

std::optional<CommandResult> checkName(const std::optional<fs::path>& dataDir, std::string_view filename) {
  if (!isPlainFileName(filename)) return CommandResult::failure("path: not a plain file name");
  if (!dataDir) return CommandResult::failure("path: unknown path");
  return std::nullopt;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string temporaryName(std::string_view filename) {
  static std::atomic<unsigned> counter{0};
  std::string name = ".";
  name += filename;
  name += ".tmp-";
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(counter++);
  return name;
}

}  // namespace

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

CommandResult readDataFile(const std::optional<fs::path>& dataDir, std::string_view filename, std::ostream& log) {
  if (auto refused = checkName(dataDir, filename)) return *refused;
  const fs::path path = *dataDir / filename;
  log << "[read_data_file] path: " << quoteForLog(path.string()) << "\n" << std::flush;

  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return CommandResult::failure("read: " + osErrorText(errno));
  std::string text;
  // Sized once: letting the text grow as it was read copied a large document several times over.
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    text.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[16384];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return CommandResult::failure("read: " + osErrorText(errno));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (!text::isValidUtf8(text)) return CommandResult::failure("read: stream did not contain valid UTF-8");
  return CommandResult::success(std::move(text));
}

CommandResult writeDataFile(const std::optional<fs::path>& dataDir, std::string_view filename,
                            std::string_view contents, std::ostream& log) {
  if (auto refused = checkName(dataDir, filename)) return *refused;
  const fs::path path = *dataDir / filename;
  log << "[write_data_file] path: " << quoteForLog(path.string()) << "\n" << std::flush;

  std::error_code ec;
  fs::create_directories(*dataDir, ec);
  if (ec) return CommandResult::failure("create dir: " + osErrorText(ec.value()));

  // Write a sibling file and rename it over the old one: readers and a crash see the whole old
  // document or the whole new one, never a truncated mix.
  const fs::path temporary = *dataDir / temporaryName(filename);
  auto fail = [&](int error) {
    ::unlink(temporary.c_str());
    return CommandResult::failure("write: " + osErrorText(error));
  };
  // The rename needs only the folder's permission, so it would replace a file whose own bits forbid
  // writing it (and which may not even be readable, so the page never saw what it held). Ask the
  // file itself, as writing it in place would.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
    return CommandResult::failure("write: " + osErrorText(errno));
  }
  mode_t mode = 0666;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;

  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) return CommandResult::failure("write: " + osErrorText(errno));
  if (mode != 0666 && ::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (!writeAll(fd.get(), contents)) return fail(errno);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close() != 0) return fail(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);

  // Make the rename itself durable; a failure here cannot undo the write, so it is not reported.
  FileDescriptor dir(::open(dataDir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
  return CommandResult::success();
}

}  // namespace lexivo::commands
