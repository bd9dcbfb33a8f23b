/*
 * Resolves the /proc/self/exe link, giving nothing when it cannot be read.
 */
#include "updater/running_executable.h"

#include <system_error>

namespace lexivo::updater {

std::optional<std::filesystem::path> runningExecutable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

}  // namespace lexivo::updater
