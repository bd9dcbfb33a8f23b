#pragma once
// Recordings that came with an imported package, kept in the data folder's `media/` under a name made
// from their content: `<32 hex digits>.<audio extension>`. The same recording is kept once however
// often it is imported, a name never changes what it stands for, and nothing here ever removes one
// (a deck deleted or restored away may come back and still want its recordings).
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lexivo::history {

inline constexpr const char* kOwnMediaFolder = "media";

// The only names the media folder holds and the page may ask for.
bool isOwnMediaName(std::string_view name);

// The name `bytes` are kept under, taking the extension of `originalName` when it is an audio one
// the page can play; nothing otherwise.
std::optional<std::string> ownMediaNameFor(std::span<const std::uint8_t> bytes, std::string_view originalName);

// Writes `bytes` as `name` unless a file of that name is there already (the same content).
std::optional<std::string> keepOwnMedia(const std::filesystem::path& dataDir, const std::string& name,
                                        std::span<const std::uint8_t> bytes);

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
// names whose bytes (base64) give that very name. An error for any other shape, with nothing written.
std::optional<std::string> keepImportedMedia(const std::filesystem::path& dataDir, const nlohmann::json& media);

}  // namespace lexivo::history
