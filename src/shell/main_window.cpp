#include "shell/main_window.h"

#include <algorithm>

#include "commands/url_policy.h"
#include "commands/window_fit.h"
#include "shell/desktop_identity.h"
#include "shell/page_origin.h"
#include "shell/page_zoom.h"

namespace lexivo::shell {

MainWindow::MainWindow(const MainWindowOptions& options, WebKitWebContext* context, WebKitUserContentManager* content,
                       commands::UrlOpener& opener)
    : origin_(options.origin), opener_(opener), dataDir_(options.dataDir) {
  adoptDesktopIdentity();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), options.width, options.height);
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
  gtk_window_maximize(GTK_WINDOW(window_));

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Recordings play when a card is turned; that is a deliberate part of training, not an ad.
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  // The page is flat, and draws a few hundred pixels at a time: drawn in software, it needs no GPU
  // context, and the web process holds some 100 MiB less. Accelerated compositing also had the
  // window's process map a new shared frame buffer now and then as cards changed, growing by tens of
  // MiB in a session, and kept the main thread busy copying them just when an answer was to be stored.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // Turning a card or checking an answer starts its recording by design, also from a key press.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "settings", settings, "is-controlled-by-automation",
                                       options.controlledByAutomation, "website-policies", policies, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  const auto chosen = dataDir_ ? readZoomChoice(*dataDir_) : std::nullopt;
  webkit_web_view_set_zoom_level(view_, chosen ? *chosen : clampZoom(desktopTextScale(window_)));

  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(onKeyPress), this);
  g_signal_connect(view_, "close", G_CALLBACK(onCloseRequested), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);
}

MainWindow::~MainWindow() {
  if (window_) gtk_widget_destroy(window_);
}

void MainWindow::load(const std::string& uri) {
  webkit_web_view_load_uri(view_, uri.c_str());
}

void MainWindow::show() {
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

std::optional<std::string> MainWindow::resizeInner(std::uint32_t width, std::uint32_t height) {
  if (!window_) return "the window is closed";
  if (width == 0 || height == 0) return "width and height must be at least 1 pixel";
  // The page asks in physical pixels; GTK sizes windows in logical ones, at most the usable part of
  // the monitor the window is on.
  commands::LogicalSize workArea;
  GdkWindow* surface = gtk_widget_get_window(window_);
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkMonitor* monitor = surface ? gdk_display_get_monitor_at_window(display, surface) : nullptr;
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    workArea = {area.width, area.height};
  }
  const auto fitted = commands::fitWindowSize(width, height, workArea, gtk_widget_get_scale_factor(window_));
  const int logicalWidth = fitted.width;
  const int logicalHeight = fitted.height;
  // A window manager ignores sizes asked of a maximized window and restores the old one when it is
  // unmaximized, so the learner would see nothing change: leave the maximized state, and apply the
  // size again once the window manager confirms that.
  if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
    pendingSize_ = {logicalWidth, logicalHeight};
    gtk_window_unmaximize(GTK_WINDOW(window_));
  }
  gtk_window_resize(GTK_WINDOW(window_), logicalWidth, logicalHeight);
  return std::nullopt;
}

gboolean MainWindow::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  if (window->pendingSize_ && !(event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)) {
    gtk_window_resize(GTK_WINDOW(window->window_), window->pendingSize_->first, window->pendingSize_->second);
    window->pendingSize_.reset();
  }
  return FALSE;
}

commands::AppWindow* MainWindow::findWindow(std::string_view label) {
  return label == "main" && window_ ? this : nullptr;
}

gboolean MainWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* window = static_cast<MainWindow*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri ? uri : "";
  const bool ownOrigin = target.starts_with(window->origin_) &&
                         (target.size() == window->origin_.size() || target[window->origin_.size()] == '/');
  if (ownOrigin && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The window only ever shows the app's own page; web links belong in the user's browser.
  if (commands::isWebAddress(target)) window->opener_.open(std::string(target), [](std::optional<std::string>) {});
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

bool MainWindow::zoomByKey(guint key) {
  const double now = webkit_web_view_get_zoom_level(view_);
  std::optional<double> chosen;
  switch (key) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      chosen = zoomStep(now, 1);
      break;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      chosen = zoomStep(now, -1);
      break;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      // Back to what the desktop asks for: the learner's choice is forgotten.
      setZoom(clampZoom(desktopTextScale(window_)));
      if (dataDir_) writeZoomChoice(*dataDir_, std::nullopt);
      return true;
    default:
      return false;
  }
  setZoom(*chosen);
  if (dataDir_) writeZoomChoice(*dataDir_, chosen);
  return true;
}

// The page shows the new level for a moment; a key that changes nothing (already at an end) shows it
// too, so the learner sees why nothing moved.
void MainWindow::setZoom(double zoom) {
  webkit_web_view_set_zoom_level(view_, zoom);
  if (showsOrigin(view_, origin_)) {
    webkit_web_view_evaluate_javascript(view_, zoomAnnouncementScript(zoom).c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
}

gboolean MainWindow::onKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  const GdkModifierType modifiers = static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
  // Plus takes Shift on many keyboards.
  if ((modifiers & ~GDK_SHIFT_MASK) == GDK_CONTROL_MASK && window->zoomByKey(event->keyval)) return TRUE;
  if (modifiers != GDK_CONTROL_MASK) return FALSE;
  const guint key = gdk_keyval_to_lower(event->keyval);
  if (key == GDK_KEY_q || key == GDK_KEY_w) {
    gtk_widget_destroy(window->window_);
    return TRUE;
  }
  return FALSE;
}

// The web view asks to be closed when a WebDriver session that drives it ends: the window closes as
// with Ctrl+Q and the program ends. Left open, the driver could only kill the program, and a driver
// that ended first left it running.
void MainWindow::onCloseRequested(WebKitWebView*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  if (window->window_) gtk_widget_destroy(window->window_);
}

void MainWindow::onDestroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  window->window_ = nullptr;
  window->view_ = nullptr;
  gtk_main_quit();
}

}  // namespace lexivo::shell
