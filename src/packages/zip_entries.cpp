#include "packages/zip_entries.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>

namespace lexivo::packages {

namespace {

struct ArchiveDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

PackageError notAPackage(archive* reader) {
  const char* text = archive_error_string(reader);
  return {"not_a_package", text ? text : "unreadable zip"};
}

// Entry data into memory; the declared size only decides how much to reserve, the budget is
// charged with what the decompressor actually hands out.
std::variant<std::vector<std::uint8_t>, PackageError> readData(archive* reader, archive_entry* entry,
                                                               UnpackBudget& budget) {
  std::vector<std::uint8_t> data;
  if (archive_entry_size_is_set(entry)) {
    const auto declared = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
    if (declared > budget.remaining()) return PackageError{"too_large", "maxUnpackedBytes"};
    data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(declared, 16u << 20)));
  }
  std::vector<std::uint8_t> chunk(64 * 1024);
  while (true) {
    const la_ssize_t read = archive_read_data(reader, chunk.data(), chunk.size());
    if (read < 0) return notAPackage(reader);
    if (read == 0) return data;
    if (!budget.take(static_cast<std::uint64_t>(read))) return PackageError{"too_large", "maxUnpackedBytes"};
    data.insert(data.end(), chunk.begin(), chunk.begin() + read);
  }
}

}  // namespace

bool isSafeEntryName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0:", 4)) == std::string_view::npos;
}

std::variant<ZipContents, PackageError> readZipEntries(std::span<const std::uint8_t> zip,
                                                       const std::function<bool(const std::string&)>& wanted,
                                                       std::size_t maxEntries, UnpackBudget& budget) {
  std::unique_ptr<archive, ArchiveDeleter> owner(archive_read_new());
  archive* reader = owner.get();
  if (!reader) return PackageError{"not_a_package", "out of memory"};
  // The seekable reader follows the central directory, which is what other zip readers trust.
  archive_read_support_format_zip_seekable(reader);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // Lets mutated inputs get past the checksum to the collection behind it.
  archive_read_set_option(reader, "zip", "ignorecrc32", "1");
#endif
  if (archive_read_open_memory(reader, zip.data(), zip.size()) != ARCHIVE_OK) return notAPackage(reader);

  ZipContents contents;
  while (true) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN || !entry) {
      if (archive_read_has_encrypted_entries(reader) > 0) return PackageError{"encrypted", ""};
      return notAPackage(reader);
    }
    if (contents.names.size() >= maxEntries) return PackageError{"too_large", "maxEntries"};
    if (archive_entry_is_encrypted(entry)) return PackageError{"encrypted", ""};
    const char* rawName = archive_entry_pathname(entry);
    const std::string name = rawName ? rawName : "";
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) || !isSafeEntryName(name)) {
      return PackageError{"unsafe", name};
    }
    if (!contents.names.insert(name).second) return PackageError{"unsafe", "twice: " + name};
    if (!wanted(name)) continue;  // the next header skips its data unread
    auto data = readData(reader, entry, budget);
    if (auto* error = std::get_if<PackageError>(&data)) return std::move(*error);
    contents.data.emplace(name, std::move(std::get<std::vector<std::uint8_t>>(data)));
  }
  return contents;
}

}  // namespace lexivo::packages
