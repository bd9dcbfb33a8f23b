#pragma once
// One writer at a time for one data file, across processes: two windows of the program may run at
// once. Held from the comparison of versions through the rename, so a check and a replace are one
// step for every other instance. The lock file ".<name>.lock" stays in the data folder; it is empty.
#include <filesystem>
#include <string_view>

namespace lexivo::commands {

class FileLock {
 public:
  // Blocks until the lock of `filename` in `folder` is held; `error()` tells when it could not be.
  FileLock(const std::filesystem::path& folder, std::string_view filename);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace lexivo::commands
