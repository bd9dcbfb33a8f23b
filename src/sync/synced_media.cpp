/*
 * Copies own recordings between the data folder and the sync folder's media folder: publishMedia
 * copies outward and takeMedia copies inward. Both first require a name accepted by isOwnMediaName
 * and do nothing when the destination already holds the file. takeMedia checks the sync copy
 * before keeping it: it must be a regular file no larger than kLargestMedia, read at exactly its
 * size, whose bytes yield the same name.
 */
#include "sync/synced_media.h"

#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "commands/file_replace.h"
#include "commands/os_error.h"
#include "history/own_media.h"
#include "sync/sync_folder.h"

namespace lexivo::sync {

namespace fs = std::filesystem;

std::optional<std::string> publishMedia(const fs::path& dataDir, const fs::path& root, const std::string& name) {
  if (!history::isOwnMediaName(name)) return "sync: not a recording's name";
  const fs::path target = mediaFolder(root) / name;
  std::error_code error;
  // An existing target counts as published, and its content is not compared.
  if (fs::exists(target, error)) return std::nullopt;
  const auto bytes = history::readOwnMedia(dataDir, name);
  if (!bytes) return "sync: no such recording";
  // An error here is ignored, because replaceFile then reports the failure.
  fs::create_directories(mediaFolder(root), error);
  if (auto code =
          commands::replaceFile(target, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())))
    return "sync: write: " + commands::osErrorText(*code);
  return std::nullopt;
}

std::optional<std::string> takeMedia(const fs::path& root, const fs::path& dataDir, const std::string& name) {
  if (!history::isOwnMediaName(name)) return "damaged";
  // A recording already kept locally is success, and the sync copy is not read.
  if (history::readOwnMedia(dataDir, name)) return std::nullopt;
  const fs::path source = mediaFolder(root) / name;
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0) return "missing";
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kLargestMedia) return "damaged";
  const auto text = readRange(source, 0, static_cast<std::uint64_t>(info.st_size));
  // A file that shrinks or grows between the stat and the read gives a size mismatch and is
  // refused.
  if (!text || text->size() != static_cast<std::size_t>(info.st_size)) return "damaged";
  const std::vector<std::uint8_t> bytes(text->begin(), text->end());
  // The name derived from the bytes must equal `name`, so content that does not match its name is
  // never kept.
  const auto expected = history::ownMediaNameFor(bytes, name);
  if (!expected || *expected != name) return "damaged";
  return history::keepOwnMedia(dataDir, name, bytes);
}

}  // namespace lexivo::sync
