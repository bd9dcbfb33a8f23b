#pragma once
// The learner's data files in the data folder. Two command pairs share the same files:
//   read_data_file / write_data_file   the plain text in and out, exactly as every host offers them
//   data_file_read / data_file_write   the desktop page's own: a read that tells a missing file from
//                                       one that cannot be read, and a write that first keeps the
//                                       bytes of a damaged file aside under a name of its own
#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>

#include "commands/command_result.h"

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

// What one data file holds, as an object: {"state": "ok", "text": …}, {"state": "missing"},
// {"state": "damaged"} (bytes that are not UTF-8 text), or {"state": "unreadable", "error": "read: …"}
// (the system refused to read it). Prints "[data_file_read] path: …" first.
CommandResult readDataFileState(const std::optional<std::filesystem::path>& dataDir, std::string_view filename,
                                std::ostream& log);

// As writeDataFile; with `keepAside`, the file's present bytes are first kept under a name of their
// own in the data folder, and when they cannot be the write fails ("keep aside: …") and changes
// nothing. Answers {"kept": null} or {"kept": {"name": …, "path": …}}. Prints "[data_file_write] path: …".
CommandResult replaceDataFile(const std::optional<std::filesystem::path>& dataDir, std::string_view filename,
                              std::string_view contents, bool keepAside, std::ostream& log);

}  // namespace lexivo::commands
