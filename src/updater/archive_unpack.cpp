/*
 * Unpacks a gzip-compressed tar held in memory into a destination folder with libarchive.
 * unpackTarGz opens the reader, counts entries against maxEntries and hands each header to one
 * Unpacker, which keeps a running byte total across all files. Unpacker::entry splits the path
 * with safeComponents and creates the parent folders with makeFolders, which refuses links. It
 * then makes a hard link, a folder, a symbolic link or a regular file; any other type fails. The
 * first failure ends unpacking and is returned as text.
 */
#include "updater/archive_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lexivo::updater {

namespace {

namespace fs = std::filesystem;

// Lets the unique_ptr free the reader on every return path.
struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Closes its descriptor on destruction unless it was released, so the owner can close explicitly
// and check the result.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The components of a relative path without "." and empty parts; nothing for an absolute path or
// one with a ".." component.
std::optional<std::vector<std::string>> safeComponents(std::string_view path) {
  // An empty or absolute path is refused outright.
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The `<=` handles the part after the last slash. For example, "a//./b/" yields the parts "a",
  // "", ".", "b" and "", which keep only {"a", "b"}. After the last part, start is size + 1 and
  // the loop ends.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

// Joins only the first `count` parts under `root`.
fs::path join(const fs::path& root, const std::vector<std::string>& parts, std::size_t count) {
  fs::path out = root;
  for (std::size_t i = 0; i < count; ++i) out /= parts[i];
  return out;
}

bool isRealDirectory(const fs::path& path) {
  struct stat info;
  // lstat does not follow links, so a link to a folder is not counted as a real folder.
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates the folders of `parts` below `root` one by one; an existing component must be a real
// folder, so nothing is ever written through a link.
bool makeFolders(const fs::path& root, const std::vector<std::string>& parts, std::size_t count) {
  // Each prefix is made in turn, starting with the first part. A count of 0 creates nothing, as
  // for a file at the top level.
  for (std::size_t i = 1; i <= count; ++i) {
    const fs::path folder = join(root, parts, i);
    // EEXIST is accepted only when lstat shows a directory, so an existing file or link in the
    // path fails.
    if (::mkdir(folder.c_str(), 0755) != 0 && !(errno == EEXIST && isRealDirectory(folder))) return false;
  }
  return true;
}

class Unpacker {
 public:
  Unpacker(archive* reader, const fs::path& destination, const UnpackLimits& limits)
      : reader_(reader), destination_(destination), limits_(limits) {}

  Failure entry(archive_entry* entry) {
    // A null pathname becomes empty, which safeComponents refuses.
    const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    const auto parts = safeComponents(name);
    if (!parts) return "the update archive holds an unsafe path: " + name;
    // An entry such as "./" yields no parts and is skipped.
    if (parts->empty()) return std::nullopt;  // the archive's own top folder, "./"
    // Only the parents are made here; the last component is created by the branch for its type.
    if (!makeFolders(destination_, *parts, parts->size() - 1)) return writeError(name);
    const fs::path target = join(destination_, *parts, parts->size());

    if (const char* link = archive_entry_hardlink(entry)) {
      const auto linkParts = safeComponents(link);
      if (!linkParts || linkParts->empty()) return "the update archive holds a link that leaves it: " + name;
      // The source is joined beneath the destination, so it can only name an entry inside it. The
      // link fails unless that entry was already unpacked.
      const fs::path source = join(destination_, *linkParts, linkParts->size());
      if (::link(source.c_str(), target.c_str()) != 0) return writeError(name);
      return std::nullopt;
    }
    switch (archive_entry_filetype(entry)) {
      case AE_IFDIR:
        return makeFolders(destination_, *parts, parts->size()) ? std::nullopt : writeError(name);
      case AE_IFLNK: {
        // A symbolic link may only point at or below its own folder.
        const char* link = archive_entry_symlink(entry);
        // The link text must be relative and free of "..". For example, "lib/x.so" passes, while
        // "../x" or "/usr/x" is refused. The text is then passed to symlink unchanged.
        const auto linkParts = link ? safeComponents(link) : std::nullopt;
        if (!linkParts || linkParts->empty()) return "the update archive holds a link that leaves it: " + name;
        return ::symlink(link, target.c_str()) == 0 ? std::nullopt : writeError(name);
      }
      case AE_IFREG:
        return regularFile(entry, name, target);
      default:
        return "the update archive holds a special file: " + name;
    }
  }

 private:
  Failure regularFile(archive_entry* entry, const std::string& name, const fs::path& target) {
    // total_ never exceeds the limit here, because exceeding it ends unpacking, so the subtraction
    // cannot wrap. A declared size too large fails before anything is written.
    if (archive_entry_size_is_set(entry) &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > limits_.maxTotalBytes - total_) {
      return tooLarge();
    }
    // At most rwxr-xr-x is taken from the archive, and owner read and write are always set. For
    // example, 0777 gives 0755 and 0444 gives 0644.
    const mode_t mode = (archive_entry_perm(entry) & 0755) | 0600;
    // O_EXCL and O_NOFOLLOW make the open fail on any existing file or link at the target, so a
    // repeated entry or an earlier symbolic link cannot redirect the write.
    FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (file.get() < 0) return writeError(name);
    std::vector<char> buffer(64 * 1024);
    while (true) {
      const la_ssize_t read = archive_read_data(reader_, buffer.data(), buffer.size());
      if (read < 0) return readError();
      if (read == 0) break;
      // The bytes actually read are counted, so a wrong declared size cannot get past the limit.
      total_ += static_cast<std::uint64_t>(read);
      if (total_ > limits_.maxTotalBytes) return tooLarge();
      // Partial writes are continued, and a write interrupted by a signal is retried.
      for (la_ssize_t done = 0; done < read;) {
        const ssize_t written = ::write(file.get(), buffer.data() + done, static_cast<std::size_t>(read - done));
        if (written < 0) {
          if (errno == EINTR) continue;
          return writeError(name);
        }
        done += written;
      }
    }
    // fchmod reapplies the mode because the umask may have cleared bits at open. Closing through
    // release keeps the destructor from closing twice and lets a close failure be reported.
    if (::fchmod(file.get(), mode) != 0 || ::close(file.release()) != 0) return writeError(name);
    return std::nullopt;
  }

  Failure writeError(const std::string& name) const {
    // Reads errno when called, so it must follow the failing call directly.
    return "could not unpack " + name + ": " + std::system_category().message(errno);
  }
  Failure readError() const {
    const char* text = archive_error_string(reader_);
    return std::string("the update archive could not be read: ") + (text ? text : "unknown error");
  }
  Failure tooLarge() const {
    return "the update archive unpacks to more than " + std::to_string(limits_.maxTotalBytes) + " bytes";
  }

  archive* reader_;
  // These are references to unpackTarGz's arguments; the Unpacker lives only within that call.
  const fs::path& destination_;
  const UnpackLimits& limits_;
  // This running total spans every regular file in the archive, not each file alone.
  std::uint64_t total_ = 0;
};

}  // namespace

Failure unpackTarGz(std::span<const unsigned char> bytes, const fs::path& destination, const UnpackLimits& limits) {
  std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
  if (!reader) return "the archive reader could not be started";
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // The reader reads `bytes` in place, so they must stay alive while it is used, which they do for
  // this call.
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    const char* text = archive_error_string(reader.get());
    return std::string("the update archive could not be read: ") + (text ? text : "unknown error");
  }
  Unpacker unpacker(reader.get(), destination, limits);
  std::size_t entries = 0;
  archive_entry* entry = nullptr;
  int status;
  // Entries whose header gave a warning are still unpacked.
  while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
    // The count is checked before the entry is handled, so entry number maxEntries + 1 fails
    // without being written.
    if (++entries > limits.maxEntries) {
      return "the update archive holds more than " + std::to_string(limits.maxEntries) + " entries";
    }
    if (auto failure = unpacker.entry(entry)) return failure;
  }
  // Any status other than end of archive ends the loop as a read error.
  if (status != ARCHIVE_EOF) {
    const char* text = archive_error_string(reader.get());
    return std::string("the update archive could not be read: ") + (text ? text : "unknown error");
  }
  return std::nullopt;
}

}  // namespace lexivo::updater
