#pragma once
// The sync folder's layout and its files, read and written as plain files:
//   <folder>/lexivo/devices/<device id>/events-<n>.ndjson   one writer each: that device
//   <folder>/lexivo/media/<hash>.<ext>                       own decks' recordings, named by content
// Nothing else is written there, and everything else found there (the sync engine's own markers,
// temporary and conflict files) is left alone and never read.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lexivo::sync {

// A new file is started once the current one holds this much.
inline constexpr std::uint64_t kEventFileSize = 4u << 20;
// A recording larger than this in the media folder is refused.
inline constexpr std::uint64_t kLargestMedia = 32u << 20;

std::filesystem::path devicesFolder(const std::filesystem::path& root);
std::filesystem::path deviceFolder(const std::filesystem::path& root, std::string_view device);
std::filesystem::path eventFile(const std::filesystem::path& root, std::string_view device, std::int64_t number);
std::filesystem::path mediaFolder(const std::filesystem::path& root);

// "<device id>/events-<n>.ndjson", the name a file goes by in this device's records.
std::string eventFileName(std::string_view device, std::int64_t number);

struct FoundFile {
  std::string device;
  std::int64_t number = 0;
  std::string name;  // as eventFileName
  std::uint64_t size = 0;
};

// Every event file in the folder (of device folders with a device id for a name, files named
// events-<n>.ndjson with n from 1 without leading zeros), by device and number.
std::vector<FoundFile> listEventFiles(const std::filesystem::path& root);

struct ReadLines {
  int error = 0;                   // errno when the file could not be read
  std::vector<std::string> lines;  // whole lines, without their line breaks
  std::uint64_t end = 0;           // just after the last whole line: where the next read starts
  bool overlong = false;           // a line longer than the longest allowed, whole or not: cannot be read
};

// The whole lines of `file` from byte `from` on (a last line without its line break waits for the
// rest); at most `budget` bytes are read in one go, so a huge file is read over several calls.
ReadLines readWholeLines(const std::filesystem::path& file, std::uint64_t from, std::uint64_t budget);

// Appends `text` (whole lines) to `file`, making it (and its folders) when missing. No fsync: the
// data folder's own records are the journal, and a line lost to a power cut is written again.
std::optional<int> appendText(const std::filesystem::path& file, std::string_view text);

// Cuts `file` back to `size` bytes (a line half-written when the program was killed).
std::optional<int> truncateFile(const std::filesystem::path& file, std::uint64_t size);

// The bytes of `file` from `from`, at most `length`; nothing when it cannot be read.
std::optional<std::string> readRange(const std::filesystem::path& file, std::uint64_t from, std::uint64_t length);

}  // namespace lexivo::sync
