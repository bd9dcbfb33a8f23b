#pragma once
#include <filesystem>
#include <optional>

namespace lexivo::updater {

// The file this process was started from (the target of /proc/self/exe). Asked once at start-up:
// after an update has replaced it, the link names a deleted file.
std::optional<std::filesystem::path> runningExecutable();

}  // namespace lexivo::updater
