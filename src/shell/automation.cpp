/*
 * Lets a WebDriver session control the main web view. allowAutomation turns automation on for the
 * context. When a session starts, it is given the product name and version, and every request it
 * makes for a new view is answered with the main view.
 */
#include "shell/automation.h"

#include <string>

#include "app/app_config.h"

namespace lexivo::shell {

namespace {

WebKitWebView* onCreateWebView(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(app::kProductName).c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that do not match the three-number pattern stay 0, so a version of "2.1" is reported as
  // 2.1.0.
  std::sscanf(std::string(app::kVersion).c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session drives the one window there is; the page never opens another.
  g_signal_connect(session, "create-web-view", G_CALLBACK(onCreateWebView), view);
}

}  // namespace

void allowAutomation(WebKitWebContext* context, WebKitWebView* mainView) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), mainView);
}

}  // namespace lexivo::shell
