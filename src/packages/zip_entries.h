#pragma once
// The entries of a zip held in memory. Every pass checks every entry (kind, name, encryption,
// count) before anything is used, and reads only the data it is asked for.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "packages/package_reader.h"
#include "packages/unpack_budget.h"

namespace lexivo::packages {

struct ZipContents {
  std::set<std::string> names;                            // every entry
  std::map<std::string, std::vector<std::uint8_t>> data;  // the wanted ones, as stored in the zip
};

// A flat name that can only mean a file in the package's own folder.
bool isSafeEntryName(std::string_view name);

std::variant<ZipContents, PackageError> readZipEntries(std::span<const std::uint8_t> zip,
                                                       const std::function<bool(const std::string&)>& wanted,
                                                       std::size_t maxEntries, UnpackBudget& budget);

}  // namespace lexivo::packages
