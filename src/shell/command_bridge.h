#pragma once
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "commands/command_dispatcher.h"

namespace lexivo::shell {

// Connects the page's `invoke` to the command dispatcher. Lives on the main window's content
// manager only, and answers only while the main view shows the app's own origin.
class CommandBridge {
 public:
  CommandBridge(commands::CommandDispatcher& dispatcher, std::string origin)
      : dispatcher_(dispatcher), origin_(std::move(origin)) {}
  ~CommandBridge();
  CommandBridge(const CommandBridge&) = delete;
  CommandBridge& operator=(const CommandBridge&) = delete;

  // Installs the bridge script and the message handler; `view` is the main window's web view.
  void attach(WebKitUserContentManager* manager, WebKitWebView* view);

 private:
  static gboolean onMessage(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self);
  bool isOwnPage() const;

  commands::CommandDispatcher& dispatcher_;
  std::string origin_;
  WebKitWebView* view_ = nullptr;                // weak: null once the window has gone
  WebKitUserContentManager* manager_ = nullptr;  // weak, like the view
  gulong handler_ = 0;
};

}  // namespace lexivo::shell
