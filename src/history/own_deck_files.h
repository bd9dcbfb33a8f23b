#pragma once
// The learner's own decks in the data folder: `own_decks.json` (their ids, in order) and one
// `deck-<name>.json` per deck. They are the learner's content: backups and the progress file carry
// them beside the progress, and nothing here ever removes a deck file (a restore or import that has
// no such deck only takes it off the index).
#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lexivo::history {

inline constexpr const char* kOwnDeckIndexFile = "own_decks.json";

// "deck-" and 4 to 32 lower-case letters or digits, ".json": what the page names a deck file.
bool isOwnDeckFileName(std::string_view name);

// The deck file of an own deck id ("own:<name>"), or nothing for any other id.
std::optional<std::string> ownDeckFileOf(std::string_view deckId);

// An own deck's file keeps, under `_metadata`, only what the editor writes: `titles` (a string of at
// most kOwnDeckTitleMax characters for each of de, en, fr, it) and `created`. Everything else there (an
// info text above all) came from outside and is dropped, as the page drops it (rules/own-deck-file.js).
inline constexpr std::size_t kOwnDeckTitleMax = 200;
void cleanOwnDeck(nlohmann::json& deck);
// The file's text with its deck cleaned; text that holds no JSON object stays as it is.
std::string cleanOwnDeckText(const std::string& text);

// The index and every deck file there is, by name.
std::vector<std::string> ownDeckFiles(const std::filesystem::path& dataDir);

// What the progress file carries: [{ "id", "deck" }] in index order, for the listed decks whose file
// reads as JSON; null when there is no index.
nlohmann::json ownDecksForExport(const std::filesystem::path& dataDir);

// Stages an import's own decks (as ownDecksForExport gives them) into `stage`, each cleaned, and names
// the staged files in `replace`; an error for a part of the wrong shape or a deck named twice.
std::optional<std::string> stageOwnDecks(const nlohmann::json& ownDecks, const std::filesystem::path& stage,
                                         std::vector<std::string>& replace);

}  // namespace lexivo::history
