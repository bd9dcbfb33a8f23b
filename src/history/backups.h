#pragma once
// Backup sets of the learner's data: the progress document, the personal list, the page's preferences
// and the review log, copied together into `backups/<UTC date>-<UTC time>/` in the data folder with a
// manifest. A set is made in a hidden folder and renamed into place when complete, so a listed set is
// always whole.
// At most one a day is made at start; one is also made before every restore, import and full reset.
// Kept: the newest set of each of the last 7 days that have one, the newest of each of the 4 weeks
// before those, and every set of today.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "history/review_log.h"

namespace lexivo::history {

inline constexpr const char* kBackupFolder = "backups";
inline constexpr const char* kProgressFile = "app_data.json";
inline constexpr const char* kPersonalListFile = "user_custom.json";
// The page's preferences that the full reset takes (the streak and its settings record with the
// schedule choice and the fitted parameters), mirrored from its browser storage so that a backup set holds them too.
inline constexpr const char* kPreferencesFile = "preferences.json";

struct BackupSet {
  std::string name;  // the folder's name: "20261215-181500"
  std::int64_t madeMs = 0;
  std::string reason;        // "daily", "restore", "import", "reset"
  std::int64_t words = 0;    // words learned (level 1 or more in either mode)
  std::int64_t reviews = 0;  // reviews in the log, undone ones not counted
};

// Makes a set now. `log` may be null (no log could be opened): the set then holds the files only.
std::optional<std::string> makeBackup(const std::filesystem::path& dataDir, const std::string& reason, ReviewLog* log,
                                      std::time_t now, BackupSet& made);

// The sets in the folder, newest first (folders without a readable manifest are left out).
std::vector<BackupSet> listBackups(const std::filesystem::path& dataDir);

// Whether the newest set is from an earlier local day than `now` (or there is none).
bool dailyBackupDue(const std::vector<BackupSet>& sets, std::time_t now);

// The names the keeping rule above keeps, of `sets` (newest first), at `now`.
std::vector<std::string> backupsToKeep(const std::vector<BackupSet>& sets, std::time_t now);

// Removes the sets the rule does not keep, and what an interrupted set left.
void pruneBackups(const std::filesystem::path& dataDir, std::time_t now);

// Stages the set `name` as the new state of the data folder (see data_switch.h) and commits it.
// The caller closes the log first and makes a backup of the present state before.
std::optional<std::string> restoreBackup(const std::filesystem::path& dataDir, const std::string& name);

// Words learned in a progress document's text (0 for anything unreadable).
std::int64_t wordsLearned(const std::string& progressText);

}  // namespace lexivo::history
