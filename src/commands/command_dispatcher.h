#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string_view>

#include "commands/command_result.h"
#include "commands/data_files.h"
#include "commands/host_services.h"
#include "commands/language_commands.h"
#include "commands/package_commands.h"
#include "commands/review_log_commands.h"
#include "commands/safety_commands.h"
#include "commands/sync_commands.h"

namespace lexivo::commands {

struct CommandEnvironment {
  std::function<std::optional<std::filesystem::path>()> dataDirectory;
  WindowLookup* windows = nullptr;
  UrlOpener* urlOpener = nullptr;
  std::ostream* log = nullptr;   // the diagnostic lines (standard error in the program)
  Updates* updates = nullptr;    // the two `plugin:updater|` commands
  FileChooser* files = nullptr;  // export, import and the sync folder
  BackgroundWork* background = nullptr;
  // Speech and conjugation of own cards; either may be missing (not installed).
  std::shared_ptr<speech::SpeechSynthesizer> speech = nullptr;
  std::shared_ptr<morphology::PortugueseMorphology> morphology = nullptr;
  SyncFolderWatch* syncWatch = nullptr;  // the sync folder's changes told to the page
};

// Carries out one page command and answers through `reply`: at once for the file and window
// commands, when the opener has exited for `open_url`, and when the background work is done for
// the update commands.
class CommandDispatcher {
 public:
  explicit CommandDispatcher(CommandEnvironment environment)
      : env_(std::move(environment)),
        safety_(reviewLog_, env_.files, env_.urlOpener),
        packages_(env_.files, env_.background),
        sync_(env_.files, env_.background, env_.syncWatch),
        language_(env_.speech, env_.morphology, env_.background) {}

  void dispatch(std::string_view command, const nlohmann::json& args, const Reply& reply);

  // Names the page may call; anything else answers "Command <name> not found".
  static bool isKnownCommand(std::string_view command);

 private:
  CommandEnvironment env_;
  DocumentCache documents_;      // of data_file_patch
  ReviewLogCommands reviewLog_;  // opened on first use
  SafetyCommands safety_;
  PackageCommands packages_;
  SyncCommands sync_;
  LanguageCommands language_;
  bool settled_ = false;  // an interrupted restore or import was completed or thrown away
};

}  // namespace lexivo::commands
