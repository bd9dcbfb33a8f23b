#pragma once
// The Content-Security-Policy that a served file carries: the page's own for a document, a worker's for
// a worker script (named "*.worker.js"), none for anything else. The policies themselves are made
// from the front-end at build time (tools/page-policy.js), which applies the same rule for the plain
// browser's server.
#include <string_view>

namespace lexivo::assets {

struct SecurityPolicies {
  std::string_view page;
  std::string_view worker;

  // The policies made from frontend/ when the program was built.
  static const SecurityPolicies& compiledIn();
};

// The policy for the file stored under `path` ("/index.html"), empty for none.
std::string_view securityPolicyFor(std::string_view path, const SecurityPolicies& policies);

}  // namespace lexivo::assets
