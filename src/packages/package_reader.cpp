#include "packages/package_reader.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "packages/collection_reader.h"
#include "packages/field_text.h"
#include "packages/protobuf_fields.h"
#include "packages/zip_entries.h"
#include "packages/zstd_frames.h"

namespace lexivo::packages {

namespace {

constexpr const char* kMeta = "meta";
constexpr const char* kMediaList = "media";
constexpr const char* kCollection1 = "collection.anki2";
constexpr const char* kCollection2 = "collection.anki21";
constexpr const char* kCollection3 = "collection.anki21b";

PackageError tooLarge(const char* limit) {
  return {"too_large", limit};
}

template <typename T>
PackageError* failed(std::variant<T, PackageError>& result) {
  return std::get_if<PackageError>(&result);
}

std::variant<std::vector<std::uint8_t>, PackageError> unzstd(std::span<const std::uint8_t> compressed,
                                                             UnpackBudget& budget, const std::string& what) {
  auto result = decompressZstd(compressed, budget);
  if (auto* failure = std::get_if<ZstdFailure>(&result)) {
    if (*failure == ZstdFailure::tooLarge) return tooLarge("maxUnpackedBytes");
    return PackageError{"damaged", what + " is no zstd data"};
  }
  return std::move(std::get<std::vector<std::uint8_t>>(result));
}

// The package generation its meta entry names; a package without one is of the older kind.
std::variant<int, PackageError> packageVersion(const ZipContents& zip) {
  const auto meta = zip.data.find(kMeta);
  const std::uint64_t declared = meta == zip.data.end() ? 0 : protoVarint(meta->second, 1).value_or(0);
  if (declared == 3) return 3;
  if (declared > 3) return PackageError{"version", std::to_string(declared)};
  return zip.names.contains(kCollection2) ? 2 : 1;
}

// Media names by the zip entry that holds them, for the older kind: {"0": "casa.mp3", …}.
std::variant<std::map<std::string, std::string>, PackageError> legacyMediaList(std::span<const std::uint8_t> bytes) {
  const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return PackageError{"damaged", "media list is no JSON object"};
  std::map<std::string, std::string> entries;
  for (const auto& [entry, name] : json.items()) {
    if (name.is_string()) entries.emplace(entry, name.get<std::string>());
  }
  return entries;
}

// The newer kind: entry i of a repeated message (field 1) whose field 1 is the media name.
std::variant<std::map<std::string, std::string>, PackageError> mediaList(std::span<const std::uint8_t> bytes) {
  std::map<std::string, std::string> entries;
  ProtoReader list(bytes);
  std::size_t index = 0;
  while (const auto entry = list.next()) {
    if (entry->number != 1 || entry->wireType != 2) continue;
    ProtoReader fields(entry->bytes);
    std::string name;
    while (const auto field = fields.next()) {
      if (field->number == 1 && field->wireType == 2) name.assign(field->bytes.begin(), field->bytes.end());
    }
    if (fields.failed()) return PackageError{"damaged", "media list entry " + std::to_string(index)};
    entries.emplace(std::to_string(index++), std::move(name));
  }
  if (list.failed()) return PackageError{"damaged", "media list"};
  return entries;
}

// Notes name their recordings; a name that could point anywhere but the package's own media is
// never taken for one.
bool isPlainMediaName(const std::string& name) {
  return isSafeEntryName(name);
}

class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes, const PackageLimits& limits)
      : bytes_(bytes), limits_(limits), budget_(limits.maxUnpackedBytes) {}

  PackageResult read() {
    auto listing = readZipEntries(
        bytes_, [](const std::string& name) { return name == kMeta || name == kMediaList; }, limits_.maxEntries,
        budget_);
    if (auto* error = failed(listing)) return *error;
    const ZipContents& zip = std::get<ZipContents>(listing);

    auto version = packageVersion(zip);
    if (auto* error = failed(version)) return *error;
    Package package;
    package.version = std::get<int>(version);

    auto types = noteTypes(zip, package.version);
    if (auto* error = failed(types)) return *error;
    package.noteTypes = std::move(std::get<std::vector<NoteType>>(types));

    auto media = this->media(zip, package.version);
    if (auto* error = failed(media)) return *error;
    const auto& mediaEntries = std::get<std::map<std::string, std::string>>(media);

    std::map<std::string, std::string> entryByName;  // the first entry of each name wins
    for (const auto& [entry, name] : mediaEntries) {
      if (zip.names.contains(entry) && isPlainMediaName(name)) entryByName.emplace(name, entry);
    }
    std::set<std::string> wantedEntries;
    for (auto& type : package.noteTypes) {
      for (auto& note : type.notes) {
        for (auto& field : note.fields) {
          FieldText text = fieldText(field);
          field = std::move(text.text);
          for (const auto& sound : text.sounds) {
            const auto entry = entryByName.find(sound);
            if (note.sound.empty() && entry != entryByName.end()) {
              note.sound = sound;
              wantedEntries.insert(entry->second);
            }
          }
        }
      }
    }
    if (auto error = readMedia(package, entryByName, wantedEntries)) return *error;
    return package;
  }

 private:
  std::variant<std::vector<NoteType>, PackageError> noteTypes(const ZipContents& zip, int version) {
    const char* name = version == 3 ? kCollection3 : version == 2 ? kCollection2 : kCollection1;
    if (!zip.names.contains(name)) return PackageError{"not_a_collection", std::string("no ") + name};
    auto entry = readEntries({name});
    if (auto* error = failed(entry)) return *error;
    std::vector<std::uint8_t> database = std::move(std::get<ZipContents>(entry).data[name]);
    if (version == 3) {
      auto plain = unzstd(database, budget_, name);
      if (auto* error = failed(plain)) return *error;
      database = std::move(std::get<std::vector<std::uint8_t>>(plain));
    }
    const auto source = version == 3 ? NoteTypeSource::notetypeTables : NoteTypeSource::modelsJson;
    return readCollection(std::move(database), source, limits_, budget_);
  }

  std::variant<std::map<std::string, std::string>, PackageError> media(const ZipContents& zip, int version) {
    const auto list = zip.data.find(kMediaList);
    if (list == zip.data.end()) return std::map<std::string, std::string>();
    if (version != 3) return legacyMediaList(list->second);
    auto plain = unzstd(list->second, budget_, "media list");
    if (auto* error = failed(plain)) return *error;
    return mediaList(std::get<std::vector<std::uint8_t>>(plain));
  }

  std::optional<PackageError> readMedia(Package& package, const std::map<std::string, std::string>& entryByName,
                                        const std::set<std::string>& wantedEntries) {
    if (wantedEntries.empty()) return std::nullopt;
    auto read = readEntries(wantedEntries);
    if (auto* error = failed(read)) return *error;
    auto& data = std::get<ZipContents>(read).data;
    for (const auto& [name, entry] : entryByName) {
      if (!wantedEntries.contains(entry)) continue;
      std::vector<std::uint8_t>& stored = data[entry];
      if (package.version != 3) {
        package.media.emplace(name, std::move(stored));
        continue;
      }
      auto plain = unzstd(stored, budget_, "media " + entry);
      if (auto* error = failed(plain)) return *error;
      package.media.emplace(name, std::move(std::get<std::vector<std::uint8_t>>(plain)));
    }
    return std::nullopt;
  }

  std::variant<ZipContents, PackageError> readEntries(const std::set<std::string>& names) {
    return readZipEntries(
        bytes_, [&](const std::string& name) { return names.contains(name); }, limits_.maxEntries, budget_);
  }

  std::span<const std::uint8_t> bytes_;
  const PackageLimits& limits_;
  UnpackBudget budget_;
};

}  // namespace

PackageResult readPackageBytes(std::span<const std::uint8_t> bytes, const PackageLimits& limits) {
  if (bytes.size() > limits.maxPackageBytes) return tooLarge("maxPackageBytes");
  return Reader(bytes, limits).read();
}

PackageResult readPackage(const std::filesystem::path& file, const PackageLimits& limits) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return PackageError{"not_a_package", error.message()};
  if (size > limits.maxPackageBytes) return tooLarge("maxPackageBytes");
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    return PackageError{"not_a_package", "cannot read " + file.string()};
  }
  return readPackageBytes(bytes, limits);
}

}  // namespace lexivo::packages
