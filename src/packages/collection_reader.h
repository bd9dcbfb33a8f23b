#pragma once
// The note types and notes of a collection (an SQLite file), read from a private in-memory copy
// that SQLite may only read, with everything a hostile file could use turned off: a collection
// whose tables compute values (generated or hidden columns, virtual tables) is refused before any
// row is read, and the read stops at its deadline or when it is cancelled.
#include <cstdint>
#include <variant>
#include <vector>

#include "packages/package_reader.h"
#include "packages/unpack_budget.h"

namespace lexivo::packages {

enum class NoteTypeSource {
  modelsJson,      // the `col` table's `models` column (versions 1 and 2)
  notetypeTables,  // the `notetypes` and `fields` tables (version 3)
};

// Note types that have notes, by id, each with its notes by id. The notes' fields are as stored
// (HTML and `[sound:…]` tags). Every text taken, and every field slot, padding included, is charged
// to `budget`.
std::variant<std::vector<NoteType>, PackageError> readCollection(std::vector<std::uint8_t> database,
                                                                 NoteTypeSource source, const PackageLimits& limits,
                                                                 UnpackBudget& budget);

}  // namespace lexivo::packages
