#include "assets/file_table.h"

// Written by the packer at build time (asset_index.cpp and asset_blob.S).
extern "C" const std::uint8_t lexivo_asset_blob[];
extern "C" const std::uint8_t lexivo_asset_blob_end[];

namespace lexivo::assets {

extern const AssetEntry kAssetEntries[];
extern const std::size_t kAssetEntryCount;

const FileTable& FileTable::compiledIn() {
  static const FileTable table(
      std::span<const AssetEntry>(kAssetEntries, kAssetEntryCount),
      std::span<const std::uint8_t>(lexivo_asset_blob,
                                    static_cast<std::size_t>(lexivo_asset_blob_end - lexivo_asset_blob)));
  return table;
}

}  // namespace lexivo::assets
