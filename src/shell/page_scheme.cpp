/*
 * Registers a custom URI scheme whose requests the asset server answers, and marks that scheme
 * secure and CORS-enabled. For each request, answer asks the server about the URI, wraps the body
 * in a memory stream without copying it, and sets status, content type and headers, among them the
 * origin allowed to read the response and any security policy. HEAD requests get the same status
 * and headers with an empty body.
 */
#include "shell/page_scheme.h"

#include <libsoup/soup.h>

#include <vector>

namespace lexivo::shell {

namespace {

void answer(WebKitURISchemeRequest* request, gpointer userData) {
  // The user data is the server given to registerPageScheme, so it must stay alive while the
  // context can call this.
  const auto* server = static_cast<const assets::AssetServer*>(userData);
  assets::AssetResponse response = server->serve(webkit_uri_scheme_request_get_uri(request));

  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A missing method counts as not HEAD.
  const bool head = method && g_ascii_strcasecmp(method, "HEAD") == 0;

  // The body moves into the GBytes without a copy; GLib frees it with the stream.
  g_autoptr(GBytes) bytes = nullptr;
  // HEAD or an empty body gets an empty GBytes, so the stream length matches what is sent.
  if (head || response.body.empty()) {
    bytes = g_bytes_new(nullptr, 0);
  } else {
    // The vector moves to the heap so its buffer outlives this function; the free function deletes
    // it when GLib drops the last reference to the bytes.
    auto* body = new std::vector<std::uint8_t>(std::move(response.body));
    bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body);
  }
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) schemeResponse =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(schemeResponse, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(schemeResponse, response.contentType.c_str());

  // The page's fetch sees headers only when they are set as a header set.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", response.contentType.c_str());
  // Lets the page's own origin read these responses with fetch.
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", server->origin().c_str());
  if (!response.securityPolicy.empty()) {
    soup_message_headers_replace(headers, "Content-Security-Policy", response.securityPolicy.c_str());
  }
  // The server's own headers come last and replace any header above with the same name.
  for (const auto& [name, value] : response.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(schemeResponse, headers);  // takes ownership

  webkit_uri_scheme_request_finish_with_response(request, schemeResponse);
}

}  // namespace

void registerPageScheme(WebKitWebContext* context, const char* scheme, const assets::AssetServer& server) {
  // The server's address is the callback's user data; no destroy function is given, so the context
  // never frees it, and answer casts it back to const.
  webkit_web_context_register_uri_scheme(context, scheme, answer, const_cast<assets::AssetServer*>(&server), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

}  // namespace lexivo::shell
