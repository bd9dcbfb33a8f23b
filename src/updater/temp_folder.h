#pragma once
// A fresh private folder under the system's temporary directory, removed with everything in it
// when the object goes.
#include <filesystem>
#include <optional>
#include <string>

namespace lexivo::updater {

class TempFolder {
 public:
  // Nothing when the folder cannot be made; `error` then holds the reason.
  static std::optional<TempFolder> create(const std::string& prefix, std::string& error);
  ~TempFolder();
  TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  TempFolder& operator=(TempFolder&&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace lexivo::updater
