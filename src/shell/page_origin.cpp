/*
 * Checks the view's current address against an origin by prefix, requiring that the match end
 * exactly at the origin or at a following slash.
 */
#include "shell/page_origin.h"

namespace lexivo::shell {

bool showsOrigin(WebKitWebView* view, std::string_view origin) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!uri) return false;
  const std::string_view current(uri);
  return current.starts_with(origin) && (current.size() == origin.size() || current[origin.size()] == '/');
}

}  // namespace lexivo::shell
