#pragma once
// The page's commands that keep the learner's data safe beyond a single write:
//   backups_list                          → [{name, made, reason, words, reviews}], newest first
//   backup_daily                          → {made: set | null}  at most one a day, at start; prunes
//   backup_make {reason}                  → set                 before the full reset ("reset")
//   backup_restore {name}                 → {}                  the present state is backed up first
//   progress_export {preferences, title}  → {saved, name?}      the desktop's save dialog; the host
//                                                               writes the file itself
//   progress_file_open {title}            → {cancelled: true} | {name, text}   the open dialog
//   progress_replace {progress, personalList, reviews}
//                                         → {}                  an import: backed up first, then the
//                                                               three files switch as one
//   open_data_folder                      → {}                  the data folder in the file manager
// After a restore or an import the page reloads: every copy it holds is out of date.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string_view>

#include "commands/command_result.h"
#include "commands/host_services.h"
#include "commands/review_log_commands.h"

namespace lexivo::commands {

inline constexpr int kProgressFileVersion = 1;
inline constexpr const char* kProgressFileFormat = "lexivo-progress";

class SafetyCommands {
 public:
  SafetyCommands(ReviewLogCommands& reviewLog, FileChooser* chooser, UrlOpener* opener)
      : reviewLog_(reviewLog), chooser_(chooser), opener_(opener) {}

  static bool handles(std::string_view command);
  void run(std::string_view command, const std::optional<std::filesystem::path>& dataDir, const nlohmann::json& args,
           std::ostream& log, const Reply& reply);

 private:
  ReviewLogCommands& reviewLog_;
  FileChooser* chooser_;
  UrlOpener* opener_;
};

// The export file's text: the progress document, the personal list, the own decks and their recordings,
// every review (undone ones too) and the page's preferences, with the format's name and version.
std::optional<std::string> buildProgressExport(const std::filesystem::path& dataDir, history::ReviewLog* log,
                                               const nlohmann::json& preferences, std::int64_t nowMs,
                                               std::string& text);

// Stages an import's files and switches to them (see history/data_switch.h): the progress document,
// the personal list, the log, and the own decks unless `ownDecks` is null; the recordings of `ownMedia`
// join the media folder (checked first, none removed). The log must be closed;
// nothing live changes when this fails before the commit.
std::optional<std::string> replaceProgress(const std::filesystem::path& dataDir, const nlohmann::json& progress,
                                           const nlohmann::json& personalList, const nlohmann::json& reviews,
                                           const nlohmann::json& ownDecks = nullptr,
                                           const nlohmann::json& ownMedia = nullptr);

}  // namespace lexivo::commands
