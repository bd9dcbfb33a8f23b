/*
 * Names, cleans, lists, exports and stages the learner's own deck files. Deck ids "own:<name>" map
 * to files "deck-<name>.json", where the name is 4 to 32 lower-case letters or digits.
 * cleanOwnDeck rewrites a deck's _metadata to the titles and created date alone, and it runs on
 * every deck that is exported, restored or imported. stageOwnDecks validates all of an import's
 * decks before writing any, then writes the index last.
 */
#include "history/own_deck_files.h"

#include <algorithm>
#include <system_error>

#include "history/data_switch.h"

namespace lexivo::history {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kDeckPrefix = "deck-";
constexpr std::string_view kDeckSuffix = ".json";
constexpr std::string_view kIdPrefix = "own:";

constexpr std::size_t kCreatedMax = 64;
constexpr const char* kTitleLanguages[] = {"de", "en", "fr", "it"};

// The first `max` characters (code points) of UTF-8 text.
std::string firstCharacters(const std::string& text, std::size_t max) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == max) return text.substr(0, i);
  }
  return text;
}

// Characters as the page counts them: code points.
std::size_t characterCount(const std::string& text) {
  // Counts every byte that is not a continuation byte, so "é" (two bytes) counts as 1.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool isDeckName(std::string_view name) {
  return name.size() >= 4 && name.size() <= 32 &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

}  // namespace

// Only _metadata is rewritten; every other key, items included, is left as it is. A non-object
// _metadata is removed outright. Titles in languages other than the four are dropped, so a titles
// object holding none of them becomes an empty object. created is kept only when it is a string of
// at most 64 code points.
void cleanOwnDeck(json& deck) {
  if (!deck.is_object() || !deck.contains("_metadata")) return;
  // After the move the key holds null until the cleaned object replaces it at the end.
  const json meta = std::move(deck["_metadata"]);
  if (!meta.is_object()) {
    deck.erase("_metadata");
    return;
  }
  json clean = json::object();
  if (meta.contains("titles") && meta["titles"].is_object()) {
    json titles = json::object();
    for (const char* lang : kTitleLanguages) {
      if (meta["titles"].contains(lang) && meta["titles"][lang].is_string()) {
        titles[lang] = firstCharacters(meta["titles"][lang].get<std::string>(), kOwnDeckTitleMax);
      }
    }
    clean["titles"] = std::move(titles);
  }
  if (meta.contains("created") && meta["created"].is_string() &&
      characterCount(meta["created"].get<std::string>()) <= kCreatedMax) {
    clean["created"] = meta["created"];
  }
  deck["_metadata"] = std::move(clean);
}

std::string cleanOwnDeckText(const std::string& text) {
  json deck = json::parse(text, nullptr, false);
  // The cleaned text is dumped compactly, so a restored deck file need not match its old bytes.
  if (!deck.is_object()) return text;
  cleanOwnDeck(deck);
  return deck.dump();
}

// "deck-abcd.json" passes; "deck-ab.json" (name too short) and "deck-Abcd.json" (upper case) do
// not.
bool isOwnDeckFileName(std::string_view name) {
  if (!name.starts_with(kDeckPrefix) || !name.ends_with(kDeckSuffix)) return false;
  name.remove_prefix(kDeckPrefix.size());
  name.remove_suffix(kDeckSuffix.size());
  return isDeckName(name);
}

// "own:spanish1" gives "deck-spanish1.json"; "own:ES" gives nothing, since upper-case letters are
// not allowed.
std::optional<std::string> ownDeckFileOf(std::string_view deckId) {
  if (!deckId.starts_with(kIdPrefix)) return std::nullopt;
  deckId.remove_prefix(kIdPrefix.size());
  if (!isDeckName(deckId)) return std::nullopt;
  return std::string(kDeckPrefix) + std::string(deckId) + std::string(kDeckSuffix);
}

std::vector<std::string> ownDeckFiles(const fs::path& dataDir) {
  std::vector<std::string> names;
  std::error_code code;
  for (fs::directory_iterator it(dataDir, code), end; !code && it != end; it.increment(code)) {
    const std::string name = it->path().filename().string();
    // The index file is listed together with the deck files, and the sorted result makes backups
    // copy them in a stable order.
    if ((name == kOwnDeckIndexFile || isOwnDeckFileName(name)) && it->is_regular_file(code)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Entries with no usable id, an id outside the own: form, or a file that is missing or not a JSON
// object are skipped without error.
json ownDecksForExport(const fs::path& dataDir) {
  const json index = readJsonFile(dataDir / kOwnDeckIndexFile);
  if (!index.is_object() || !index.contains("decks") || !index["decks"].is_array()) return nullptr;
  json decks = json::array();
  for (const auto& entry : index["decks"]) {
    if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) continue;
    const std::string id = entry["id"].get<std::string>();
    auto file = ownDeckFileOf(id);
    if (!file) continue;
    json deck = readJsonFile(dataDir / *file);
    if (!deck.is_object()) continue;
    cleanOwnDeck(deck);
    decks.push_back({{"id", id}, {"deck", std::move(deck)}});
  }
  return decks;
}

std::optional<std::string> stageOwnDecks(const json& ownDecks, const fs::path& stage,
                                         std::vector<std::string>& replace) {
  if (!ownDecks.is_array()) return "import: the file's own decks have the wrong shape";
  json index = {{"decks", json::array()}};
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : ownDecks) {
    if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string() || !entry.contains("deck") ||
        !entry["deck"].is_object() || !entry["deck"].contains("items") || !entry["deck"]["items"].is_object()) {
      return "import: the file's own decks have the wrong shape";
    }
    auto file = ownDeckFileOf(entry["id"].get<std::string>());
    if (!file) return "import: the file's own decks have the wrong shape";
    // A file that names one deck twice says two things about it: neither is taken.
    if (std::any_of(files.begin(), files.end(), [&](const auto& f) { return f.first == *file; })) {
      return "import: the file names one own deck twice";
    }
    // The index lists the ids in the order the import gives them.
    index["decks"].push_back({{"id", entry["id"]}});
    json deck = entry["deck"];
    cleanOwnDeck(deck);
    files.emplace_back(*file, deck.dump());
  }
  // All validation happens in the loop above before anything is written, so an error there leaves
  // the stage untouched. The index is written last.
  files.emplace_back(kOwnDeckIndexFile, index.dump());
  for (const auto& [name, contents] : files) {
    if (auto failure = writeSynced(stage / name, contents)) return "import: " + *failure;
    replace.push_back(name);
  }
  return std::nullopt;
}

}  // namespace lexivo::history
