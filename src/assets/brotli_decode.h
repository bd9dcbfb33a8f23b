#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lexivo::assets {

// Decompresses one stored file into a fresh buffer, streaming through 4 KiB input and output
// buffers. Nothing is cached: every request pays for its own decoding and owns its bytes.
std::optional<std::vector<std::uint8_t>> brotliDecode(std::span<const std::uint8_t> compressed,
                                                      std::size_t sizeHint = 0);

}  // namespace lexivo::assets
