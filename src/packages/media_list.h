#pragma once
// A package's media list, which names the media file each numbered zip entry holds. It is read as
// it is unpacked and only as far as the entry limit: more entries than that could not name zip
// entries, so a list of gigabytes costs no more than one of the largest honest size.
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <variant>

#include "packages/byte_source.h"
#include "packages/package_reader.h"
#include "packages/unpack_budget.h"

namespace lexivo::packages {

// Media names and the zip entry that holds each (the first entry of a name wins), for the names that
// could only mean a file of the package's own and whose entry is there.
using MediaEntries = std::map<std::string, std::string>;

// The older kind: a JSON object {"0": "casa.mp3", …}.
std::variant<MediaEntries, PackageError> readJsonMediaList(ByteSource& list, const std::set<std::string>& zipNames,
                                                           std::size_t maxEntries, UnpackBudget& budget);

// The newer kind: entry i of a repeated message (field 1) whose field 1 is the media name.
std::variant<MediaEntries, PackageError> readProtobufMediaList(ByteSource& list, const std::set<std::string>& zipNames,
                                                               std::size_t maxEntries, UnpackBudget& budget);

}  // namespace lexivo::packages
