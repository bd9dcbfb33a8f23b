#include "shell/command_bridge.h"

#include <nlohmann/json.hpp>

#include "shell/bridge_script.h"
#include "shell/page_origin.h"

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

  void send(const commands::CommandResult& result) const {
    const nlohmann::json envelope = result.ok ? nlohmann::json{{"ok", true}, {"value", result.value}}
                                              : nlohmann::json{{"ok", false}, {"error", result.error}};
    const std::string text = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    g_autoptr(JSCValue) value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
  }
};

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
  nlohmann::json request;
  if (jsc_value_is_string(message)) {
    g_autofree char* text = jsc_value_to_string(message);
    request = nlohmann::json::parse(text, nullptr, false);
  }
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
