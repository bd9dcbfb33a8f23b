#pragma once
// Recordings that came with an imported package, kept in the data folder's `media/` under a name made
// from their content: `<32 hex digits>.<audio extension>`. The same recording is kept once however
// often it is imported, and a name never changes what it stands for. A recording is removed only by
// the import that wrote it, when that import was refused or given up and no deck file names it (a
// deck deleted or restored away may come back and still want its recordings).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lexivo::history {

inline constexpr const char* kOwnMediaFolder = "media";
// Larger than any recording of a word or a sentence, and what playback and export take at most: a
// longer one is never kept.
inline constexpr std::size_t kLargestOwnMedia = 32u << 20;

// The only names the media folder holds and the page may ask for.
bool isOwnMediaName(std::string_view name);

// The name `bytes` are kept under, taking the extension of `originalName` when it is an audio one
// the page can play; nothing otherwise.
std::optional<std::string> ownMediaNameFor(std::span<const std::uint8_t> bytes, std::string_view originalName);

// Writes `bytes` as `name` unless a file of that name is there already (the same content); `created`,
// when given, says whether it was written now. An error for more than kLargestOwnMedia bytes.
std::optional<std::string> keepOwnMedia(const std::filesystem::path& dataDir, const std::string& name,
                                        std::span<const std::uint8_t> bytes, bool* created = nullptr);

// Every media name that a deck file in the data folder names (listed or not: undo brings decks back).
std::set<std::string> ownMediaInDecks(const std::filesystem::path& dataDir);

// Removes those of `names` (what one import wrote) that no deck file names; answers how many went.
std::size_t removeUnnamedOwnMedia(const std::filesystem::path& dataDir, const std::set<std::string>& names);

// The bytes of a kept recording; nothing for a name that is not a media name or not there.
std::optional<std::vector<std::uint8_t>> readOwnMedia(const std::filesystem::path& dataDir, std::string_view name);

// Every kept recording's name, sorted.
std::vector<std::string> ownMediaNames(const std::filesystem::path& dataDir);

// Puts the recordings of `from` (a media folder elsewhere: a backup's) into `to` that `to` lacks, as
// hard links where the file system allows and as copies elsewhere.
std::optional<std::string> linkOwnMedia(const std::filesystem::path& from, const std::filesystem::path& to);

// What the progress file carries: {<name>: <bytes in base64>} for every kept recording.
nlohmann::json ownMediaForExport(const std::filesystem::path& dataDir);

// Keeps the recordings of an imported progress file, after checking all of them: an object of media
// names whose bytes (base64, at most kLargestOwnMedia) give that very name. An error for any other
// shape, with nothing written. `created` gets the names written now, which were not there before;
// on an error part-way they are removed again.
std::optional<std::string> keepImportedMedia(const std::filesystem::path& dataDir, const nlohmann::json& media,
                                             std::set<std::string>& created);

}  // namespace lexivo::history
