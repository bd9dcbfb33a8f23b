/*
 * Builds a data file's version text by joining device, inode, size and nanosecond modification
 * time, and reads a fresh one for a path, giving no version whenever stat fails.
 */
#include "commands/file_version.h"

namespace lexivo::commands {

std::string fileVersion(const struct stat& info) {
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
         std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

std::optional<std::string> currentVersion(const char* path) {
  struct stat info {};
  if (::stat(path, &info) != 0) return std::nullopt;
  return fileVersion(info);
}

}  // namespace lexivo::commands
