#pragma once
// The page's commands for sync through a folder (sync/sync_engine.h), each answered from a thread of
// its own so that reading a large folder never holds up the window:
//   sync_choose_folder {title?}                        → {folder} | {cancelled: true} (the desktop's folder
//                                                         dialog; nothing changes until sync_configure)
//   sync_state      {}                                 → state
//   sync_configure  {enabled?, folder?, deviceName?}   → state and baselinesWanted
//   sync_append     {retention?, parameters?, events?} → {appended, enabled, problem}
//   sync_merge      {retention?, parameters?}          → {groups, reset, resetIsNew, arrived, backup, devices,
//                                                         lastMerge, enabled, problem}
//   sync_merge_done {keys, reset?}                     → {}
// Every answer that tells the state also points the folder watch at the folder in use (or at none).
// Errors read "sync: …".
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string_view>

#include "commands/command_result.h"
#include "commands/host_services.h"
#include "sync/sync_engine.h"

namespace lexivo::commands {

class SyncCommands {
 public:
  SyncCommands(FileChooser* chooser, BackgroundWork* background, SyncFolderWatch* watch)
      : chooser_(chooser), background_(background), watch_(watch) {}

  static bool handles(std::string_view command);
  void run(std::string_view command, const std::optional<std::filesystem::path>& dataDir, const nlohmann::json& args,
           std::ostream& log, const Reply& reply);

 private:
  FileChooser* chooser_;
  BackgroundWork* background_;
  SyncFolderWatch* watch_;
  std::shared_ptr<sync::SyncEngine> engine_;
  std::filesystem::path engineDir_;
};

}  // namespace lexivo::commands
