/*
 * Loads and stores this device's sync settings as a JSON object in the data folder, and makes a
 * random device id and a host-based device name when they are absent. loadSyncSettings starts from
 * the defaults and takes each field from the file only when it has the right type and form. It
 * writes the file back through saveSyncSettings only when it had to make an id or a name.
 * saveSyncSettings always writes all four fields, with an unset folder as null, by replacing the
 * whole file.
 */
#include "sync/sync_settings.h"

#include <sodium.h>
#include <unistd.h>

#include <array>
#include <nlohmann/json.hpp>

#include "commands/file_replace.h"
#include "commands/os_error.h"
#include "history/data_switch.h"
#include "sync/event_line.h"

namespace lexivo::sync {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string hostName() {
  std::array<char, 256> name{};
  // The size passed is one less than the zeroed buffer, so the last byte stays a terminator even
  // when the name is cut short. A failed call or an empty name falls back to "Lexivo".
  if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return "Lexivo";
  return std::string(name.data()).substr(0, kLongestTitle);
}

}  // namespace

std::string newDeviceId() {
  // The function-local static runs sodium_init once per process, before randombytes_buf is used.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  // The 8 random bytes become 16 lower-case hex digits, high nibble first. For example, byte 0x3A
  // gives "3a".
  std::array<unsigned char, 8> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char byte : bytes) {
    id += kHex[byte >> 4];
    id += kHex[byte & 15];
  }
  return id;
}

std::optional<std::string> loadSyncSettings(const fs::path& dataDir, SyncSettings& settings) {
  settings = SyncSettings{};
  bool missing = false;
  std::string error;
  const auto text = history::readWhole(dataDir / kSyncSettingsFile, missing, error);
  // A missing file is not an error and leaves the defaults. Only a failed read of an existing file
  // returns a message.
  if (!text && !missing) return "sync: " + error;
  // Parsing with exceptions off turns damaged text into a discarded value, which is not an object,
  // so every field keeps its default.
  const json stored = text ? json::parse(*text, nullptr, false) : json();
  if (stored.is_object()) {
    settings.enabled = stored.value("enabled", false) == true;
    const auto folder = stored.find("folder");
    // Only an absolute path is taken. A relative one leaves the folder unset, and the check below
    // then turns sync off.
    if (folder != stored.end() && folder->is_string() && fs::path(folder->get<std::string>()).is_absolute())
      settings.folder = folder->get<std::string>();
    const auto id = stored.find("deviceId");
    if (id != stored.end() && id->is_string() && isDeviceId(id->get<std::string>())) settings.deviceId = *id;
    const auto name = stored.find("deviceName");
    if (name != stored.end() && name->is_string() && !name->get<std::string>().empty()) settings.deviceName = *name;
  }
  if (!settings.folder) settings.enabled = false;
  // When both the id and the name came from the file, nothing is written.
  if (!settings.deviceId.empty() && !settings.deviceName.empty()) return std::nullopt;
  if (settings.deviceId.empty()) settings.deviceId = newDeviceId();
  if (settings.deviceName.empty()) settings.deviceName = hostName();
  // Storing at once keeps a newly made id the same on the next load. A save error is returned even
  // though `settings` is already filled in.
  return saveSyncSettings(dataDir, settings);
}

std::optional<std::string> saveSyncSettings(const fs::path& dataDir, const SyncSettings& settings) {
  const json stored = {{"enabled", settings.enabled},
                       {"folder", settings.folder ? json(settings.folder->string()) : json(nullptr)},
                       {"deviceId", settings.deviceId},
                       {"deviceName", settings.deviceName}};
  std::error_code ignored;
  // A failure here is ignored, because it surfaces as the replaceFile error just after.
  fs::create_directories(dataDir, ignored);
  if (auto code = commands::replaceFile(dataDir / kSyncSettingsFile, stored.dump(2) + "\n"))
    return "sync: " + commands::osErrorText(*code);
  return std::nullopt;
}

}  // namespace lexivo::sync
