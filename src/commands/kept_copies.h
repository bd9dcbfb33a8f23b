#pragma once
// Keeping the bytes of a data file that cannot be read, before anything replaces it: the learner's
// progress may still be in there, for a person or a tool to recover. Every kept copy gets a name of
// its own with the time in it, so a later incident never overwrites an earlier one.
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace lexivo::commands {

struct KeptCopy {
  std::string name;  // inside the data folder: "app_data.corrupt-20261215-135234.json"
  std::filesystem::path path;
};

// The kept copy's name for `filename` at `when` (UTC), with `attempt` > 1 telling apart two
// incidents in the same second.
std::string keptCopyName(const std::string& filename, std::time_t when, int attempt);

// Keeps the current bytes of `file` (links followed) under a new name in `folder`. Nothing, with
// `error` 0, when there is no regular file to keep; nothing with the errno when it cannot be kept.
std::optional<KeptCopy> keepAside(const std::filesystem::path& file, const std::filesystem::path& folder,
                                  const std::string& filename, int& error);

}  // namespace lexivo::commands
