#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "commands/host_services.h"

namespace lexivo::shell {

struct MainWindowOptions {
  std::string title;
  int width = 0;  // the size when not maximized
  int height = 0;
  std::string origin;  // pages of this origin load in the window; web links go to the system browser
  bool controlledByAutomation = false;
  std::optional<std::filesystem::path> dataDir;  // where the learner's zoom is kept
};

// The one window `main`: a GTK window holding the web view.
class MainWindow final : public commands::AppWindow, public commands::WindowLookup {
 public:
  MainWindow(const MainWindowOptions& options, WebKitWebContext* context, WebKitUserContentManager* content,
             commands::UrlOpener& opener);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  WebKitWebView* webView() const { return view_; }
  GtkWindow* gtkWindow() const { return GTK_WINDOW(window_); }
  void load(const std::string& uri);
  void show();

  std::optional<std::string> resizeInner(std::uint32_t width, std::uint32_t height) override;
  commands::AppWindow* findWindow(std::string_view label) override;

 private:
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean onKeyPress(GtkWidget*, GdkEventKey*, gpointer self);
  static void onCloseRequested(WebKitWebView*, gpointer self);
  static void onDestroy(GtkWidget*, gpointer self);
  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  // Ctrl+Plus, Ctrl+Minus, Ctrl+0: true when `key` was one of them.
  bool zoomByKey(guint key);
  void setZoom(double zoom);

  std::string origin_;
  commands::UrlOpener& opener_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::optional<std::pair<int, int>> pendingSize_;
  std::optional<std::filesystem::path> dataDir_;
};

}  // namespace lexivo::shell
