#pragma once
#include <string>
#include <string_view>

namespace lexivo::text {

// `bytes` in base64 (the original alphabet, with padding), as the page's atob reads it.
std::string base64Of(std::string_view bytes);

}  // namespace lexivo::text
