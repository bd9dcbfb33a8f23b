#pragma once
#include <string>
#include <string_view>

namespace lexivo::text {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// Replaces every ill-formed UTF-8 sequence with U+FFFD, one per maximal ill-formed subpart.
std::string toValidUtf8(std::string_view bytes);

}  // namespace lexivo::text
