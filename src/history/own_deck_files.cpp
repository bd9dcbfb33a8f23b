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

bool isDeckName(std::string_view name) {
  return name.size() >= 4 && name.size() <= 32 &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

}  // namespace

bool isOwnDeckFileName(std::string_view name) {
  if (!name.starts_with(kDeckPrefix) || !name.ends_with(kDeckSuffix)) return false;
  name.remove_prefix(kDeckPrefix.size());
  name.remove_suffix(kDeckSuffix.size());
  return isDeckName(name);
}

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
    if ((name == kOwnDeckIndexFile || isOwnDeckFileName(name)) && it->is_regular_file(code)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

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
    if (deck.is_object()) decks.push_back({{"id", id}, {"deck", std::move(deck)}});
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
    if (std::any_of(files.begin(), files.end(), [&](const auto& f) { return f.first == *file; })) continue;
    index["decks"].push_back({{"id", entry["id"]}});
    files.emplace_back(*file, entry["deck"].dump());
  }
  files.emplace_back(kOwnDeckIndexFile, index.dump());
  for (const auto& [name, contents] : files) {
    if (auto failure = writeSynced(stage / name, contents)) return "import: " + *failure;
    replace.push_back(name);
  }
  return std::nullopt;
}

}  // namespace lexivo::history
