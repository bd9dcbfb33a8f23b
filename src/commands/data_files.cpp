/*
 * Carries out the data-file commands on files directly inside the data folder. Each command first
 * checks the name and that a folder is known, and logs the full path. It then reads through
 * readWhole or writes through replaceFile. Writers create the folder and hold a FileLock beside
 * the file from any version comparison through the rename. patchDataFile keeps the last document
 * it wrote, per name, in the caller's DocumentCache and reuses it only while the file's current
 * version still matches.
 */
#include "commands/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "commands/file_lock.h"
#include "commands/file_replace.h"
#include "commands/file_version.h"
#include "commands/kept_copies.h"
#include "commands/log_quote.h"
#include "commands/os_error.h"
#include "text/utf8.h"

namespace lexivo::commands {

namespace fs = std::filesystem;

namespace {

// Answers the refusal, or nothing when the command may go on. The name is checked before the
// folder, so a bad name is reported even when no folder is known.
std::optional<CommandResult> checkName(const std::optional<fs::path>& dataDir, std::string_view filename) {
  if (!isPlainFileName(filename)) return CommandResult::failure("path: not a plain file name");
  if (!dataDir) return CommandResult::failure("path: unknown path");
  return std::nullopt;
}

// The outcome of one read. When error is set, text may hold what came before the failure, and
// version stays empty when fstat failed.
struct FileText {
  int error = 0;  // errno of a failed open or read
  std::string version;
  bool unchanged = false;  // the version was the one the caller knew: nothing was read
  std::string text;
};

// The version comes from the open file itself, so it always belongs to the text read with it.
FileText readWhole(const fs::path& path, const std::optional<std::string>& known = std::nullopt) {
  FileText out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0) {
    out.version = fileVersion(info);
    // A caller that passes the version it got last time and finds it still current gets unchanged
    // with empty text, so no bytes are read.
    if (known && *known == out.version) {
      out.unchanged = true;
      ::close(fd);
      return out;
    }
    // Sized once: letting the text grow as it was read copied a large document several times over.
    if (S_ISREG(info.st_mode) && info.st_size > 0) out.text.reserve(static_cast<std::size_t>(info.st_size));
  }
  // Reads until end of file rather than trusting st_size, so a file that changes size meanwhile,
  // or a file that is not regular, is still read to its end. EINTR retries the read.
  char buffer[65536];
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

// The answer of data_file_read for what `file` holds.
nlohmann::json stateOf(FileText file) {
  // No file, or no folder for it to be in.
  if (file.error == ENOENT || file.error == ENOTDIR) return {{"state", "missing"}, {"version", nullptr}};
  // Any other errno, including a read failure after some text came in, answers unreadable, and the
  // partial text is dropped.
  if (file.error) return {{"state", "unreadable"}, {"error", "read: " + osErrorText(file.error)}};
  if (file.unchanged) return {{"state", "unchanged"}, {"version", file.version}};
  // Only the encoding is judged: valid UTF-8 that is no JSON still counts as ok.
  if (!text::isValidUtf8(file.text)) return {{"state", "damaged"}, {"version", file.version}};
  return {{"state", "ok"}, {"text", std::move(file.text)}, {"version", file.version}};
}

// Logs before the file is touched, so the path appears even when the command then fails.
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

// For example, "words.json" passes, while "", "..", "a/b" and a name holding a NUL byte are
// refused, so no name can reach outside the folder.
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
  // Also in line with the other instance's versioned writes, so neither loses the other's.
  FileLock lock(*dataDir, filename);
  if (lock.error()) return CommandResult::failure("write: " + osErrorText(lock.error()));
  if (auto error = replaceFile(path, contents)) return CommandResult::failure("write: " + osErrorText(*error));
  return CommandResult::success();
}

CommandResult readDataFileState(const std::optional<fs::path>& dataDir, std::string_view filename,
                                const std::optional<std::string>& known, std::ostream& log) {
  if (auto refused = checkName(dataDir, filename)) return *refused;
  return CommandResult::success(stateOf(readWhole(logged(*dataDir, filename, "data_file_read", log), known)));
}

CommandResult replaceDataFile(const std::optional<fs::path>& dataDir, std::string_view filename,
                              const DataFileWrite& write, std::ostream& log) {
  if (auto refused = checkName(dataDir, filename)) return *refused;
  const fs::path path = logged(*dataDir, filename, "data_file_write", log);
  if (auto failed = createFolder(*dataDir)) return *failed;
  FileLock lock(*dataDir, filename);
  if (lock.error()) return CommandResult::failure("write: " + osErrorText(lock.error()));
  // The outer optional says whether to compare at all. An inner nullopt expects no file, so such a
  // write conflicts once a file exists.
  if (write.base) {
    // The file moved on since the writer read it: it gets what is there now, to apply its change to.
    const auto now = currentVersion(path.c_str());
    if (now != *write.base) return CommandResult::success({{"conflict", true}, {"current", stateOf(readWhole(path))}});
  }
  nlohmann::json kept = nullptr;
  // The copy is made under the lock and before the replace, so a failed keep leaves the file as it
  // was.
  if (write.keepAside) {
    int error = 0;
    const auto copy = commands::keepAside(path, *dataDir, std::string(filename), error);
    if (error) return CommandResult::failure("keep aside: " + osErrorText(error));
    if (copy) kept = {{"name", copy->name}, {"path", copy->path.string()}};
  }
  struct stat written {};
  if (auto error = replaceFile(path, write.contents, &written)) {
    return CommandResult::failure("write: " + osErrorText(*error));
  }
  // The version comes from the fstat of the written temporary, which the rename made the file, so
  // the caller can pass it as its next base.
  return CommandResult::success({{"kept", kept}, {"version", fileVersion(written)}});
}

CommandResult patchDataFile(const std::optional<fs::path>& dataDir, std::string_view filename,
                            const std::optional<std::string>& base, const nlohmann::json& changes, DocumentCache& cache,
                            std::ostream& log) {
  if (auto refused = checkName(dataDir, filename)) return *refused;
  if (auto problem = checkChanges(changes)) return CommandResult::failure("patch: " + *problem);
  const fs::path path = logged(*dataDir, filename, "data_file_patch", log);
  if (auto failed = createFolder(*dataDir)) return *failed;
  FileLock lock(*dataDir, filename);
  if (lock.error()) return CommandResult::failure("write: " + osErrorText(lock.error()));

  // For example, with a cache entry of version V and the file still at V, the parsed document is
  // reused. A missing file (no current version) starts from an empty object.
  const auto current = currentVersion(path.c_str());
  Document document = Document::object();
  auto cached = cache.find(filename);
  if (cached != cache.end() && current == cached->second.version) {
    document = std::move(cached->second.document);
  } else if (current) {
    FileText file = readWhole(path);
    if (file.error) return CommandResult::failure("read: " + osErrorText(file.error));
    // Text that is not UTF-8 is answered as no JSON object, so the caller writes the file whole
    // instead.
    if (!text::isValidUtf8(file.text)) return CommandResult::failure("patch: the file holds no JSON object");
    auto parsed = parseDocument(file.text);
    if (!parsed || !parsed->is_object()) return CommandResult::failure("patch: the file holds no JSON object");
    document = std::move(*parsed);
  }
  // From here the cached copy is being changed: it counts only once it is written.
  if (cached != cache.end()) cache.erase(cached);
  applyChanges(document, changes);
  // Compact output; the replace handler substitutes invalid UTF-8 in strings instead of throwing.
  const std::string text = document.dump(-1, ' ', false, Document::error_handler_t::replace);
  struct stat written {};
  if (auto error = replaceFile(path, text, &written)) return CommandResult::failure("write: " + osErrorText(*error));
  const std::string version = fileVersion(written);
  // Cached only after a successful write, under the written file's version, so a later patch that
  // finds another version reads the file again.
  cache[std::string(filename)] = CachedDocument{version, std::move(document)};
  // merged is true when the version before this change differed from the caller's base, including
  // when only one of them is missing.
  return CommandResult::success({{"version", version}, {"merged", base != current}});
}

}  // namespace lexivo::commands
