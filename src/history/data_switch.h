#pragma once
// Replacing the learner's data files as one step: a restore or an import changes the progress
// document, the personal list and the review log together, and a kill in between must not leave
// one of them from the old state and another from the new.
//
// The new files are first staged in `.switch/` inside the data folder and synced; then a commit
// marker (`.switch-commit`, naming the files to replace and to remove) is written atomically. From
// that moment the switch counts as made: completing it copies every staged file over its live one
// (links followed, each replace atomic) and removes the marker and the stage last, so a restart
// that finds the marker simply completes it again. A stage without a marker is an unfinished one
// and is thrown away: the live files were never touched.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace lexivo::history {

inline constexpr const char* kSwitchStage = ".switch";
inline constexpr const char* kSwitchMarker = ".switch-commit";

// An empty stage folder (what an unfinished switch left is removed first).
std::optional<std::string> beginSwitch(const std::filesystem::path& dataDir, std::filesystem::path& stage);

// Commits the staged files: `replace` names files staged under the same name, `remove` live files
// the new state has none of. Then completes the switch.
std::optional<std::string> commitSwitch(const std::filesystem::path& dataDir, const std::vector<std::string>& replace,
                                        const std::vector<std::string>& remove);

// Completes a committed switch or throws an uncommitted stage away; nothing when there is neither.
// Run before anything opens the data files.
std::optional<std::string> settleSwitch(const std::filesystem::path& dataDir);

// Writes `contents` to `file` and syncs it (a staged or backed-up copy).
std::optional<std::string> writeSynced(const std::filesystem::path& file, std::string_view contents);
// Syncs a folder, so the names made in it last.
void syncFolder(const std::filesystem::path& folder);
// The whole file, or nothing with `missing` telling whether it is simply not there.
std::optional<std::string> readWhole(const std::filesystem::path& file, bool& missing, std::string& error);
// The file's JSON, or null when there is none, it cannot be read, or it holds no JSON.
nlohmann::json readJsonFile(const std::filesystem::path& file);

}  // namespace lexivo::history
