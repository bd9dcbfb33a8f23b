/*
 * Finds a stored file by binary search over entries sorted byte-wise by path, then checks that its
 * compressed range lies inside the blob before handing out a span of it.
 */
#include "assets/file_table.h"

#include <algorithm>

namespace lexivo::assets {

std::optional<StoredFile> FileTable::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.path < k; });
  if (it == entries_.end() || it->path != key) return std::nullopt;
  if (it->offset + it->compressedSize > blob_.size()) return std::nullopt;
  return StoredFile{blob_.subspan(it->offset, it->compressedSize), it->size};
}

}  // namespace lexivo::assets
