#include "updater/endpoint.h"

#include <array>
#include <utility>

namespace lexivo::updater {

namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Searching resumes after the inserted value, so text inside a value is never replaced again.
    at += to.size();
  }
}

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

Failure requireSecureEndpoint(std::string_view endpoint) {
  constexpr std::string_view kScheme = "https://";
  if (endpoint.size() > kScheme.size()) {
    bool secure = true;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
      const char c = endpoint[i];
      secure = secure && (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == kScheme[i];
    }
    if (secure) return std::nullopt;
  }
  return std::string(kInsecureEndpointMessage);
}

std::string percentEncode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if (isUnreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // For example, a space (0x20) becomes "%20" and '/' becomes "%2F", with upper-case hex
      // digits.
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string expandEndpoint(std::string_view endpoint, std::string_view currentVersion, const Platform& platform) {
  const std::array<std::pair<std::string_view, std::string>, 4> values = {{
      {"current_version", percentEncode(currentVersion)},
      {"target", percentEncode(platform.target)},
      {"arch", percentEncode(platform.arch)},
      {"bundle_type", percentEncode(platform.bundleType)},
  }};
  std::string url(endpoint);
  for (const auto& [name, value] : values) {
    replaceAll(url, "{{" + std::string(name) + "}}", value);
    // Only the all-upper-case and all-lower-case escaped braces are matched.
    replaceAll(url, "%7B%7B" + std::string(name) + "%7D%7D", value);
    replaceAll(url, "%7b%7b" + std::string(name) + "%7d%7d", value);
  }
  return url;
}

}  // namespace lexivo::updater
