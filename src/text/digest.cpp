/*
 * Makes 32-digit lower-case hex names from a 16-byte unkeyed BLAKE2b hash, and recognises them.
 */
#include "text/digest.h"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace lexivo::text {

std::string digestHex(std::string_view bytes) {
  std::array<unsigned char, 16> hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                     nullptr, 0);
  // There are 33 characters: 32 hex digits plus the terminator that sodium_bin2hex writes.
  std::array<char, 33> hex{};
  sodium_bin2hex(hex.data(), hex.size(), hash.data(), hash.size());
  return std::string(hex.data());
}

bool isDigestHex(std::string_view text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace lexivo::text
