/*
 * Builds the paths of the shared folder's device and media areas, finds event files by parsing
 * their names, and reads or writes those files with plain POSIX calls. readWholeLines hands back
 * complete lines and the offset just after the last one, which a caller passes back as `from` on
 * its next call. Writes only append, and truncateFile cuts a file back to a known size.
 * FileDescriptor closes each opened descriptor on every return path.
 */
#include "sync/sync_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "sync/event_line.h"

namespace lexivo::sync {

namespace fs = std::filesystem;

namespace {

// n of "events-<n>.ndjson", or nothing for any other name.
std::optional<std::int64_t> eventFileNumber(std::string_view name) {
  constexpr std::string_view prefix = "events-", suffix = ".ndjson";
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return std::nullopt;
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.size() > 9 || digits[0] == '0') return std::nullopt;
  std::int64_t number = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The whole span must parse, so "events-12.ndjson" gives 12 while "events-1a.ndjson" gives
  // nothing.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

// Owns one descriptor and closes it once on destruction. A negative value from a failed open is
// kept but never closed. Copying is deleted so two owners never close the same descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

fs::path devicesFolder(const fs::path& root) {
  return root / "lexivo" / "devices";
}

fs::path deviceFolder(const fs::path& root, std::string_view device) {
  return devicesFolder(root) / std::string(device);
}

fs::path eventFile(const fs::path& root, std::string_view device, std::int64_t number) {
  return deviceFolder(root, device) / ("events-" + std::to_string(number) + ".ndjson");
}

fs::path mediaFolder(const fs::path& root) {
  return root / "lexivo" / "media";
}

std::string eventFileName(std::string_view device, std::int64_t number) {
  return std::string(device) + "/events-" + std::to_string(number) + ".ndjson";
}

std::vector<FoundFile> listEventFiles(const fs::path& root) {
  std::vector<FoundFile> found;
  std::error_code error;
  // With the error_code overload, a missing devices folder gives an empty list instead of
  // throwing.
  for (const auto& device : fs::directory_iterator(devicesFolder(root), error)) {
    const std::string id = device.path().filename().string();
    std::error_code kind;
    if (!isDeviceId(id) || !device.is_directory(kind)) continue;
    std::error_code listing;
    for (const auto& file : fs::directory_iterator(device.path(), listing)) {
      const auto number = eventFileNumber(file.path().filename().string());
      struct stat info {};
      // stat follows links, and only regular files count. The size is the one seen at listing
      // time.
      if (!number || ::stat(file.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      found.push_back({id, *number, eventFileName(id, *number), static_cast<std::uint64_t>(info.st_size)});
    }
  }
  // Numbers compare as integers, so events-2 sorts before events-10, which name order would
  // reverse.
  std::sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) {
    return a.device != b.device ? a.device < b.device : a.number < b.number;
  });
  return found;
}

ReadLines readWholeLines(const fs::path& file, std::uint64_t from, std::uint64_t budget) {
  ReadLines out;
  // On any error, or when nothing new has arrived, end stays at `from`, so the next call retries
  // from the same place.
  out.end = from;
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    out.error = errno;
    return out;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    out.error = errno;
    return out;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  if (size <= from) return out;
  std::string buffer;
  // One line beyond the budget at most, so a line that crosses it is still read whole.
  buffer.resize(static_cast<std::size_t>(std::min(size - from, budget + kLongestLine + 1)));
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got =
        ::pread(fd.get(), buffer.data() + filled, buffer.size() - filled, static_cast<off_t>(from + filled));
    if (got < 0) {
      if (errno == EINTR) continue;
      out.error = errno;
      return out;
    }
    // A zero read means the file shrank after fstat, so only the bytes filled so far are used.
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  std::string_view text(buffer.data(), filled);
  std::size_t start = 0;
  // A line that starts before the budget is taken even if it ends past it. With budget 100, a line
  // over bytes 90–150 is read, but one starting at 100 waits for the next call.
  while (start < text.size() && start < budget) {
    const std::size_t end = text.find('\n', start);
    // A last line with no break waits for the rest unless it already exceeds kLongestLine.
    if (end == std::string_view::npos) {
      out.overlong = text.size() - start > kLongestLine;
      break;
    }
    // Reading stops before the too-long line, so end points at its start.
    if (end - start > kLongestLine) {
      out.overlong = true;
      break;
    }
    out.lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  out.end = from + start;
  return out;
}

std::optional<int> appendText(const fs::path& file, std::string_view text) {
  std::error_code ignored;
  // Errors here are ignored, and a failed open reports the problem instead.
  fs::create_directories(file.parent_path(), ignored);
  FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) return errno;
  while (!text.empty()) {
    const ssize_t written = ::write(fd.get(), text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A partial write leaves the rest in text for the next loop.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

std::optional<int> truncateFile(const fs::path& file, std::uint64_t size) {
  if (::truncate(file.c_str(), static_cast<off_t>(size)) != 0) return errno;
  return std::nullopt;
}

std::optional<std::string> readRange(const fs::path& file, std::uint64_t from, std::uint64_t length) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got =
        ::pread(fd.get(), bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(from + filled));
    if (got < 0 && errno == EINTR) continue;
    // A read error or end of file stops the loop, so fewer than `length` bytes can come back. Only
    // a failed open gives nothing.
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace lexivo::sync
