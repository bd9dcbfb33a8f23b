/*
 * Turns a page-scheme URL into the file path to look up, percent-decoding it and forcing the
 * result to valid UTF-8.
 */
#include "assets/request_path.h"

#include "text/utf8.h"

namespace lexivo::assets {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' is decoded only when two hex digits follow it, so "%4" at the end or "%zz" is copied
    // as it is, while "%41" becomes "A".
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string requestPath(std::string_view url, std::string_view origin) {
  url = url.substr(0, url.find_first_of("?#"));
  // A URL not under the origin gives an empty path and so, below, "index.html".
  std::string_view path = url.starts_with(origin) ? url.substr(origin.size()) : std::string_view();
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = text::toValidUtf8(percentDecode(path));
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

}  // namespace lexivo::assets
