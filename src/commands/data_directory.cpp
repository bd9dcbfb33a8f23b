/*
 * Finds the per-user data and cache folders. An absolute XDG variable wins; otherwise the folder
 * goes under the home folder, which comes from HOME or, failing that, from the user database entry
 * for the real user id.
 */
#include "commands/data_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace lexivo::commands {

namespace {

std::optional<std::filesystem::path> homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  // sysconf answers -1 when the system sets no limit, and 16384 bytes are used then.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> dataDirectory(std::string_view identifier) {
  // A relative XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    return std::filesystem::path(xdg) / identifier;
  }
  auto home = homeDirectory();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / identifier;
}

std::optional<std::filesystem::path> cacheDirectory(std::string_view identifier) {
  // As in dataDirectory, only an absolute XDG_CACHE_HOME counts; an empty or relative one falls
  // through to the home folder.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
    return std::filesystem::path(xdg) / identifier;
  }
  auto home = homeDirectory();
  if (!home) return std::nullopt;
  return *home / ".cache" / identifier;
}

}  // namespace lexivo::commands
