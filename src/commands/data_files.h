#pragma once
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

}  // namespace lexivo::commands
