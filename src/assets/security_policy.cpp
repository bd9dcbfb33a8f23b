/*
 * Chooses the page or the worker Content-Security-Policy by the path's suffix, and returns empty
 * for every other file.
 */
#include "assets/security_policy.h"

namespace lexivo::assets {

std::string_view securityPolicyFor(std::string_view path, const SecurityPolicies& policies) {
  if (path.ends_with(".worker.js")) return policies.worker;
  if (path.ends_with(".html")) return policies.page;
  return {};
}

}  // namespace lexivo::assets
