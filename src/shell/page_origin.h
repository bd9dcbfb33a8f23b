#pragma once
#include <webkit2/webkit2.h>

#include <string_view>

namespace lexivo::shell {

// Whether `view` shows a page of `origin` (the app's own page) at this moment.
bool showsOrigin(WebKitWebView* view, std::string_view origin);

}  // namespace lexivo::shell
