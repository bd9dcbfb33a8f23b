#include "shell/command_bridge.h"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "shell/bridge_script.h"
#include "shell/page_origin.h"
#include "text/utf8.h"

namespace lexivo::shell {

namespace {

constexpr const char* kHandlerName = "lexivoHost";

// Holds what an answer needs until the command has finished, which for `open_url` is later.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }

  // The answer goes over as an object holding the value itself: wrapping it in JSON text would have
  // the host escape, and the page parse, a whole data file once more on every read.
  void send(const commands::CommandResult& result) const {
    g_autoptr(JSCValue) envelope = jsc_value_new_object(context, nullptr, nullptr);
    g_autoptr(JSCValue) ok = jsc_value_new_boolean(context, result.ok);
    jsc_value_object_set_property(envelope, "ok", ok);
    if (result.ok) {
      g_autoptr(JSCValue) value = toJsValue(context, result.value);
      jsc_value_object_set_property(envelope, "value", value);
    } else {
      g_autoptr(JSCValue) error = toJsString(context, result.error);
      jsc_value_object_set_property(envelope, "error", error);
    }
    webkit_script_message_reply_return_value(reply, envelope);
  }

  // Text that is not valid UTF-8 (which no command should produce) arrives with U+FFFD in its place.
  // The length is passed along, so a NUL inside a file's text survives.
  static JSCValue* toJsString(JSCContext* context, const std::string& text) {
    if (text::isValidUtf8(text)) {
      g_autoptr(GBytes) bytes = g_bytes_new(text.data(), text.size());
      return jsc_value_new_string_from_bytes(context, bytes);
    }
    const std::string valid = text::toValidUtf8(text);
    g_autoptr(GBytes) bytes = g_bytes_new(valid.data(), valid.size());
    return jsc_value_new_string_from_bytes(context, bytes);
  }

  static JSCValue* toJsValue(JSCContext* context, const nlohmann::json& value) {
    switch (value.type()) {
      case nlohmann::json::value_t::string:
        return toJsString(context, value.get_ref<const std::string&>());
      case nlohmann::json::value_t::boolean:
        return jsc_value_new_boolean(context, value.get<bool>());
      case nlohmann::json::value_t::number_integer:
      case nlohmann::json::value_t::number_unsigned:
      case nlohmann::json::value_t::number_float:
        return jsc_value_new_number(context, value.get<double>());
      case nlohmann::json::value_t::array: {
        g_autoptr(GPtrArray) items = g_ptr_array_new_with_free_func(g_object_unref);
        for (const auto& item : value) g_ptr_array_add(items, toJsValue(context, item));
        return jsc_value_new_array_from_garray(context, items);
      }
      case nlohmann::json::value_t::object: {
        JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
        for (const auto& [key, item] : value.items()) {
          g_autoptr(JSCValue) property = toJsValue(context, item);
          jsc_value_object_set_property(object, key.c_str(), property);
        }
        return object;
      }
      default:
        return jsc_value_new_null(context);
    }
  }
};

// Plain data only, as JSON would carry it: anything else (functions, symbols, nesting deeper than
// any command needs, which also stops a cycle) makes the message malformed.
nlohmann::json fromJsValue(JSCValue* value, int depth) {
  constexpr int kMaxDepth = 32;
  if (depth > kMaxDepth) return nlohmann::json::value_t::discarded;
  if (jsc_value_is_string(value)) {
    g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return std::string(data == nullptr ? "" : data, size);
  }
  if (jsc_value_is_boolean(value)) return static_cast<bool>(jsc_value_to_boolean(value));
  if (jsc_value_is_number(value)) {
    const double number = jsc_value_to_double(value);
    // Whole numbers stay whole, as they would after a trip through JSON text.
    if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9007199254740992.0) {
      if (number >= 0) return static_cast<std::uint64_t>(number);
      return static_cast<std::int64_t>(number);
    }
    return std::isfinite(number) ? nlohmann::json(number) : nlohmann::json(nullptr);
  }
  if (jsc_value_is_null(value) || jsc_value_is_undefined(value)) return nullptr;
  if (jsc_value_is_function(value)) return nlohmann::json::value_t::discarded;
  if (jsc_value_is_array(value)) {
    nlohmann::json array = nlohmann::json::array();
    g_autoptr(JSCValue) length = jsc_value_object_get_property(value, "length");
    const auto count = static_cast<guint>(jsc_value_to_int32(length));
    for (guint i = 0; i < count; ++i) {
      g_autoptr(JSCValue) item = jsc_value_object_get_property_at_index(value, i);
      nlohmann::json converted = fromJsValue(item, depth + 1);
      if (converted.is_discarded()) return converted;
      array.push_back(std::move(converted));
    }
    return array;
  }
  if (jsc_value_is_object(value)) {
    nlohmann::json object = nlohmann::json::object();
    g_auto(GStrv) names = jsc_value_object_enumerate_properties(value);
    for (char** name = names; name != nullptr && *name != nullptr; ++name) {
      g_autoptr(JSCValue) item = jsc_value_object_get_property(value, *name);
      if (jsc_value_is_undefined(item)) continue;
      nlohmann::json converted = fromJsValue(item, depth + 1);
      if (converted.is_discarded()) return converted;
      object[*name] = std::move(converted);
    }
    return object;
  }
  return nlohmann::json::value_t::discarded;
}

}  // namespace

void CommandBridge::attach(WebKitUserContentManager* manager, WebKitWebView* view) {
  view_ = view;
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::lexivoHost", G_CALLBACK(onMessage), this);
}

bool CommandBridge::isOwnPage() const {
  return showsOrigin(view_, origin_);
}

gboolean CommandBridge::onMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer self) {
  auto* bridge = static_cast<CommandBridge*>(self);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));

  if (!bridge->isOwnPage()) {
    pending->send(commands::CommandResult::failure("commands are only answered for the app's own page"));
    return TRUE;
  }
  // The page posts the command as an object, so a file's text arrives as a string of its own
  // instead of being escaped into, and lexed back out of, one large JSON text.
  nlohmann::json request = fromJsValue(message, 0);
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    pending->send(commands::CommandResult::failure("malformed command message"));
    return TRUE;
  }
  const nlohmann::json args = request.contains("args") ? request["args"] : nlohmann::json::object();
  bridge->dispatcher_.dispatch(request["cmd"].get<std::string>(), args,
                               [pending](const commands::CommandResult& result) { pending->send(result); });
  return TRUE;
}

}  // namespace lexivo::shell
