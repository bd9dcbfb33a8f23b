#pragma once
// This device's sync settings, kept in the data folder as `sync.json` and nowhere else (not in the
// page's settings, a backup or a progress file), so neither the full reset nor a restore moves a
// device to another folder or identity:
//   {"enabled": false, "folder": "/home/…/Sync" | null, "deviceId": "<16 hex digits>", "deviceName": "…"}
// The id is random and made on first use; the name is the machine's host name until the learner
// changes it.
#include <filesystem>
#include <optional>
#include <string>

namespace lexivo::sync {

inline constexpr const char* kSyncSettingsFile = "sync.json";

struct SyncSettings {
  bool enabled = false;
  std::optional<std::filesystem::path> folder;
  std::string deviceId;
  std::string deviceName;
};

// A new random device id.
std::string newDeviceId();

// The settings of `dataDir`; a missing, damaged or partial file gives the defaults for what it lacks,
// and an id or a name made here is stored at once.
std::optional<std::string> loadSyncSettings(const std::filesystem::path& dataDir, SyncSettings& settings);

std::optional<std::string> saveSyncSettings(const std::filesystem::path& dataDir, const SyncSettings& settings);

}  // namespace lexivo::sync
