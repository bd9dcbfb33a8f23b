/*
 * Answers the page's commands for backups, restores, progress export and import, and the desktop's
 * file dialogs, all for one data folder. `run` checks the command in a fixed order: first the
 * commands that need no dialog, then a check that a chooser exists, then those that answer from
 * the dialog's callback. Backups read the reviews through the shared `ReviewLogCommands`, which is
 * closed before a restore or an import replaces the log's file, so the next use reopens it.
 * `replaceProgress` stages every new file and commits them in one switch, while `WrittenMedia`
 * takes back recordings from an import that never reached the commit.
 */
#include "commands/safety_commands.h"

#include <chrono>
#include <ctime>
#include <limits>
#include <set>

#include "commands/file_replace.h"
#include "commands/log_quote.h"
#include "commands/os_error.h"
#include "history/backups.h"
#include "history/data_switch.h"
#include "history/own_deck_files.h"
#include "history/own_media.h"
#include "text/base64.h"
#include "text/utf8.h"

namespace lexivo::commands {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kList = "backups_list";
constexpr std::string_view kDaily = "backup_daily";
constexpr std::string_view kMake = "backup_make";
constexpr std::string_view kRestore = "backup_restore";
constexpr std::string_view kExport = "progress_export";
constexpr std::string_view kOpen = "progress_file_open";
constexpr std::string_view kReplace = "progress_replace";
constexpr std::string_view kOpenFolder = "open_data_folder";
constexpr std::string_view kSaveText = "text_file_save";
// Byte limits, where `64u << 20` is 64 × 1,048,576 = 67,108,864. `kLargestSave` caps the text
// given to text_file_save, and the other two cap a file read by progress_file_open, the smaller
// one for a table.
constexpr std::size_t kLargestSave = 64u << 20;
constexpr std::uintmax_t kLargestImport = 512u << 20;
constexpr std::uintmax_t kLargestTable = 16u << 20;

// Milliseconds since the epoch on the system clock, used as the export's "exported" stamp.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The shape of each backups_list entry and of every answer that reports a backup made.
json setJson(const history::BackupSet& set) {
  return {
      {"name", set.name}, {"made", set.madeMs}, {"reason", set.reason}, {"words", set.words}, {"reviews", set.reviews}};
}

// Takes back the recordings an import wrote unless the import went through: a refused import leaves
// none behind that no deck names.
class WrittenMedia {
 public:
  // Holds the path by reference, so the object must not outlive the path it was given, which in
  // replaceProgress is the caller's `dataDir`.
  explicit WrittenMedia(const fs::path& dataDir) : dataDir_(dataDir) {}
  // Runs on every return from replaceProgress, so every failure after keepImportedMedia hands the
  // written names to removeUnnamedOwnMedia unless keep() was reached.
  ~WrittenMedia() {
    if (!kept_) history::removeUnnamedOwnMedia(dataDir_, names);
  }
  // A copy would run the removal a second time, so copying is refused.
  WrittenMedia(const WrittenMedia&) = delete;
  WrittenMedia& operator=(const WrittenMedia&) = delete;
  // Called only after commitSwitch succeeds.
  void keep() { kept_ = true; }

  // Filled by keepImportedMedia with the names it wrote.
  std::set<std::string> names;

 private:
  const fs::path& dataDir_;
  bool kept_ = false;
};

// The learner's local date as year-month-day, inside a fixed name that stays well under the
// 64-byte buffer.
std::string todaysExportName() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[64];
  std::strftime(text, sizeof text, "lexivo-progress-%Y-%m-%d.json", &parts);
  return text;
}

// The dialog's title, in the learner's language (the page knows it).
std::string titleArg(const json& args) {
  // A missing or non-string title becomes an empty string, and the chooser receives that.
  return args.is_object() && args.contains("title") && args["title"].is_string() ? args["title"].get<std::string>()
                                                                                 : "";
}

}  // namespace

// A linear scan over the nine names that run knows.
bool SafetyCommands::handles(std::string_view command) {
  for (auto known : {kList, kDaily, kMake, kRestore, kExport, kOpen, kReplace, kOpenFolder, kSaveText}) {
    if (known == command) return true;
  }
  return false;
}

// On a read failure the error is returned and `text` is left untouched. With no log the reviews
// stay an empty array, so the export still carries the files.
std::optional<std::string> buildProgressExport(const fs::path& dataDir, history::ReviewLog* log,
                                               const json& preferences, std::int64_t exportedMs, std::string& text) {
  json reviews = json::array();
  if (log) {
    // From 0 to the largest int64 covers every time, and `true` keeps undone reviews as well.
    if (auto failure = log->read(0, std::numeric_limits<std::int64_t>::max(), true, reviews)) return failure;
    // insertExported receives rows without ids, so the fresh log gives its own.
    for (auto& review : reviews) review.erase("id");  // ids belong to one log
  }
  const json file = {{"format", kProgressFileFormat},
                     {"version", kProgressFileVersion},
                     {"exported", exportedMs},
                     {"progress", history::readJsonFile(dataDir / history::kProgressFile)},
                     {"personalList", history::readJsonFile(dataDir / history::kPersonalListFile)},
                     {"ownDecks", history::ownDecksForExport(dataDir)},
                     {"ownMedia", history::ownMediaForExport(dataDir)},
                     {"reviews", std::move(reviews)},
                     {"preferences", preferences.is_object() ? preferences : json::object()}};
  text = file.dump();
  return std::nullopt;
}

// The order matters: shapes, then recordings, then staging, then commit. Every failure before
// commitSwitch returns while `media` is still unkept.
std::optional<std::string> replaceProgress(const fs::path& dataDir, const json& progress, const json& personalList,
                                           const json& reviews, const json& ownDecks, const json& ownMedia) {
  if (!(progress.is_object() || progress.is_null()) || !(personalList.is_array() || personalList.is_null()) ||
      !reviews.is_array()) {
    // Null progress or personalList is allowed and means the live file is removed. Reviews must
    // always be an array, even an empty one.
    return "import: the file's parts have the wrong shape";
  }
  WrittenMedia media(dataDir);
  if (auto failure = history::keepImportedMedia(dataDir, ownMedia, media.names)) return failure;
  fs::path stage;
  if (auto failure = history::beginSwitch(dataDir, stage)) return "import: " + *failure;
  std::vector<std::string> replace, remove;
  // A null part goes to `remove`, so the commit deletes that live file. Otherwise the part is
  // written synced into the stage and listed in `replace`.
  for (const auto& [name, value] :
       {std::pair{history::kProgressFile, &progress}, std::pair{history::kPersonalListFile, &personalList}}) {
    if (value->is_null()) {
      remove.push_back(name);
      continue;
    }
    if (auto failure = history::writeSynced(stage / name, value->dump())) return "import: " + *failure;
    replace.push_back(name);
  }
  {
    std::string error;
    std::optional<std::string> kept;
    // The fresh log lives only in this block, so it is checkpointed and destroyed before
    // commitSwitch moves its file. The name of a kept damaged log is ignored here.
    auto fresh = history::ReviewLog::open(stage / history::kReviewLogFile, error, kept);
    if (!fresh) return "import: " + error;
    if (auto failure = fresh->insertExported(reviews)) return "import: " + *failure;
    if (auto failure = fresh->checkpoint()) return "import: " + *failure;
  }
  // The log is always replaced, even when the import has no reviews.
  replace.push_back(history::kReviewLogFile);
  // A file from before own decks says nothing about them: the learner's stay as they are.
  if (!ownDecks.is_null()) {
    if (auto failure = history::stageOwnDecks(ownDecks, stage, replace)) return failure;
  }
  if (auto failure = history::commitSwitch(dataDir, replace, remove)) return "import: " + *failure;
  media.keep();
  return std::nullopt;
}

// The log stream is captured by reference in the dialog callbacks, so it must outlive the dialog's
// answer.
void SafetyCommands::run(std::string_view command, const std::optional<fs::path>& dataDir, const json& args,
                         std::ostream& log, const Reply& reply) {
  // Without a data folder, every command fails with the same "backup:" text.
  if (!dataDir) return reply(CommandResult::failure("backup: no data folder"));
  // Read once, so the backup's time, the daily check and the prune all see the same second.
  const std::time_t now = std::time(nullptr);
  auto backup = [&](const std::string& reason, history::BackupSet& made) {
    std::string error;
    // A null log means the backup holds only the files, and its error text is dropped.
    history::ReviewLog* reviews = reviewLog_.logFor(dataDir, error, log);  // null: the files alone
    auto failure = history::makeBackup(*dataDir, reason, reviews, now, made);
    if (!failure) log << "[backup] " << reason << ": " << quoteForLog(made.name.c_str()) << '\n';
    return failure;
  };

  if (command == kList) {
    json sets = json::array();
    for (const auto& set : history::listBackups(*dataDir)) sets.push_back(setJson(set));
    return reply(CommandResult::success(std::move(sets)));
  }
  if (command == kDaily) {
    // A folder with neither file has nothing to keep, so the answer is made: null.
    const bool hasData =
        fs::exists(*dataDir / history::kProgressFile) || fs::exists(*dataDir / history::kPersonalListFile);
    if (!hasData || !history::dailyBackupDue(history::listBackups(*dataDir), now)) {
      return reply(CommandResult::success({{"made", nullptr}}));
    }
    history::BackupSet made;
    if (auto failure = backup("daily", made)) return reply(CommandResult::failure(*failure));
    // Pruning runs only after a daily backup was actually made.
    history::pruneBackups(*dataDir, now);
    return reply(CommandResult::success({{"made", setJson(made)}}));
  }
  if (command == kMake) {
    const std::string reason = args.is_object() && args.contains("reason") && args["reason"].is_string()
                                   ? args["reason"].get<std::string>()
                                   : std::string("manual");
    // The page may name only these two reasons; "daily", "restore" and "import" come from the
    // host's own calls.
    if (reason != "reset" && reason != "manual") return reply(CommandResult::failure("backup: unknown reason"));
    history::BackupSet made;
    if (auto failure = backup(reason, made)) return reply(CommandResult::failure(*failure));
    return reply(CommandResult::success(setJson(made)));
  }
  if (command == kRestore) {
    if (!args.is_object() || !args.contains("name") || !args["name"].is_string()) {
      return reply(CommandResult::failure("invalid args `name` for command `backup_restore`: missing"));
    }
    const std::string name = args["name"];
    history::BackupSet made;
    // The present state is backed up first, and when that fails nothing is restored.
    if (auto failure = backup("restore", made)) return reply(CommandResult::failure(*failure));
    // The log's file is about to be replaced, so it is closed first, and the next logFor opens the
    // restored one.
    reviewLog_.close();
    if (auto failure = history::restoreBackup(*dataDir, name)) return reply(CommandResult::failure(*failure));
    log << "[backup] restored " << quoteForLog(name.c_str()) << '\n';
    return reply(CommandResult::success(json::object()));
  }
  if (command == kReplace) {
    // Only reviews is required. A missing ownDecks stays null, and the learner's decks stay as
    // they are, while a missing progress or personalList removes that file.
    if (!args.is_object() || !args.contains("reviews")) {
      return reply(CommandResult::failure("invalid args `reviews` for command `progress_replace`: missing"));
    }
    history::BackupSet made;
    if (auto failure = backup("import", made)) return reply(CommandResult::failure(*failure));
    reviewLog_.close();
    if (auto failure = replaceProgress(*dataDir, args.value("progress", json(nullptr)),
                                       args.value("personalList", json(nullptr)), args["reviews"],
                                       args.value("ownDecks", json(nullptr)), args.value("ownMedia", json(nullptr)))) {
      return reply(CommandResult::failure(*failure));
    }
    log << "[import] progress replaced\n";
    return reply(CommandResult::success(json::object()));
  }
  if (command == kOpenFolder) {
    if (!opener_) return reply(CommandResult::failure("open: no opener"));
    std::error_code ignored;
    // A failure to create the folder is ignored, so the opener is still asked and reports its own
    // error.
    fs::create_directories(*dataDir, ignored);
    return opener_->open("file://" + dataDir->string(), [reply](std::optional<std::string> error) {
      reply(error ? CommandResult::failure("open: " + *error) : CommandResult::success(json::object()));
    });
  }
  // Every command below answers through the dialog, so it needs a chooser.
  if (!chooser_) return reply(CommandResult::failure("file dialog: not available"));
  if (command == kExport) {
    const json preferences = args.is_object() ? args.value("preferences", json::object()) : json::object();
    std::string text;
    {
      std::string error;
      history::ReviewLog* reviews = reviewLog_.logFor(dataDir, error, log);
      if (auto failure = buildProgressExport(*dataDir, reviews, preferences, nowMs(), text)) {
        return reply(CommandResult::failure("export: " + *failure));
      }
    }
    return chooser_->choose(FileChoice::save, titleArg(args), todaysExportName(),
                            [reply, text = std::move(text), &log](std::optional<fs::path> chosen) {
                              // A cancelled dialog is a success with saved false, not an error.
                              if (!chosen) return reply(CommandResult::success({{"saved", false}}));
                              if (auto code = replaceFile(*chosen, text)) {
                                return reply(CommandResult::failure("export: " + osErrorText(*code)));
                              }
                              log << "[export] " << quoteForLog(chosen->c_str()) << '\n';
                              reply(CommandResult::success({{"saved", true}, {"name", chosen->filename().string()}}));
                            });
  }
  if (command == kSaveText) {
    // A deck exported by the page (CSV, or the deck format): the page gives the text and a suggested
    // name, the learner the place.
    if (!args.is_object() || !args.contains("text") || !args["text"].is_string() || !args.contains("name") ||
        !args["name"].is_string()) {
      return reply(CommandResult::failure("invalid args `text`, `name` for command `text_file_save`"));
    }
    std::string text = args["text"].get<std::string>();
    // The size is checked before any dialog opens.
    if (text.size() > kLargestSave) return reply(CommandResult::failure("export: the text is too large"));
    // kind "table" only chooses the table variant of the save dialog, and the text is written the
    // same way.
    const bool table = args.value("kind", std::string()) == "table";
    return chooser_->choose(table ? FileChoice::saveTable : FileChoice::save, titleArg(args),
                            args["name"].get<std::string>(),
                            [reply, text = std::move(text), &log](std::optional<fs::path> chosen) {
                              if (!chosen) return reply(CommandResult::success({{"saved", false}}));
                              if (auto code = replaceFile(*chosen, text)) {
                                return reply(CommandResult::failure("export: " + osErrorText(*code)));
                              }
                              log << "[export] " << quoteForLog(chosen->c_str()) << '\n';
                              reply(CommandResult::success({{"saved", true}, {"name", chosen->filename().string()}}));
                            });
  }
  // kOpen: a progress file, or with `kind` "table" a spreadsheet's text.
  const bool table = args.is_object() && args.value("kind", std::string()) == "table";
  const std::uintmax_t largest = table ? kLargestTable : kLargestImport;
  return chooser_->choose(
      table ? FileChoice::openTable : FileChoice::open, titleArg(args), {},
      [reply, largest, table](std::optional<fs::path> chosen) {
        if (!chosen) return reply(CommandResult::success({{"cancelled", true}}));
        std::error_code code;
        // The size comes from the file system before any read, so a huge file is never loaded.
        const auto size = fs::file_size(*chosen, code);
        if (code) return reply(CommandResult::failure("import: " + code.message()));
        // An oversized file is a success carrying tooLarge and no contents, so the page can tell
        // the learner.
        if (size > largest)
          return reply(CommandResult::success({{"name", chosen->filename().string()}, {"tooLarge", true}}));
        bool missing = false;
        std::string error;
        auto contents = history::readWhole(*chosen, missing, error);
        if (!contents) return reply(CommandResult::failure("import: " + error));
        if (!text::isValidUtf8(*contents)) {
          // A spreadsheet in another encoding (UTF-16, Windows-1252) goes to the page as its bytes, which
          // tells them apart; bytes that are no text are no progress file, and the page says so.
          if (table)
            return reply(
                CommandResult::success({{"name", chosen->filename().string()}, {"bytes", text::base64Of(*contents)}}));
          // Progress text that is not valid UTF-8 becomes empty text, which the page then refuses.
          contents->clear();
        }
        reply(CommandResult::success({{"name", chosen->filename().string()}, {"text", std::move(*contents)}}));
      });
}

}  // namespace lexivo::commands
