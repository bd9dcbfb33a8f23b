#pragma once
#include <webkit2/webkit2.h>

#include "assets/asset_server.h"

namespace lexivo::shell {

// Serves the compiled-in front-end under the page scheme. `server` must outlive `context`.
void registerPageScheme(WebKitWebContext* context, const char* scheme, const assets::AssetServer& server);

}  // namespace lexivo::shell
