#include "shell/sync_folder_monitor.h"

#include <algorithm>

#include "shell/page_origin.h"

namespace lexivo::shell {

namespace fs = std::filesystem;

namespace {

// A sync engine writes a file in pieces and renames it into place: one merge after the last change.
constexpr guint kQuietMs = 700;

}  // namespace

SyncFolderMonitor::~SyncFolderMonitor() {
  stop();
}

void SyncFolderMonitor::stop() {
  for (GFileMonitor* monitor : monitors_) {
    g_signal_handlers_disconnect_by_data(monitor, this);
    g_file_monitor_cancel(monitor);
    g_object_unref(monitor);
  }
  monitors_.clear();
  watched_.clear();
  if (quietTimer_) g_source_remove(quietTimer_);
  quietTimer_ = 0;
}

void SyncFolderMonitor::watch(const std::optional<fs::path>& devices, const std::string& ownDevice) {
  if (devices == devices_ && ownDevice == ownDevice_ && (!devices || !monitors_.empty())) {
    // The same folder: only computers that appeared since are added.
    if (devices) watchDeviceFolders();
    return;
  }
  stop();
  devices_ = devices;
  ownDevice_ = ownDevice;
  if (!devices_) return;
  addMonitor(*devices_);
  watchDeviceFolders();
}

void SyncFolderMonitor::addMonitor(const fs::path& folder) {
  g_autoptr(GFile) file = g_file_new_for_path(folder.c_str());
  GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  if (!monitor) return;  // a folder that cannot be watched is still read on the page's timer
  g_signal_connect(monitor, "changed", G_CALLBACK(onChanged), this);
  monitors_.push_back(monitor);
}

void SyncFolderMonitor::watchDeviceFolders() {
  std::error_code error;
  for (fs::directory_iterator it(*devices_, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name == ownDevice_ || !it->is_directory(error) ||
        std::find(watched_.begin(), watched_.end(), name) != watched_.end())
      continue;
    watched_.push_back(name);
    addMonitor(it->path());
  }
}

void SyncFolderMonitor::onChanged(GFileMonitor* monitor, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
  auto* self = static_cast<SyncFolderMonitor*>(data);
  if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED) return;
  // In the devices folder itself only a new computer's folder is news; it is watched from now on.
  if (!self->monitors_.empty() && monitor == self->monitors_.front()) {
    const std::size_t before = self->watched_.size();
    self->watchDeviceFolders();
    if (self->watched_.size() == before) return;
  }
  if (self->quietTimer_) g_source_remove(self->quietTimer_);
  self->quietTimer_ = g_timeout_add(kQuietMs, onQuiet, self);
}

gboolean SyncFolderMonitor::onQuiet(gpointer data) {
  auto* self = static_cast<SyncFolderMonitor*>(data);
  self->quietTimer_ = 0;
  if (self->view_ && showsOrigin(self->view_, self->origin_)) {
    webkit_web_view_evaluate_javascript(self->view_, "window.dispatchEvent(new Event('lexivo-sync-folder-changed'))",
                                        -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace lexivo::shell
