#pragma once
// The compiled-in front-end: every file of frontend/ compressed with Brotli, keyed by its path with a
// leading slash. The packer writes the entries sorted byte-wise, so lookup is a binary search.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace lexivo::assets {

struct AssetEntry {
  std::string_view path;  // "/js/fs.js"; UTF-8 exactly as on disk, no normalisation
  std::uint64_t offset;   // into the blob
  std::uint32_t compressedSize;
  std::uint32_t size;  // decompressed, a hint for the buffer
};

struct StoredFile {
  std::span<const std::uint8_t> compressed;
  std::uint32_t size;
};

class FileTable {
 public:
  FileTable(std::span<const AssetEntry> entries, std::span<const std::uint8_t> blob) : entries_(entries), blob_(blob) {}

  std::optional<StoredFile> find(std::string_view key) const;
  std::span<const AssetEntry> entries() const { return entries_; }

  // The table generated from front/ at build time.
  static const FileTable& compiledIn();

 private:
  std::span<const AssetEntry> entries_;
  std::span<const std::uint8_t> blob_;
};

}  // namespace lexivo::assets
