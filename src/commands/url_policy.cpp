#include "commands/url_policy.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace lexivo::commands {

// Accepts only http or https, in any letter case, followed by "//" and a non-empty host.
bool isWebAddress(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "http" && scheme != "https") return false;
  const std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//") || rest.size() < 3 || rest[2] == '/') return false;
  // Every byte of the whole address is checked: space, control bytes and DEL are refused, while
  // bytes above 0x7f pass.
  return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

}  // namespace lexivo::commands
