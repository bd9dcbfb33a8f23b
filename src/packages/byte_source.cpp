/*
 * Drains a ByteSource into one vector. It stops at an error, which is passed on, at an empty
 * chunk, which ends the data, or at more bytes than maxBytes, which yields an empty optional.
 */
#include "packages/byte_source.h"

#include <algorithm>

namespace lexivo::packages {

std::variant<std::optional<std::vector<std::uint8_t>>, PackageError> readAll(ByteSource& source,
                                                                             std::uint64_t maxBytes) {
  std::vector<std::uint8_t> bytes;
  bool first = true;
  while (true) {
    auto chunk = source.next();
    if (auto* error = std::get_if<PackageError>(&chunk)) return *error;
    const auto data = std::get<std::span<const std::uint8_t>>(chunk);
    if (data.empty()) return std::optional(std::move(bytes));
    // Written as a subtraction so the sum cannot overflow; bytes.size() never exceeds maxBytes
    // here.
    if (data.size() > maxBytes - bytes.size()) return std::optional<std::vector<std::uint8_t>>();
    if (first) {
      first = false;
      // Space is reserved once, after the first chunk, since a source gives its size hint only
      // then, and never beyond maxBytes.
      bytes.reserve(static_cast<std::size_t>(std::min(source.sizeHint().value_or(0), maxBytes)));
    }
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
}

}  // namespace lexivo::packages
