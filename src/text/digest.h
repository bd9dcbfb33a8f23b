#pragma once
#include <string>
#include <string_view>

namespace lexivo::text {

// 32 lower-case hexadecimal digits: the 128-bit BLAKE2b digest of `bytes`. Names made from content
// (kept recordings, spoken texts) so that one name never stands for two contents.
std::string digestHex(std::string_view bytes);

// True when `text` is such a digest: exactly 32 lower-case hexadecimal digits.
bool isDigestHex(std::string_view text);

}  // namespace lexivo::text
