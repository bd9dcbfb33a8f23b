/*
 * Keeps the learner's recordings in the media folder under names made of the content's digest and
 * a known audio extension, so a name stands for one content. keepOwnMedia writes a recording only
 * when its name is new; keepImportedMedia checks every imported recording against its name before
 * writing any. removeUnnamedOwnMedia removes candidates that no deck item names, linkOwnMedia
 * hard-links or copies recordings between the media folder and a backup set, and ownMediaForExport
 * base64-encodes them for export.
 */
#include "history/own_media.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "assets/disk_file.h"
#include "commands/file_replace.h"
#include "commands/os_error.h"
#include "history/data_switch.h"
#include "history/own_deck_files.h"
#include "text/base64.h"
#include "text/digest.h"

namespace lexivo::history {

namespace fs = std::filesystem;

namespace {

// A media name starts with twice this many hex characters, followed by a dot and an extension.
constexpr std::size_t kHashBytes = 16;
constexpr std::array<std::string_view, 9> kAudioExtensions = {"mp3", "ogg", "oga",  "opus", "wav",
                                                              "m4a", "aac", "flac", "webm"};

// Only ASCII letters are lowered, so "Take.MP3" gives "mp3"; a name with no dot, or an unknown
// extension, gives nothing.
std::optional<std::string> audioExtensionOf(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  for (auto known : kAudioExtensions) {
    if (extension == known) return extension;
  }
  return std::nullopt;
}

}  // namespace

bool isOwnMediaName(std::string_view name) {
  // At least 32 hex characters, a dot and one more character. Extensions must already be lower
  // case, so a name ending ".MP3" fails here.
  if (name.size() < kHashBytes * 2 + 2 || name[kHashBytes * 2] != '.') return false;
  if (!text::isDigestHex(name.substr(0, kHashBytes * 2))) return false;
  const auto extension = name.substr(kHashBytes * 2 + 1);
  return std::find(kAudioExtensions.begin(), kAudioExtensions.end(), extension) != kAudioExtensions.end();
}

// The name depends on the bytes and the original extension alone: the same bytes as .wav and as
// .mp3 get two names.
std::optional<std::string> ownMediaNameFor(std::span<const std::uint8_t> bytes, std::string_view originalName) {
  const auto extension = audioExtensionOf(originalName);
  if (!extension) return std::nullopt;
  return text::digestHex({reinterpret_cast<const char*>(bytes.data()), bytes.size()}) + "." + *extension;
}

std::optional<std::string> keepOwnMedia(const fs::path& dataDir, const std::string& name,
                                        std::span<const std::uint8_t> bytes, bool* created) {
  // Cleared first, so every return but a fresh write leaves it false.
  if (created) *created = false;
  if (!isOwnMediaName(name)) return "media: not a media name";
  if (bytes.size() > kLargestOwnMedia) return "media: a recording larger than 32 MiB";
  const fs::path folder = dataDir / kOwnMediaFolder;
  std::error_code code;
  fs::create_directories(folder, code);
  if (code) return "media: " + code.message();
  // A name already present counts as kept: nothing is written and *created stays false.
  if (fs::exists(folder / name, code)) return std::nullopt;
  const std::string_view contents(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto failure = commands::replaceFile(folder / name, contents)) return "media: " + commands::osErrorText(*failure);
  if (created) *created = true;
  return std::nullopt;
}

// Collects every deck item's "audio" string, valid media name or not; the index file is skipped,
// as are deck files that are unreadable or have no items object.
std::set<std::string> ownMediaInDecks(const fs::path& dataDir) {
  std::set<std::string> named;
  for (const auto& file : ownDeckFiles(dataDir)) {
    if (!isOwnDeckFileName(file)) continue;
    const nlohmann::json deck = readJsonFile(dataDir / file);
    if (!deck.is_object() || !deck.contains("items") || !deck["items"].is_object()) continue;
    for (const auto& [word, item] : deck["items"].items()) {
      if (item.is_object() && item.contains("audio") && item["audio"].is_string()) {
        named.insert(item["audio"].get<std::string>());
      }
    }
  }
  return named;
}

std::size_t removeUnnamedOwnMedia(const fs::path& dataDir, const std::set<std::string>& names) {
  // An empty candidate set returns at once, before any deck is read.
  if (names.empty()) return 0;
  const auto named = ownMediaInDecks(dataDir);
  std::size_t removed = 0;
  for (const auto& name : names) {
    std::error_code ignored;
    // A candidate is removed only when it is a media name and no deck item names it; only actual
    // removals are counted.
    if (isOwnMediaName(name) && !named.contains(name) && fs::remove(dataDir / kOwnMediaFolder / name, ignored)) {
      ++removed;
    }
  }
  return removed;
}

std::optional<std::vector<std::uint8_t>> readOwnMedia(const fs::path& dataDir, std::string_view name) {
  if (!isOwnMediaName(name)) return std::nullopt;
  // kLargestOwnMedia is passed to readDiskFile as the read limit.
  return assets::readDiskFile(dataDir / kOwnMediaFolder / std::string(name), kLargestOwnMedia);
}

std::vector<std::string> ownMediaNames(const fs::path& dataDir) {
  std::vector<std::string> names;
  std::error_code code;
  for (fs::directory_iterator it(dataDir / kOwnMediaFolder, code), end; !code && it != end; it.increment(code)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    if (isOwnMediaName(name) && it->is_regular_file(ignored)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Names are collected before any link is made. A missing source folder yields no names, and then
// no target folder is created.
std::optional<std::string> linkOwnMedia(const fs::path& from, const fs::path& to) {
  std::vector<std::string> names;
  std::error_code code;
  for (fs::directory_iterator it(from, code), end; !code && it != end; it.increment(code)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    if (isOwnMediaName(name) && it->is_regular_file(ignored)) names.push_back(name);
  }
  if (names.empty()) return std::nullopt;
  fs::create_directories(to, code);
  if (code) return "media: " + code.message();
  for (const auto& name : names) {
    // An existing name in the target is left as it is, since equal names mean equal content.
    if (fs::exists(to / name, code)) continue;
    fs::create_hard_link(from / name, to / name, code);
    if (code) {
      code.clear();
      // When a hard link cannot be made, as across file systems, the file is copied instead.
      fs::copy_file(from / name, to / name, code);
      if (code) return "media: " + code.message();
    }
  }
  return std::nullopt;
}

nlohmann::json ownMediaForExport(const fs::path& dataDir) {
  nlohmann::json media = nlohmann::json::object();
  // Recordings that cannot be read are left out of the export instead of failing it.
  for (const auto& name : ownMediaNames(dataDir)) {
    auto bytes = readOwnMedia(dataDir, name);
    if (!bytes) continue;
    media[name] = text::base64Of(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  }
  return media;
}

std::optional<std::string> keepImportedMedia(const fs::path& dataDir, const nlohmann::json& media,
                                             std::set<std::string>& created) {
  // A null media part means the import carries no recordings, which is not an error.
  if (media.is_null()) return std::nullopt;
  if (!media.is_object()) return "import: the file's parts have the wrong shape";
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> decoded;
  for (const auto& [name, value] : media.items()) {
    if (!isOwnMediaName(name) || !value.is_string()) return "import: the file's parts have the wrong shape";
    const auto& text = value.get_ref<const std::string&>();
    // Base64 of n characters decodes to at most n/4*3 bytes, so a text whose decoding could exceed
    // the limit is refused before the buffer is allocated; 8 characters give at most 6 bytes, and
    // the buffer keeps 3 spare.
    if (text.size() / 4 * 3 > kLargestOwnMedia + 3) return "import: the file's parts have the wrong shape";
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    // With no ignore list and no end pointer, the whole text must be valid base64 in the original
    // alphabet, with nothing left over.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
      return "import: the file's parts have the wrong shape";
    }
    bytes.resize(length);
    // Recomputing the name from the decoded bytes ensures each name matches its content, so a file
    // stored under it holds what the name says.
    if (bytes.size() > kLargestOwnMedia || ownMediaNameFor(bytes, name) != name) {
      return "import: the file's parts have the wrong shape";
    }
    decoded.emplace_back(name, std::move(bytes));
  }
  // Every recording is checked before any is written, so a malformed one leaves the media folder
  // unchanged.
  for (const auto& [name, bytes] : decoded) {
    bool written = false;
    if (auto failure = keepOwnMedia(dataDir, name, bytes, &written)) {
      // On a write failure, the recordings in `created` that no deck names are removed again
      // before the error is returned.
      removeUnnamedOwnMedia(dataDir, created);
      return "import: " + *failure;
    }
    // Only files this call actually wrote are added, so a rollback never removes a recording that
    // was there before.
    if (written) created.insert(name);
  }
  return std::nullopt;
}

}  // namespace lexivo::history
