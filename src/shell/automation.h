#pragma once
#include <webkit2/webkit2.h>

namespace lexivo::shell {

// Test facility: lets WebKitWebDriver drive the main view. Only called with --automation.
void allowAutomation(WebKitWebContext* context, WebKitWebView* mainView);

}  // namespace lexivo::shell
