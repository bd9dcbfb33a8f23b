#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace lexivo::assets {

// The bytes of a regular file on disk that the page scheme serves (a kept recording, a spoken text);
// nothing when it is missing, not a regular file, or larger than `largest`.
std::optional<std::vector<std::uint8_t>> readDiskFile(const std::filesystem::path& file, std::uintmax_t largest);

}  // namespace lexivo::assets
