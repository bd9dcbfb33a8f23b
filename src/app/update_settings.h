#pragma once
// The release settings of the update service, fixed when this executable is built. The program and
// its update-test build differ only here.
#include <string_view>
#include <vector>

namespace lexivo::app {

struct UpdateSettings {
  std::vector<std::string_view> endpoints;  // URL templates, tried in order
  std::string_view publicKey;               // Base64 of the minisign public-key file
  std::string_view caFile;                  // update-test build only; empty in a release build
};

const UpdateSettings& updateSettings();

}  // namespace lexivo::app
