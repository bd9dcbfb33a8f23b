/*
 * Reads a package in up to three passes over the zip, all charging one UnpackBudget that also
 * holds the deadline and the cancel flag. The first pass lists every entry and keeps the meta
 * entry, whose field 1 decides the version. The second pass unpacks the collection and the media
 * list of that version. Then each note's fields become plain text, and each note takes the first
 * sound the media list maps to an entry. A last pass reads just those entries, and sounds whose
 * recording was left out are cleared.
 */
#include "packages/package_reader.h"

#include <exception>
#include <new>
#include <set>

#include "packages/collection_reader.h"
#include "packages/field_text.h"
#include "packages/media_list.h"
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
// The meta entry is a few bytes of protobuf.
constexpr std::uint64_t kLargestMeta = 64 * 1024;

PackageError tooLarge(const char* limit) {
  return {"too_large", limit};
}

template <typename T>
PackageError* failed(std::variant<T, PackageError>& result) {
  return std::get_if<PackageError>(&result);
}

class Reader {
 public:
  Reader(const ZipSource& zip, const PackageLimits& limits, const std::atomic<bool>* cancelled)
      : zip_(zip),
        limits_(limits),
        budget_(limits.maxUnpackedBytes, UnpackBudget::Clock::now() + limits.maxReadTime, cancelled) {}

  PackageResult read() {
    std::optional<std::vector<std::uint8_t>> meta;
    auto listing = readZipEntries(
        zip_, [](const std::string& name) { return name == kMeta; },
        [&](const std::string&, ZipEntryData& data) -> std::optional<PackageError> {
          // readAll gives an empty optional, not an error, when the entry is longer than its
          // limit.
          auto bytes = readAll(data, kLargestMeta);
          if (auto* error = failed(bytes)) return *error;
          meta = std::move(std::get<std::optional<std::vector<std::uint8_t>>>(bytes));
          if (!meta) return PackageError{"damaged", "meta longer than 64 KiB"};
          return std::nullopt;
        },
        limits_.maxEntries, budget_);
    if (auto* error = failed(listing)) return *error;
    names_ = std::move(std::get<std::set<std::string>>(listing));

    Package package;
    // A missing or malformed meta entry, or one without field 1, counts as 0, and the version then
    // comes from the entry names.
    const std::uint64_t declared = meta ? protoVarint(*meta, 1).value_or(0) : 0;
    if (declared > 3) return PackageError{"version", std::to_string(declared)};
    // A package without a meta entry is of the older kind.
    package.version = declared == 3 ? 3 : names_.contains(kCollection2) ? 2 : 1;

    if (auto error = readCollectionAndMediaList(package)) return *error;

    std::map<std::string, std::string> wantedEntries;  // zip entry → media name
    for (auto& type : package.noteTypes) {
      for (auto& note : type.notes) {
        // This is checked once per note, so a cancel or the deadline also stops a long walk over
        // the notes.
        if (auto stop = budget_.interruption()) return *stop;
        for (auto& field : note.fields) {
          FieldText text = fieldText(field);
          // Each field becomes its plain text, and its sounds are looked up in turn; the first one
          // found across all of the note's fields is kept.
          field = std::move(text.text);
          for (const auto& sound : text.sounds) {
            const auto entry = mediaEntries_.find(sound);
            if (note.sound.empty() && entry != mediaEntries_.end()) {
              note.sound = sound;
              // emplace keeps the first media name for an entry, so if two names map to one entry,
              // notes naming the second one lose their sound in readRecordings.
              wantedEntries.emplace(entry->second, sound);
            }
          }
        }
      }
    }
    if (auto error = readRecordings(package, wantedEntries)) return *error;
    return package;
  }

 private:
  // The collection and the media list, in one pass: each is read as it is unpacked.
  std::optional<PackageError> readCollectionAndMediaList(Package& package) {
    const int version = package.version;
    const char* collection = version == 3 ? kCollection3 : version == 2 ? kCollection2 : kCollection1;
    if (!names_.contains(collection)) return PackageError{"not_a_collection", std::string("no ") + collection};
    auto pass = readZipEntries(
        zip_, [&](const std::string& name) { return name == collection || name == kMediaList; },
        [&](const std::string& name, ZipEntryData& data) -> std::optional<PackageError> {
          // Entries arrive in zip order, so the media list may be read before or after the
          // collection; neither depends on the other.
          if (name == kMediaList) return readMediaList(data, version);
          auto types = readCollectionEntry(data, version, collection);
          if (auto* error = failed(types)) return *error;
          package.noteTypes = std::move(std::get<std::vector<NoteType>>(types));
          return std::nullopt;
        },
        limits_.maxEntries, budget_);
    if (auto* error = failed(pass)) return *error;
    return std::nullopt;
  }

  std::variant<std::vector<NoteType>, PackageError> readCollectionEntry(ZipEntryData& data, int version,
                                                                        const char* name) {
    std::optional<ZstdSource> unpacked;
    if (version == 3) unpacked.emplace(data, budget_, name);
    // For version 3 the entry is zstd frames, unpacked as they are read; older collections are
    // read as stored.
    ByteSource& source = unpacked ? static_cast<ByteSource&>(*unpacked) : data;
    // The limit is what the budget has left when this read starts; getting no vector back means
    // the database would not fit.
    auto database = readAll(source, budget_.remaining());
    if (auto* error = failed(database)) return *error;
    auto& bytes = std::get<std::optional<std::vector<std::uint8_t>>>(database);
    if (!bytes) return tooLarge("maxUnpackedBytes");
    const auto kind = version == 3 ? NoteTypeSource::notetypeTables : NoteTypeSource::modelsJson;
    return readCollection(std::move(*bytes), kind, limits_, budget_);
  }

  std::optional<PackageError> readMediaList(ZipEntryData& data, int version) {
    std::variant<MediaEntries, PackageError> entries;
    if (version == 3) {
      ZstdSource list(data, budget_, "media list");
      entries = readProtobufMediaList(list, names_, limits_.maxEntries, budget_);
    } else {
      entries = readJsonMediaList(data, names_, limits_.maxEntries, budget_);
    }
    if (auto* error = failed(entries)) return *error;
    mediaEntries_ = std::move(std::get<MediaEntries>(entries));
    return std::nullopt;
  }

  // The recordings of `wanted` (zip entry → media name); one longer than a recording may be is left
  // out, and so is its note's sound.
  std::optional<PackageError> readRecordings(Package& package, const std::map<std::string, std::string>& wanted) {
    if (wanted.empty()) return std::nullopt;
    auto pass = readZipEntries(
        zip_, [&](const std::string& name) { return wanted.contains(name); },
        [&](const std::string& entry, ZipEntryData& data) -> std::optional<PackageError> {
          // For older packages the zip's declared size is the recording's own, so a larger one is
          // skipped unread. A version 3 entry holds zstd frames, whose declared size is not the
          // recording's, so it is always read up to the limit.
          if (data.sizeHint().value_or(0) > limits_.maxRecordingBytes && package.version != 3) return std::nullopt;
          std::optional<ZstdSource> unpacked;
          if (package.version == 3) unpacked.emplace(data, budget_, "media " + entry);
          ByteSource& source = unpacked ? static_cast<ByteSource&>(*unpacked) : data;
          auto bytes = readAll(source, limits_.maxRecordingBytes);
          if (auto* error = failed(bytes)) return *error;
          auto& recording = std::get<std::optional<std::vector<std::uint8_t>>>(bytes);
          // A recording over maxRecordingBytes comes back as no vector and is left out rather than
          // failing the read.
          if (recording) package.media.emplace(wanted.at(entry), std::move(*recording));
          return std::nullopt;
        },
        limits_.maxEntries, budget_);
    if (auto* error = failed(pass)) return *error;
    for (auto& type : package.noteTypes) {
      for (auto& note : type.notes) {
        // Clears every sound whose recording is not in media, whether it was too long or lost to
        // another name for the same entry.
        if (!note.sound.empty() && !package.media.contains(note.sound)) note.sound.clear();
      }
    }
    return std::nullopt;
  }

  const ZipSource& zip_;
  const PackageLimits& limits_;
  UnpackBudget budget_;
  std::set<std::string> names_;
  MediaEntries mediaEntries_;
};

}  // namespace

PackageResult readPackageBytes(std::span<const std::uint8_t> bytes, const PackageLimits& limits,
                               const std::atomic<bool>* cancelled) {
  if (bytes.size() > limits.maxPackageBytes) return tooLarge("maxPackageBytes");
  const ZipSource zip = ZipSource::ofBytes(bytes);
  return Reader(zip, limits, cancelled).read();
}

PackageResult readPackage(const std::filesystem::path& file, const PackageLimits& limits,
                          const std::atomic<bool>* cancelled) {
  auto opened = ZipSource::ofFile(file);
  if (auto* error = failed(opened)) return *error;
  const ZipSource& zip = std::get<ZipSource>(opened);
  if (zip.size() > limits.maxPackageBytes) return tooLarge("maxPackageBytes");
  return Reader(zip, limits, cancelled).read();
}

PackageResult answerWithoutThrowing(const std::function<PackageResult()>& read) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    return PackageError{"too_large", "out of memory"};
  } catch (const std::exception& error) {
    return PackageError{"damaged", std::string("exception: ") + error.what()};
  } catch (...) {
    return PackageError{"damaged", "exception"};
  }
}

}  // namespace lexivo::packages
