/*
 * Keeps the bytes of a data file aside under a time-stamped name. keepAside checks that the file
 * is a regular file, then tries up to kMaxAttempts names from keptCopyName. For each name it first
 * makes a hard link and falls back to copyBytes when no link can be made. Both ways fail on a name
 * that already exists, so an earlier kept copy is never overwritten and the loop moves to the next
 * attempt.
 */
#include "commands/kept_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace lexivo::commands {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxAttempts = 100;

// A copy byte for byte, for when a second name for the same file cannot be made (another file
// system behind a link, or one without hard links).
int copyBytes(const fs::path& from, const fs::path& to) {
  const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return errno;
  // O_EXCL makes a name that already exists fail with EEXIST, which keepAside takes as a sign to
  // try the next attempt. Mode 0600 leaves the copy to its owner only.
  const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (target < 0) {
    const int error = errno;
    ::close(source);
    return error;
  }
  std::vector<char> buffer(1 << 16);
  int error = 0;
  for (;;) {
    const ssize_t got = ::read(source, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      break;
    }
    if (got == 0) break;
    // A write may put fewer bytes than asked, so the rest of the chunk is written again until
    // `done` reaches `got`.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(target, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        error = errno;
        break;
      }
      done += put;
    }
    if (error) break;
  }
  if (!error && ::fsync(target) != 0) error = errno;
  ::close(source);
  // A failed close can report a late write error, so it counts unless an earlier error is already
  // held.
  if (::close(target) != 0 && !error) error = errno;
  // A partial copy is removed, so that no truncated file stands under a kept name.
  if (error) ::unlink(to.c_str());
  return error;
}

}  // namespace

std::string keptCopyName(const std::string& filename, std::time_t when, int attempt) {
  std::tm utc{};
  ::gmtime_r(&when, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  const std::size_t dot = filename.rfind('.');
  // A dot at position 0 (".json") is no extension. At attempt 2, "app_data.json" becomes
  // "app_data.corrupt-<stamp>-2.json".
  const bool hasExtension = dot != std::string::npos && dot > 0;
  std::string name = hasExtension ? filename.substr(0, dot) : filename;
  name += ".corrupt-";
  name += stamp;
  if (attempt > 1) {
    name += '-';  // appended piecewise: GCC 12 warns falsely (-Wrestrict) about "-" + text
    name += std::to_string(attempt);
  }
  if (hasExtension) name += filename.substr(dot);
  return name;
}

std::optional<KeptCopy> keepAside(const fs::path& file, const fs::path& folder, const std::string& filename,
                                  int& error) {
  error = 0;
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    if (errno != ENOENT) error = errno;
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  // The time is taken once, so that all attempts share one stamp and differ only by their suffix.
  const std::time_t now = std::time(nullptr);
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    KeptCopy copy{keptCopyName(filename, now, attempt), {}};
    copy.path = folder / copy.name;
    // A second name for the same bytes costs nothing and needs no permission to read them.
    if (::linkat(AT_FDCWD, file.c_str(), AT_FDCWD, copy.path.c_str(), AT_SYMLINK_FOLLOW) == 0) return copy;
    // The name is taken, perhaps by a copy kept earlier in the same second, so the next attempt is
    // tried.
    if (errno == EEXIST) continue;
    const int copied = copyBytes(file, copy.path);
    if (copied == 0) return copy;
    if (copied == EEXIST) continue;
    error = copied;
    return std::nullopt;
  }
  // Every name for this second was taken.
  error = EEXIST;
  return std::nullopt;
}

}  // namespace lexivo::commands
