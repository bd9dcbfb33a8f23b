#pragma once
// The update endpoint: a URL template whose placeholders name this build and its version.
#include <string>
#include <string_view>

#include "updater/outcome.h"
#include "updater/platform.h"

namespace lexivo::updater {

inline constexpr std::string_view kInsecureEndpointMessage =
    "The configured updater endpoint must use a secure protocol like `https`.";

// Refuses an endpoint that does not use HTTPS, with the message above.
Failure requireSecureEndpoint(std::string_view endpoint);

// Percent-encodes everything but the unreserved characters of RFC 3986 (letters, digits, - . _ ~).
std::string percentEncode(std::string_view value);

// Replaces {{current_version}}, {{target}}, {{arch}} and {{bundle_type}}, both as written and in
// their percent-encoded form (%7B%7B...%7D%7D), each with its percent-encoded value.
std::string expandEndpoint(std::string_view endpoint, std::string_view currentVersion, const Platform& platform);

}  // namespace lexivo::updater
