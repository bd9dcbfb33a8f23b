#pragma once
// Reads a shared flashcard package (.apkg, .colpkg) into what an import needs: its note types with
// their field names and notes, each note's fields as plain text, and the recordings the notes name.
// Everything is read and checked in memory before the caller writes anything; a bad file gives an
// error code the page turns into a message in the learner's language.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace lexivo::packages {

struct PackageLimits {
  std::size_t maxEntries = 50000;                 // zip entries
  std::uint64_t maxUnpackedBytes = 512ull << 20;  // all entries together, after zstd too
  std::size_t maxNotes = 20000;                   // notes of all note types
  std::size_t maxFieldBytes = 64u << 10;          // one field as stored (HTML and all)
  std::uint64_t maxPackageBytes = 1024ull << 20;  // the file itself
};

struct PackageNote {
  std::vector<std::string> fields;  // plain text, one per field of its note type, `[sound:…]` removed
  std::string sound;                // the media name of the note's first `[sound:…]` that the package holds, or ""
};

struct NoteType {
  std::string id;  // as the collection names it (decimal)
  std::string name;
  bool cloze = false;               // cloze notes cannot become cards
  std::vector<std::string> fields;  // field names in field order
  std::vector<PackageNote> notes;
};

struct Package {
  // 1: collection.anki2, 2: collection.anki21, 3: zstd collection.anki21b with a meta entry.
  int version = 0;
  std::vector<NoteType> noteTypes;
  // The recordings the notes name (PackageNote::sound), by media name, as plain bytes.
  std::map<std::string, std::vector<std::uint8_t>> media;
};

// `code` is one of: "not_a_package" (no zip, or truncated/malformed), "encrypted", "unsafe" (links,
// paths leaving the folder, the same entry twice), "too_large" (a limit of PackageLimits; `detail`
// says which), "version" (`detail` is the unknown version number), "not_a_collection" (no collection
// entry, or an SQLite file that is not a collection), "damaged" (collection, media list or a
// compressed entry cannot be read). `detail` is for the log, never shown as it stands.
struct PackageError {
  std::string code;
  std::string detail;
};

using PackageResult = std::variant<Package, PackageError>;

PackageResult readPackage(const std::filesystem::path& file, const PackageLimits& limits = {});
PackageResult readPackageBytes(std::span<const std::uint8_t> bytes, const PackageLimits& limits = {});

}  // namespace lexivo::packages
