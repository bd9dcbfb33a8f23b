#pragma once
// The sync folder's device files watched with GFileMonitor: the devices folder (a new computer's
// folder appears) and each other computer's folder (its file grows or a new one starts). A burst of
// changes (a sync engine writes a file in pieces) becomes one event to the page a moment after the
// last, `lexivo-sync-folder-changed` on its window, which then merges.
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "commands/host_services.h"

namespace lexivo::shell {

class SyncFolderMonitor final : public commands::SyncFolderWatch {
 public:
  SyncFolderMonitor(WebKitWebView* view, std::string origin) : view_(view), origin_(std::move(origin)) {}
  ~SyncFolderMonitor() override;
  SyncFolderMonitor(const SyncFolderMonitor&) = delete;
  SyncFolderMonitor& operator=(const SyncFolderMonitor&) = delete;

  void watch(const std::optional<std::filesystem::path>& devices, const std::string& ownDevice) override;

 private:
  static void onChanged(GFileMonitor* monitor, GFile* file, GFile* other, GFileMonitorEvent event, gpointer self);
  static gboolean onQuiet(gpointer self);
  void stop();
  void watchDeviceFolders();
  void addMonitor(const std::filesystem::path& folder);

  WebKitWebView* view_;
  std::string origin_;
  std::optional<std::filesystem::path> devices_;
  std::string ownDevice_;
  std::vector<GFileMonitor*> monitors_;  // the devices folder first, then one per other computer
  std::vector<std::string> watched_;     // the computers' folders watched, by name
  guint quietTimer_ = 0;
};

}  // namespace lexivo::shell
