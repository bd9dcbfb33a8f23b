#pragma once
#include <string_view>

namespace lexivo::commands {

// Only web addresses go to the system's opener: "http:" or "https:" followed by "//" and a host,
// with no whitespace or control characters. Anything else (file:, custom handlers, option-like
// text) could make the opener run or open something local.
bool isWebAddress(std::string_view url);

}  // namespace lexivo::commands
