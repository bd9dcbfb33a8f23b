#include "commands/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace lexivo::commands {

FileLock::FileLock(const std::filesystem::path& folder, std::string_view filename) {
  // Built piecewise: GCC 12 warns falsely (-Wrestrict) about "." + text.
  std::string name = ".";
  name += filename;
  name += ".lock";
  const std::filesystem::path lockFile = folder / name;
  fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    error_ = errno;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

FileLock::~FileLock() {
  // Closing the descriptor releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace lexivo::commands
