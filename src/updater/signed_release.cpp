/*
 * Checks that a minisign trusted comment of the form "lexivo <version> <target>-<arch>" names
 * exactly the offered version and this platform. When it does not, it returns a reason that quotes
 * the comment as it was signed next to the text expected for the offer.
 */
#include "updater/signed_release.h"

#include <string>

namespace lexivo::updater {

namespace {

constexpr std::string_view kProduct = "lexivo ";

}  // namespace

Failure checkSignedRelease(std::string_view trustedComment, const SemVer& offered, const Platform& platform) {
  const std::string wanted = "lexivo " + offered.text() + " " + platform.target + "-" + platform.arch;
  const auto refuse = [&](std::string_view signedFor) {
    return "the update's signature is for \"" + std::string(signedFor) + "\", not for the offered \"" + wanted + "\"";
  };
  if (!trustedComment.starts_with(kProduct)) return refuse(trustedComment);
  std::string_view rest = trustedComment.substr(kProduct.size());
  const std::size_t space = rest.find(' ');
  // A comment with a version but no platform has no space after the product prefix, so it is
  // refused here.
  if (space == std::string_view::npos) return refuse(trustedComment);
  const auto version = parseSemVer(rest.substr(0, space));
  const std::string_view signedPlatform = rest.substr(space + 1);
  // The platform must be the whole rest of the comment. With "lexivo 1.2.0 linux-x86_64 extra",
  // signedPlatform is "linux-x86_64 extra", and the comment is refused.
  if (!version || compareSemVer(*version, offered) != 0 || signedPlatform != platform.target + "-" + platform.arch) {
    return refuse(trustedComment);
  }
  return std::nullopt;
}

}  // namespace lexivo::updater
