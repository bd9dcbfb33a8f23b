#pragma once
// The entries of a zip, read from memory or from a file as needed. Every pass checks every entry
// (kind, name, encryption, count) and the size of the central directory before anything is used,
// and reads only the data it is asked for, as a stream.
#include <archive.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "packages/byte_source.h"
#include "packages/package_reader.h"
#include "packages/unpack_budget.h"

namespace lexivo::packages {

// A zip's bytes: held by the caller, or a file opened once and read where needed.
class ZipSource {
 public:
  static ZipSource ofBytes(std::span<const std::uint8_t> bytes);
  static std::variant<ZipSource, PackageError> ofFile(const std::filesystem::path& file);
  ZipSource(ZipSource&& other) noexcept;
  ZipSource& operator=(ZipSource&&) = delete;
  ~ZipSource();

  std::uint64_t size() const { return size_; }
  // Exactly `into.size()` bytes from `offset`, or false.
  bool readAt(std::uint64_t offset, std::span<std::uint8_t> into) const;
  // Hands the bytes to a fresh libarchive reader.
  int openIn(archive* reader) const;

 private:
  ZipSource() = default;
  std::span<const std::uint8_t> bytes_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// The data of the entry a pass is at, inflated as it is read; every chunk is charged to the budget.
class ZipEntryData final : public ByteSource {
 public:
  ZipEntryData(archive* reader, std::optional<std::uint64_t> declared, UnpackBudget& budget)
      : reader_(reader), declared_(declared), budget_(budget) {}
  std::variant<std::span<const std::uint8_t>, PackageError> next() override;
  std::optional<std::uint64_t> sizeHint() const override { return declared_; }

 private:
  archive* reader_;
  std::optional<std::uint64_t> declared_;
  UnpackBudget& budget_;
};

// A flat name that can only mean a file in the package's own folder.
bool isSafeEntryName(std::string_view name);

using ReadEntry = std::function<std::optional<PackageError>(const std::string& name, ZipEntryData& data)>;

// One pass over every entry: `read` is given the data of each entry `wanted` names, in zip order.
// Answers the names of all entries.
std::variant<std::set<std::string>, PackageError> readZipEntries(const ZipSource& zip,
                                                                 const std::function<bool(const std::string&)>& wanted,
                                                                 const ReadEntry& read, std::size_t maxEntries,
                                                                 UnpackBudget& budget);

}  // namespace lexivo::packages
