#pragma once
// Bytes that arrive a chunk at a time (a zip entry as it is inflated, that entry unpacked again by
// zstd), so that nothing larger than what is kept is ever held.
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "packages/package_reader.h"

namespace lexivo::packages {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next chunk, valid until the next call; an empty one at the end.
  virtual std::variant<std::span<const std::uint8_t>, PackageError> next() = 0;
  // How many bytes the source says it holds, once a chunk has been read; only ever a hint.
  virtual std::optional<std::uint64_t> sizeHint() const { return std::nullopt; }
};

// Every byte of `source`, or nothing (the source read no further) when there are more than `maxBytes`.
// Room for the declared size is taken at once, up to `maxBytes`, so an honest source is never copied
// on growing.
std::variant<std::optional<std::vector<std::uint8_t>>, PackageError> readAll(ByteSource& source,
                                                                             std::uint64_t maxBytes);

}  // namespace lexivo::packages
