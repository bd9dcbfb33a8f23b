#pragma once
// What tells one state of a data file from another without reading it: device, inode, size and
// modification time in nanoseconds. Every replace writes a new inode, so two writers' versions never
// agree by accident; a rename keeps the file's modification time, so the version a writer reports is
// the one every later reader sees.
#include <sys/stat.h>

#include <optional>
#include <string>

namespace lexivo::commands {

std::string fileVersion(const struct stat& info);

// The version of what `path` names now (links followed); nothing when there is no such file.
std::optional<std::string> currentVersion(const char* path);

}  // namespace lexivo::commands
