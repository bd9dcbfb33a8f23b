#pragma once
// Puts a new executable in place of the installed one. The new file is copied beside the old one
// and renamed over it, so at every moment the installed path holds either the whole old program or
// the whole new one. When the folder is not writable, the same step runs with administrator rights:
// this program started through the rights prompt in its install-helper mode.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/outcome.h"

namespace lexivo::updater {

inline constexpr std::string_view kMoveFailedMessage = "Failed to move the new app into place";
inline constexpr std::string_view kInstallHelperSwitch = "--install-update";

// Runs an argument vector (no shell) and waits: its exit status, or nothing when it could not start.
using ProgramRunner = std::function<std::optional<int>(const std::vector<std::string>& argv)>;

struct InstallOptions {
  std::filesystem::path target;  // the installed executable
  // Started through `runPrivileged` when the target's folder refuses us: pkexec, then this program
  // with kInstallHelperSwitch. Normally the installed executable itself.
  std::filesystem::path helperProgram;
  ProgramRunner runPrivileged;
};

struct ReplaceError {
  bool permissionDenied = false;  // the folder or file refused us; rights might help
  std::string text;
};

// Copies `newFile` beside `target` (same folder, same owner and permissions as the old file),
// optionally checks the copy's BLAKE2b-512 hash (lower-case hex), and renames it over `target`.
// On failure `target` is untouched and the copy is gone.
std::optional<ReplaceError> replaceExecutable(const std::filesystem::path& newFile, const std::filesystem::path& target,
                                              const std::optional<std::string>& expectedHash);

// The replacement with the rights prompt as fallback; a refused prompt or a failed privileged step
// gives kMoveFailedMessage.
Failure installExecutable(const std::filesystem::path& newFile, const InstallOptions& options);

// BLAKE2b-512 of a file's bytes in lower-case hex; nothing when it cannot be read.
std::optional<std::string> fileHash(const std::filesystem::path& file);

// The install-helper mode: `arguments` are the new file, the target and the expected hash.
// Returns the process exit status.
int runInstallHelper(const std::vector<std::string>& arguments);

// The default privileged runner: pkexec with the given argument vector after it.
std::optional<int> runWithPkexec(const std::vector<std::string>& argv);

}  // namespace lexivo::updater
