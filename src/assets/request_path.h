#pragma once
#include <string>
#include <string_view>

namespace lexivo::assets {

// The path a page-scheme request names: query and fragment cut off, the origin prefix removed, one
// trailing slash dropped, percent-decoded (invalid UTF-8 becomes U+FFFD), "index.html" for the empty
// path, otherwise without its leading slash. This is the path the missing-file answer names.
std::string requestPath(std::string_view url, std::string_view origin);

// Percent-decodes `text`; a "%" not followed by two hex digits stays as it is.
std::string percentDecode(std::string_view text);

}  // namespace lexivo::assets
