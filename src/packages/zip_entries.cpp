/*
 * Reads zip entries through libarchive's seekable reader, from a file descriptor or from bytes in
 * memory held by ZipSource. readZipEntries first counts the central directory entries itself. It
 * then lists each entry, refusing encrypted, non-regular, linked, duplicate or path-like names and
 * charging each name to the budget. Only the wanted entries go to the caller's callback, as a
 * ZipEntryData whose next charges every unpacked block. Each call is a full pass from the file's
 * start.
 */
#include "packages/zip_entries.h"

#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace lexivo::packages {

namespace {

struct ArchiveDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

PackageError notAPackage(archive* reader) {
  const char* text = archive_error_string(reader);
  return {"not_a_package", text ? text : "unreadable zip"};
}

std::uint64_t littleEndian(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  // The last byte is the most significant: {0x34, 0x12} with 2 bytes gives 0x1234.
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

bool signatureAt(const std::uint8_t* at, char third, char fourth) {
  return at[0] == 'P' && at[1] == 'K' && at[2] == third && at[3] == fourth;
}

// Where libarchive's seekable reader starts to read the central directory: the last end record in
// the file's final 16 KiB, or the zip64 record it points to; nothing where libarchive finds none.
std::optional<std::uint64_t> centralDirectoryStart(const ZipSource& zip) {
  constexpr std::uint64_t kEndRecord = 22;
  if (zip.size() < kEndRecord) return std::nullopt;
  const std::uint64_t tail = std::min<std::uint64_t>(16 * 1024, zip.size());
  std::vector<std::uint8_t> last(tail);
  if (!zip.readAt(zip.size() - tail, last)) return std::nullopt;
  // The scan runs backward from the last place a 22-byte record fits, so the first signature found
  // is the file's last one, and only that one is tried.
  for (std::int64_t i = static_cast<std::int64_t>(tail - kEndRecord); i >= 0; --i) {
    const std::uint8_t* end = last.data() + i;
    if (!signatureAt(end, 5, 6)) continue;
    const std::uint64_t endAt = zip.size() - tail + static_cast<std::uint64_t>(i);
    std::optional<std::uint64_t> start;
    const std::uint64_t size = littleEndian(end + 12, 4), offset = littleEndian(end + 16, 4);
    // It is accepted only for one disk: both disk numbers 0, entries on this disk equal to the
    // total, and a directory ending before the record. The start is counted back from the record
    // by the directory's size, not taken from the stored offset.
    if (littleEndian(end + 4, 2) == 0 && littleEndian(end + 6, 2) == 0 &&
        littleEndian(end + 10, 2) == littleEndian(end + 8, 2) && offset + size <= endAt) {
      start = endAt - size;
    }
    // A zip64 locator 20 bytes before the end record must name disk 0 and a disk count of 1; its 8
    // bytes at end−12 give the zip64 record's offset.
    if (i >= 20 && signatureAt(end - 20, 6, 7) && littleEndian(end - 16, 4) == 0 && littleEndian(end - 4, 4) == 1) {
      std::array<std::uint8_t, 56> record{};
      if (zip.readAt(littleEndian(end - 12, 8), record)) {
        // The stored size leaves out the signature and the size field itself, hence the 12 added.
        const std::uint64_t recordSize = littleEndian(record.data() + 4, 8) + 12;
        if (recordSize >= 56 && recordSize <= 16384 && littleEndian(record.data() + 16, 4) == 0 &&
            littleEndian(record.data() + 20, 4) == 0 &&
            littleEndian(record.data() + 24, 8) == littleEndian(record.data() + 32, 8)) {
          // The zip64 record's stored offset replaces any start taken from the older record.
          start = littleEndian(record.data() + 48, 8);
        }
      }
    }
    return start;
  }
  return std::nullopt;
}

// Reads forward through the file a window at a time.
class ForwardReader {
 public:
  explicit ForwardReader(const ZipSource& zip) : zip_(zip) {}
  // `length` bytes at `offset`, valid until the next call; null past the end.
  const std::uint8_t* at(std::uint64_t offset, std::size_t length) {
    // The window is reused while it covers the range; otherwise at least 64 KiB from offset is
    // read, or less only at the file's end.
    if (offset < start_ || offset + length > start_ + window_.size()) {
      if (offset >= zip_.size() || length > zip_.size() - offset) return nullptr;
      window_.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(std::max<std::size_t>(length, 64 * 1024), zip_.size() - offset)));
      if (!zip_.readAt(offset, window_)) return nullptr;
      start_ = offset;
    }
    return window_.data() + (offset - start_);
  }

 private:
  const ZipSource& zip_;
  std::vector<std::uint8_t> window_;
  std::uint64_t start_ = 0;
};

// libarchive keeps a record of a couple of hundred bytes for every central directory entry before it
// hands out the first one, however many there are: a file of nothing but entries would make that
// gigabytes. They are counted here first, walked the way libarchive walks them.
std::optional<PackageError> checkEntryCount(const ZipSource& zip, std::size_t maxEntries) {
  const auto start = centralDirectoryStart(zip);
  if (!start) return std::nullopt;  // libarchive will refuse the file
  constexpr std::size_t kEntryHeader = 46;
  // Each entry header takes at least 46 bytes, so a region too small for more than maxEntries
  // headers needs no walk: with 50000, any region under 2,300,046 bytes.
  if ((zip.size() - std::min(*start, zip.size())) / kEntryHeader <= maxEntries) return std::nullopt;
  ForwardReader reader(zip);
  std::uint64_t at = *start;
  // libarchive steps over anything before the first record.
  for (;; ++at) {
    const std::uint8_t* bytes = reader.at(at, 4);
    if (!bytes) return std::nullopt;
    if (signatureAt(bytes, 1, 2) || signatureAt(bytes, 5, 6) || signatureAt(bytes, 6, 6)) break;
  }
  for (std::size_t count = 0;; ++count) {
    const std::uint8_t* entry = reader.at(at, kEntryHeader);
    if (!entry || !signatureAt(entry, 1, 2)) return std::nullopt;
    // This is reached only when a header follows maxEntries entries, so exactly maxEntries entries
    // are allowed.
    if (count == maxEntries) return PackageError{"too_large", "maxEntries"};
    // The next header follows the fixed 46 bytes plus the name, extra field and comment, whose
    // lengths are at offsets 28, 30 and 32.
    at += kEntryHeader + littleEndian(entry + 28, 2) + littleEndian(entry + 30, 2) + littleEndian(entry + 32, 2);
  }
}

}  // namespace

ZipSource ZipSource::ofBytes(std::span<const std::uint8_t> bytes) {
  ZipSource source;
  // The span is not copied; the bytes must outlive the source and every pass over it.
  source.bytes_ = bytes;
  source.size_ = bytes.size();
  return source;
}

std::variant<ZipSource, PackageError> ZipSource::ofFile(const std::filesystem::path& file) {
  ZipSource source;
  source.fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (source.fd_ < 0) return PackageError{"not_a_package", std::strerror(errno)};
  struct stat status {};
  // On this failure the error return drops source, whose destructor closes the descriptor.
  if (::fstat(source.fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
    return PackageError{"not_a_package", "not a regular file"};
  }
  source.size_ = static_cast<std::uint64_t>(status.st_size);
  return source;
}

ZipSource::ZipSource(ZipSource&& other) noexcept : bytes_(other.bytes_), fd_(other.fd_), size_(other.size_) {
  // The moved-from source is left with -1, so only one of them closes the descriptor.
  other.fd_ = -1;
}

ZipSource::~ZipSource() {
  if (fd_ >= 0) ::close(fd_);
}

bool ZipSource::readAt(std::uint64_t offset, std::span<std::uint8_t> into) const {
  // Written as two comparisons so that offset plus size cannot overflow.
  if (offset > size_ || into.size() > size_ - offset) return false;
  if (fd_ < 0) {
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    return true;
  }
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t read = ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
    // A read interrupted by a signal is retried; a read of 0, as when the file has shrunk, fails.
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) return false;
    done += static_cast<std::size_t>(read);
  }
  return true;
}

int ZipSource::openIn(archive* reader) const {
  if (fd_ < 0) return archive_read_open_memory(reader, bytes_.data(), bytes_.size());
  // Every pass starts from the beginning; the reader seeks from there.
  if (::lseek(fd_, 0, SEEK_SET) != 0) return ARCHIVE_FATAL;
  return archive_read_open_fd(reader, fd_, 64 * 1024);
}

std::variant<std::span<const std::uint8_t>, PackageError> ZipEntryData::next() {
  if (auto stop = budget_.interruption()) return *stop;
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  const int status = archive_read_data_block(reader_, &block, &size, &offset);
  // An empty span marks the end of the entry.
  if (status == ARCHIVE_EOF) return std::span<const std::uint8_t>();
  // Any status below ARCHIVE_OK, warnings included, ends the read as not a package.
  if (status < ARCHIVE_OK) return notAPackage(reader_);
  if (!budget_.take(size)) return PackageError{"too_large", "maxUnpackedBytes"};
  return std::span(static_cast<const std::uint8_t*>(block), size);
}

bool isSafeEntryName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The separators carry a length of 4 so that NUL is among them; a slash, backslash, NUL or colon
  // refuses the name, so only flat names pass.
  return name.find_first_of(std::string_view("/\\\0:", 4)) == std::string_view::npos;
}

std::variant<std::set<std::string>, PackageError> readZipEntries(const ZipSource& zip,
                                                                 const std::function<bool(const std::string&)>& wanted,
                                                                 const ReadEntry& read, std::size_t maxEntries,
                                                                 UnpackBudget& budget) {
  if (auto tooMany = checkEntryCount(zip, maxEntries)) return *tooMany;
  std::unique_ptr<archive, ArchiveDeleter> owner(archive_read_new());
  archive* reader = owner.get();
  if (!reader) return PackageError{"not_a_package", "out of memory"};
  // The seekable reader follows the central directory, which is what other zip readers trust.
  archive_read_support_format_zip_seekable(reader);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // Lets mutated inputs get past the checksum to the collection behind it.
  archive_read_set_option(reader, "zip", "ignorecrc32", "1");
#endif
  if (zip.openIn(reader) != ARCHIVE_OK) return notAPackage(reader);

  std::set<std::string> names;
  while (true) {
    if (auto stop = budget.interruption()) return *stop;
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) break;
    // Warnings are let through here; only worse statuses or a missing entry stop the pass,
    // reported as encrypted when libarchive has seen encrypted entries.
    if (status < ARCHIVE_WARN || !entry) {
      if (archive_read_has_encrypted_entries(reader) > 0) return PackageError{"encrypted", ""};
      return notAPackage(reader);
    }
    if (names.size() >= maxEntries) return PackageError{"too_large", "maxEntries"};
    if (archive_entry_is_encrypted(entry)) return PackageError{"encrypted", ""};
    const char* rawName = archive_entry_pathname(entry);
    const std::string name = rawName ? rawName : "";
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) || !isSafeEntryName(name)) {
      return PackageError{"unsafe", name};
    }
    // Every entry's name is charged, wanted or not, and charged again on each pass.
    if (!budget.take(keptStringBytes(name.size()) + 48)) return PackageError{"too_large", "maxUnpackedBytes"};
    if (!names.insert(name).second) return PackageError{"unsafe", "twice: " + name};
    if (!wanted(name)) continue;  // the next header skips its data unread
    std::optional<std::uint64_t> declared;
    if (archive_entry_size_is_set(entry)) {
      declared = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
      // A declared size already larger than what the budget has left fails before any byte is
      // unpacked; a negative size counts as 0.
      if (*declared > budget.remaining()) return PackageError{"too_large", "maxUnpackedBytes"};
    }
    ZipEntryData data(reader, declared, budget);
    if (auto error = read(name, data)) return *error;
  }
  return names;
}

}  // namespace lexivo::packages
