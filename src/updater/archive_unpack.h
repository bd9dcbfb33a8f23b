#pragma once
// Unpacking of a release archive (gzip-compressed tar) into a folder of our own. Only what stays
// inside that folder is written: absolute paths, ".." components, links that lead out of it and
// special files are refused, and the number of entries and the unpacked size are limited.
#include <cstdint>
#include <filesystem>
#include <span>

#include "updater/outcome.h"

namespace lexivo::updater {

struct UnpackLimits {
  std::uint64_t maxTotalBytes = 1ull << 30;
  std::size_t maxEntries = 10000;
};

// `destination` must exist and be empty. On failure it may hold part of the archive; the caller
// throws it away.
Failure unpackTarGz(std::span<const unsigned char> archive, const std::filesystem::path& destination,
                    const UnpackLimits& limits);

}  // namespace lexivo::updater
