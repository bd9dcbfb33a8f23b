#include "commands/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "commands/file_replace.h"
#include "commands/kept_copies.h"
#include "commands/log_quote.h"
#include "commands/os_error.h"
#include "text/utf8.h"

namespace lexivo::commands {

namespace fs = std::filesystem;

namespace {

std::optional<CommandResult> checkName(const std::optional<fs::path>& dataDir, std::string_view filename) {
  if (!isPlainFileName(filename)) return CommandResult::failure("path: not a plain file name");
  if (!dataDir) return CommandResult::failure("path: unknown path");
  return std::nullopt;
}

struct FileText {
  int error = 0;  // errno of a failed open or read
  std::string text;
};

FileText readWhole(const fs::path& path) {
  FileText out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  // Sized once: letting the text grow as it was read copied a large document several times over.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    out.text.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      out.error = errno;
      break;
    }
    if (got == 0) break;
    out.text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return out;
}

fs::path logged(const fs::path& dataDir, std::string_view filename, const char* command, std::ostream& log) {
  const fs::path path = dataDir / filename;
  log << "[" << command << "] path: " << quoteForLog(path.string()) << "\n" << std::flush;
  return path;
}

std::optional<CommandResult> createFolder(const fs::path& dataDir) {
  std::error_code ec;
  fs::create_directories(dataDir, ec);
  if (ec) return CommandResult::failure("create dir: " + osErrorText(ec.value()));
  return std::nullopt;
}

}  // namespace

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

CommandResult readDataFile(const std::optional<fs::path>& dataDir, std::string_view filename, std::ostream& log) {
  if (auto refused = checkName(dataDir, filename)) return *refused;
  FileText file = readWhole(logged(*dataDir, filename, "read_data_file", log));
  if (file.error) return CommandResult::failure("read: " + osErrorText(file.error));
  if (!text::isValidUtf8(file.text)) return CommandResult::failure("read: stream did not contain valid UTF-8");
  return CommandResult::success(std::move(file.text));
}

CommandResult writeDataFile(const std::optional<fs::path>& dataDir, std::string_view filename,
                            std::string_view contents, std::ostream& log) {
  if (auto refused = checkName(dataDir, filename)) return *refused;
  const fs::path path = logged(*dataDir, filename, "write_data_file", log);
  if (auto failed = createFolder(*dataDir)) return *failed;
  if (auto error = replaceFile(path, contents)) return CommandResult::failure("write: " + osErrorText(*error));
  return CommandResult::success();
}

CommandResult readDataFileState(const std::optional<fs::path>& dataDir, std::string_view filename, std::ostream& log) {
  if (auto refused = checkName(dataDir, filename)) return *refused;
  FileText file = readWhole(logged(*dataDir, filename, "data_file_read", log));
  // No file, or no folder for it to be in.
  if (file.error == ENOENT || file.error == ENOTDIR) return CommandResult::success({{"state", "missing"}});
  if (file.error)
    return CommandResult::success({{"state", "unreadable"}, {"error", "read: " + osErrorText(file.error)}});
  if (!text::isValidUtf8(file.text)) return CommandResult::success({{"state", "damaged"}});
  return CommandResult::success({{"state", "ok"}, {"text", std::move(file.text)}});
}

CommandResult replaceDataFile(const std::optional<fs::path>& dataDir, std::string_view filename,
                              std::string_view contents, bool keepAside, std::ostream& log) {
  if (auto refused = checkName(dataDir, filename)) return *refused;
  const fs::path path = logged(*dataDir, filename, "data_file_write", log);
  if (auto failed = createFolder(*dataDir)) return *failed;
  nlohmann::json kept = nullptr;
  if (keepAside) {
    int error = 0;
    const auto copy = commands::keepAside(path, *dataDir, std::string(filename), error);
    if (error) return CommandResult::failure("keep aside: " + osErrorText(error));
    if (copy) kept = {{"name", copy->name}, {"path", copy->path.string()}};
  }
  if (auto error = replaceFile(path, contents)) return CommandResult::failure("write: " + osErrorText(*error));
  return CommandResult::success({{"kept", kept}});
}

}  // namespace lexivo::commands
