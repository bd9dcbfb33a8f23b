#pragma once
// The note types of the older kind of collection, from the JSON text of its `col` table's `models`
// column: read as events, keeping only the names the import shows, each charged to the budget.
#include <cstdint>
#include <map>
#include <string_view>
#include <variant>

#include "packages/package_reader.h"
#include "packages/unpack_budget.h"

namespace lexivo::packages {

using NoteTypesById = std::map<std::int64_t, NoteType>;

// The bytes a note type costs in memory before its fields and notes.
inline constexpr std::uint64_t kNoteTypeBytes = sizeof(NoteType) + 64;

std::variant<NoteTypesById, PackageError> noteTypesFromJson(std::string_view models, const PackageLimits& limits,
                                                            UnpackBudget& budget);

}  // namespace lexivo::packages
