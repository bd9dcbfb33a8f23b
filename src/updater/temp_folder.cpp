/*
 * Makes a uniquely named folder with mkdtemp under the system temporary directory, and removes it
 * recursively when the owning TempFolder is destroyed. A moved-from object holds an empty path and
 * removes nothing.
 */
#include "updater/temp_folder.h"

#include <stdlib.h>

#include <system_error>
#include <vector>

namespace lexivo::updater {

std::optional<TempFolder> TempFolder::create(const std::string& prefix, std::string& error) {
  std::error_code code;
  const auto base = std::filesystem::temp_directory_path(code);
  if (code) {
    error = "no temporary folder: " + code.message();
    return std::nullopt;
  }
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable NUL-terminated copy of
  // the pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) {
    error = "could not create a temporary folder in " + base.string() + ": " + std::system_category().message(errno);
    return std::nullopt;
  }
  return TempFolder(std::filesystem::path(buffer.data()));
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace lexivo::updater
