#include "shell/command_bridge.h"

#include <nlohmann/json.hpp>

#include "shell/bridge_script.h"
#include "shell/js_values.h"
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

  // The answer goes over as an object holding the value itself: wrapping it in JSON text would have
  // the host escape, and the page parse, a whole data file once more on every read.
  void send(const commands::CommandResult& result) const {
    g_autoptr(JSCValue) envelope = jsc_value_new_object(context, nullptr, nullptr);
    g_autoptr(JSCValue) value = result.ok ? toJsValue(context, result.value) : nullptr;
    // An answer too deep to hand over is a failure of the command, never a crash of the program.
    const bool delivered = result.ok && value != nullptr;
    g_autoptr(JSCValue) ok = jsc_value_new_boolean(context, delivered);
    jsc_value_object_set_property(envelope, "ok", ok);
    if (delivered) {
      jsc_value_object_set_property(envelope, "value", value);
    } else {
      g_autoptr(JSCValue) error =
          toJsString(context, result.ok ? "the answer nests too deeply to be handed to the page" : result.error);
      jsc_value_object_set_property(envelope, "error", error);
    }
    webkit_script_message_reply_return_value(reply, envelope);
  }
};

}  // namespace

CommandBridge::~CommandBridge() {
  if (manager_) {
    g_signal_handler_disconnect(manager_, handler_);
    g_object_remove_weak_pointer(G_OBJECT(manager_), reinterpret_cast<gpointer*>(&manager_));
  }
  if (view_) g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

void CommandBridge::attach(WebKitUserContentManager* manager, WebKitWebView* view) {
  view_ = view;
  manager_ = manager;
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  g_object_add_weak_pointer(G_OBJECT(manager_), reinterpret_cast<gpointer*>(&manager_));
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
  handler_ = g_signal_connect(manager, "script-message-with-reply-received::lexivoHost", G_CALLBACK(onMessage), this);
}

bool CommandBridge::isOwnPage() const {
  return view_ && showsOrigin(view_, origin_);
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
  nlohmann::json request = fromJsValue(message);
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
