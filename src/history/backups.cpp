/*
 * Makes, lists, prunes and restores backup sets of the data folder. makeBackup copies the data
 * files, own deck files and review log into a dot-prefixed partial folder, links the recordings,
 * writes the manifest last and renames the folder into place. listBackups reads only folders with
 * a valid manifest, newest first; dailyBackupDue, backupsToKeep and pruneBackups all rely on that
 * order. restoreBackup stages the set's files through beginSwitch and commitSwitch, so the live
 * files change only when the switch is committed.
 */
#include "history/backups.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "commands/file_replace.h"
#include "history/data_switch.h"
#include "history/own_deck_files.h"
#include "history/own_media.h"

namespace lexivo::history {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kManifest = "manifest.json";
constexpr const char* kPartialPrefix = ".partial-";
constexpr std::size_t kDailySets = 7;
constexpr std::size_t kWeeklySets = 4;
// Each of these is recorded in the manifest's "files" as true or false by whether it existed when
// the set was made.
const char* const kDataFiles[] = {kProgressFile, kPersonalListFile, kPreferencesFile};

// UTC as YYYYMMDD-HHMMSS, zero-padded, so these folder names sort the same way as the times they
// stand for.
std::string utcStamp(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
  return text;
}

// The learner's calendar: days and ISO weeks in local time.
std::string localKey(std::time_t when, const char* format) {
  std::tm parts{};
  localtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

std::string dayOf(std::int64_t ms) {
  return localKey(static_cast<std::time_t>(ms / 1000), "%Y-%m-%d");
}
// %G-%V is the ISO week-based year and week, so 31 December can belong to week 01 of the following
// year and share a key with early January.
std::string weekOf(std::int64_t ms) {
  return localKey(static_cast<std::time_t>(ms / 1000), "%G-%V");
}

// A folder counts as a set only if its manifest is an object with an integer "made"; the other
// fields fall back to empty or 0. The set's name is always the folder's name, never anything
// inside the manifest.
std::optional<BackupSet> readManifest(const fs::path& folder) {
  bool missing = false;
  std::string error;
  auto text = readWhole(folder / kManifest, missing, error);
  if (!text) return std::nullopt;
  // Parsing without exceptions yields a discarded value on bad JSON, which is not an object, so
  // the check on the next line rejects it.
  const json manifest = json::parse(*text, nullptr, false);
  if (!manifest.is_object() || !manifest.contains("made") || !manifest["made"].is_number_integer()) return std::nullopt;
  BackupSet set;
  set.name = folder.filename().string();
  set.madeMs = manifest["made"].get<std::int64_t>();
  set.reason = manifest.value("reason", std::string());
  set.words = manifest.value("words", std::int64_t{0});
  set.reviews = manifest.value("reviews", std::int64_t{0});
  return set;
}

}  // namespace

// A word counts once even when both maps list it: "Haus" at lvl 2 in word_progress and lvl 1 in
// word_progress_write adds 1. Entries whose lvl is missing, not a number or below 1 are skipped.
std::int64_t wordsLearned(const std::string& progressText) {
  const json doc = json::parse(progressText, nullptr, false);
  if (!doc.is_object()) return 0;
  std::set<std::string> words;
  for (const char* key : {"word_progress", "word_progress_write"}) {
    if (!doc.contains(key) || !doc[key].is_object()) continue;
    for (const auto& [word, entry] : doc[key].items()) {
      if (entry.is_object() && entry.contains("lvl") && entry["lvl"].is_number() && entry["lvl"].get<double>() >= 1) {
        words.insert(word);
      }
    }
  }
  return static_cast<std::int64_t>(words.size());
}

std::optional<std::string> makeBackup(const fs::path& dataDir, const std::string& reason, ReviewLog* log,
                                      std::time_t now, BackupSet& made) {
  const fs::path folder = dataDir / kBackupFolder;
  std::error_code code;
  fs::create_directories(folder, code);
  if (code) return "backup: " + code.message();
  std::string name = utcStamp(now);
  // When a folder with this second's name exists, "<stamp>-2", "<stamp>-3" and so on are tried
  // until one is free.
  for (int attempt = 2; fs::exists(folder / name, code); attempt++)
    name = utcStamp(now) + "-" + std::to_string(attempt);
  // The dot prefix keeps the unfinished set out of listBackups; a leftover partial with the same
  // name is removed before the folder is made again.
  const fs::path partial = folder / (kPartialPrefix + name);
  fs::remove_all(partial, code);
  fs::create_directory(partial, code);
  if (code) return "backup: " + code.message();
  // Every failure from here on removes the partial folder, so nothing half-written outlives the
  // call.
  auto fail = [&](std::string error) {
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    return std::optional<std::string>("backup: " + error);
  };

  // madeMs is whole seconds times 1000; words and reviews start at 0 and are filled in while
  // copying.
  made = BackupSet{name, static_cast<std::int64_t>(now) * 1000, reason, 0, 0};
  json files = json::object();
  for (const char* file : kDataFiles) {
    bool missing = false;
    std::string error;
    auto contents = readWhole(dataDir / file, missing, error);  // a data file is replaced whole, never in place
    // A data file that is simply absent is not an error: it is recorded as false and skipped.
    if (!contents && !missing) return fail(error);
    files[file] = contents.has_value();
    if (!contents) continue;
    if (auto failure = writeSynced(partial / file, *contents)) return fail(*failure);
    // Words are counted from the very text just copied, so the manifest describes the set and not
    // a later state.
    if (std::string(file) == kProgressFile) made.words = wordsLearned(*contents);
  }
  // Preset to false so that a set made with no own decks records the index as absent, and a
  // restore of it removes the live index.
  files[kOwnDeckIndexFile] = false;
  for (const auto& file : ownDeckFiles(dataDir)) {
    bool missing = false;
    std::string error;
    auto contents = readWhole(dataDir / file, missing, error);
    if (!contents && !missing) return fail(error);
    if (!contents) continue;
    if (auto failure = writeSynced(partial / file, *contents)) return fail(*failure);
    files[file] = true;
  }
  // Recordings never change under their name, so a link holds them as well as a copy would.
  if (auto failure = linkOwnMedia(dataDir / kOwnMediaFolder, partial / kOwnMediaFolder)) return fail(*failure);
  // Recording false when there is no log makes a restore of this set remove the live log.
  files[kReviewLogFile] = log != nullptr;
  if (log) {
    if (auto failure = log->copyTo(partial / kReviewLogFile)) return fail(*failure);
    // made.reviews is given to the log's count, and the manifest below records that value.
    if (auto failure = log->count(made.reviews)) return fail(*failure);
  }
  const json manifest = {
      {"made", made.madeMs}, {"reason", reason}, {"words", made.words}, {"reviews", made.reviews}, {"files", files}};
  // The manifest is written last, so a partial folder without one never passes readManifest even
  // if the rename happens.
  if (auto failure = writeSynced(partial / kManifest, manifest.dump(2))) return fail(*failure);
  syncFolder(partial);
  // The set appears under its final name in one rename, after its contents are synced; syncing the
  // backups folder afterwards makes that rename durable.
  fs::rename(partial, folder / name, code);
  if (code) return fail(code.message());
  syncFolder(folder);
  return std::nullopt;
}

// A missing or unreadable backups folder ends the loop at once and yields an empty list.
std::vector<BackupSet> listBackups(const fs::path& dataDir) {
  std::vector<BackupSet> sets;
  std::error_code code;
  for (fs::directory_iterator it(dataDir / kBackupFolder, code), end; !code && it != end; it.increment(code)) {
    const std::string name = it->path().filename().string();
    // Dot names, such as partial folders, and anything that is not a directory are skipped.
    if (name.starts_with(".") || !it->is_directory(code)) continue;
    if (auto set = readManifest(it->path())) sets.push_back(std::move(*set));
  }
  // Ties on madeMs fall back to the name, descending: "20261215-181500-2" comes before
  // "20261215-181500", so the later of two sets made in one second comes first.
  std::sort(sets.begin(), sets.end(), [](const BackupSet& a, const BackupSet& b) {
    return a.madeMs != b.madeMs ? a.madeMs > b.madeMs : a.name > b.name;
  });
  return sets;
}

bool dailyBackupDue(const std::vector<BackupSet>& sets, std::time_t now) {
  // Compares only the newest set, which is why `sets` must be sorted newest first.
  return sets.empty() || dayOf(sets.front().madeMs) != dayOf(static_cast<std::int64_t>(now) * 1000);
}

// Since `sets` is newest first, the first set met for a day is that day's newest. Every set from
// today is kept, and today counts as one of the seven days. With one set a day for 30 days, the 7
// newest days are kept; then the newest set of each of the next 4 ISO weeks that none of those
// days falls in is kept.
std::vector<std::string> backupsToKeep(const std::vector<BackupSet>& sets, std::time_t now) {
  const std::string today = dayOf(static_cast<std::int64_t>(now) * 1000);
  std::vector<std::string> keep;
  std::set<std::string> days;
  std::map<std::string, std::int64_t> dayMs;
  for (const auto& set : sets) {
    const std::string day = dayOf(set.madeMs);
    if (day == today || (!days.contains(day) && days.size() < kDailySets)) {
      keep.push_back(set.name);
      days.insert(day);
      // One time from each kept day is enough to find that day's week in the second pass.
      dayMs[day] = set.madeMs;
    }
  }
  // A weekly set stands for a week that no daily set covers already.
  std::set<std::string> weeks;
  for (const auto& day : days) weeks.insert(weekOf(dayMs.at(day)));
  std::size_t weekly = 0;
  for (const auto& set : sets) {
    const std::string week = weekOf(set.madeMs);
    // A set whose week is already covered is skipped, so no set is added to `keep` twice.
    if (weekly >= kWeeklySets || weeks.contains(week)) continue;
    keep.push_back(set.name);
    weeks.insert(week);
    weekly++;
  }
  return keep;
}

void pruneBackups(const fs::path& dataDir, std::time_t now) {
  const fs::path folder = dataDir / kBackupFolder;
  const auto sets = listBackups(dataDir);
  const auto keep = backupsToKeep(sets, now);
  std::error_code code;
  for (const auto& set : sets) {
    // Sets missing from `keep` are removed with all their contents, including their links to
    // recordings.
    if (std::find(keep.begin(), keep.end(), set.name) == keep.end()) fs::remove_all(folder / set.name, code);
  }
  for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    // Partial folders are left over by makeBackup calls that never reached the rename.
    if (it->path().filename().string().starts_with(kPartialPrefix)) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
}

std::optional<std::string> restoreBackup(const fs::path& dataDir, const std::string& name) {
  // Rejecting empty names, names with a leading dot and names containing a slash keeps the path
  // inside the backups folder and away from partial folders.
  if (name.empty() || name.starts_with(".") || name.find('/') != std::string::npos) return "restore: no such backup";
  const fs::path set = dataDir / kBackupFolder / name;
  bool missing = false;
  std::string error;
  auto manifestText = readWhole(set / kManifest, missing, error);
  if (!manifestText) return "restore: no such backup";
  const json manifest = json::parse(*manifestText, nullptr, false);
  // A manifest that does not parse or has no "files" leaves `files` empty, so every name below
  // except the preferences counts as absent.
  const json files = manifest.is_object() ? manifest.value("files", json::object()) : json::object();

  // The set's recordings that are gone from the media folder come back; none is ever removed.
  if (auto failure = linkOwnMedia(set / kOwnMediaFolder, dataDir / kOwnMediaFolder)) return "restore: " + *failure;
  fs::path stage;
  // beginSwitch first settles any earlier switch, so this one starts from a consistent folder.
  if (auto failure = beginSwitch(dataDir, stage)) return "restore: " + *failure;
  std::vector<std::string> replace, remove;
  // The own decks' index goes back to the set's (none: no own decks then); deck files the set has come
  // back, and those it has not stay where they are, off the index: a restore never loses a deck.
  std::vector<std::string> names = {kProgressFile, kPersonalListFile, kReviewLogFile, kOwnDeckIndexFile};
  for (const auto& [file, value] : files.items()) {
    if (isOwnDeckFileName(file) && value.is_boolean() && value.get<bool>()) names.push_back(file);
  }
  // The preferences come back from a set that has them; a set from before they were kept leaves
  // the page's own as they are.
  names.push_back(kPreferencesFile);
  for (const auto& file : names) {
    const bool inSet = files.contains(file) && files[file].is_boolean() && files[file].get<bool>();
    if (!inSet) {
      // Only the preferences are exempt: every other file the set lacks goes into `remove`.
      if (file != kPreferencesFile) remove.push_back(file);
      continue;
    }
    // Any read failure of a file the manifest lists aborts the restore before anything is
    // committed; the stage is thrown away by the next settle.
    auto contents = readWhole(set / file, missing, error);
    if (!contents) return "restore: " + error;
    // A backup set is a folder anyone can put files into: a deck file comes back cleaned.
    if (isOwnDeckFileName(file)) *contents = cleanOwnDeckText(*contents);
    if (auto failure = writeSynced(stage / file, *contents)) return "restore: " + *failure;
    replace.push_back(file);
  }
  // Up to this point no live data file has changed.
  if (auto failure = commitSwitch(dataDir, replace, remove)) return "restore: " + *failure;
  return std::nullopt;
}

}  // namespace lexivo::history
