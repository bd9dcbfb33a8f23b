#pragma once
// Reads a shared flashcard package (.apkg, .colpkg) into what an import needs: its note types with
// their field names and notes, each note's fields as plain text, and the recordings the notes name.
// Everything is read and checked in memory before the caller writes anything; a bad file gives an
// error code the page turns into a message in the learner's language. Packages come from anywhere:
// whatever a file holds, the read keeps to these limits in memory and time.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace lexivo::packages {

struct PackageLimits {
  std::size_t maxEntries = 50000;                 // zip entries, and media list entries
  std::uint64_t maxUnpackedBytes = 512ull << 20;  // all entries together after zstd, and the texts kept
  std::size_t maxNotes = 20000;                   // notes of all note types
  std::size_t maxFieldBytes = 64u << 10;          // one field as stored (HTML and all)
  std::uint64_t maxPackageBytes = 1024ull << 20;  // the file itself, which is read as needed, never held whole
  std::size_t maxNoteTypes = 5000;                // note types, with notes or without
  std::size_t maxFieldsPerNoteType = 100;         // far more than any card needs; the page shows 50
  std::size_t maxNoteTypeBytes = 8u << 20;        // the note types' definition (the older kind's JSON)
  std::chrono::milliseconds maxReadTime{60000};   // from the start of the read to its answer
  // A recording longer than this is left out (its note has none): it could be neither played nor exported.
  std::uint64_t maxRecordingBytes = 32u << 20;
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
// paths leaving the folder, the same entry twice), "too_large" (a limit of PackageLimits, the read's
// time among them, or memory running out; `detail` says which), "version" (`detail` is the unknown
// version number), "not_a_collection" (no collection entry, an SQLite file that is not a collection,
// or one whose tables compute values: generated or hidden columns, virtual tables), "damaged"
// (collection, media list or a compressed entry cannot be read), "cancelled" (the read was asked to
// stop). `detail` is for the log, never shown as it stands.
struct PackageError {
  std::string code;
  std::string detail;
};

using PackageResult = std::variant<Package, PackageError>;

// `cancelled`, when given, stops the read soon after it turns true (the answer is then "cancelled").
PackageResult readPackage(const std::filesystem::path& file, const PackageLimits& limits = {},
                          const std::atomic<bool>* cancelled = nullptr);
PackageResult readPackageBytes(std::span<const std::uint8_t> bytes, const PackageLimits& limits = {},
                               const std::atomic<bool>* cancelled = nullptr);

// `read` as the thread that runs it answers: never an exception. Memory running out is a package too
// large; any other exception, one that cannot be read.
PackageResult answerWithoutThrowing(const std::function<PackageResult()>& read);

}  // namespace lexivo::packages
