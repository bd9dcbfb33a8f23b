#pragma once
// The learner's data files in the data folder. Two command pairs share the same files:
//   read_data_file / write_data_file   the plain text in and out, exactly as every host offers them
//   data_file_read / data_file_write   the desktop page's own: a read that tells a missing file from
//                                       one that cannot be read and answers with the file's version,
//                                       and a write that replaces only the version its change was
//                                       made to, first keeping the bytes of a damaged file aside
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "commands/command_result.h"
#include "commands/document_patch.h"

namespace lexivo::commands {

// A name directly inside the data folder: not empty, not "." or "..", no separator, no NUL byte.
bool isPlainFileName(std::string_view name);

// Reads one data file as UTF-8 text. Prints "[read_data_file] path: <quoted path>" to `log` first.
CommandResult readDataFile(const std::optional<std::filesystem::path>& dataDir, std::string_view filename,
                           std::ostream& log);

// Replaces one data file with `contents`, atomically: a crash at any moment leaves either the old
// text or the new one. Prints "[write_data_file] path: <quoted path>" to `log` first.
CommandResult writeDataFile(const std::optional<std::filesystem::path>& dataDir, std::string_view filename,
                            std::string_view contents, std::ostream& log);

// What one data file holds, as an object with its version (see file_version.h):
//   {"state": "ok", "text": …, "version": …}   {"state": "missing", "version": null}
//   {"state": "damaged", "version": …}         bytes that are not UTF-8 text
//   {"state": "unreadable", "error": "read: …"} the system refused to read it
//   {"state": "unchanged", "version": …}       the version is `known`: nothing was read
// Prints "[data_file_read] path: …" first.
CommandResult readDataFileState(const std::optional<std::filesystem::path>& dataDir, std::string_view filename,
                                const std::optional<std::string>& known, std::ostream& log);

struct DataFileWrite {
  std::string_view contents;
  // Keep the file's present bytes under a name of their own first; when they cannot be kept, the
  // write fails ("keep aside: …") and changes nothing.
  bool keepAside = false;
  // Replace only the file of this version (nullopt inside: only when there is no file). When the
  // file moved on, nothing is written and the answer is {"conflict": true, "current": <as read>}.
  std::optional<std::optional<std::string>> base;
};

// As writeDataFile, as one step with the comparison of `base` for every other instance (a lock
// beside the file is held from the comparison through the rename). Answers
// {"version": …, "kept": null | {"name": …, "path": …}}. Prints "[data_file_write] path: …".
CommandResult replaceDataFile(const std::optional<std::filesystem::path>& dataDir, std::string_view filename,
                              const DataFileWrite& write, std::ostream& log);

// The documents the host changed last, parsed, by file name with the version it wrote: the next
// change of the same version needs no reading and no parsing.
struct CachedDocument {
  std::string version;
  Document document;
};
using DocumentCache = std::map<std::string, CachedDocument, std::less<>>;

// Applies `changes` (see document_patch.h) to the JSON object in the file and writes it back, as one
// step with the comparison of versions for every other instance, like replaceDataFile. The changes
// are made to the file as it is now, also when another instance wrote it since `base` (the version
// the caller's copy came from); the answer says so: {"version": …, "merged": true|false}. A file that
// holds no JSON object (or cannot be read) is not changed: "patch: …" or "read: …"; the caller writes
// it whole instead. Prints "[data_file_patch] path: …".
CommandResult patchDataFile(const std::optional<std::filesystem::path>& dataDir, std::string_view filename,
                            const std::optional<std::string>& base, const nlohmann::json& changes, DocumentCache& cache,
                            std::ostream& log);

}  // namespace lexivo::commands
