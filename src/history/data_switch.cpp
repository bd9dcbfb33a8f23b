/*
 * Writes and syncs files, reads them whole, and carries out the staged switch of data files.
 * beginSwitch settles any earlier switch and makes the stage folder, the caller writes new files
 * there with writeSynced, and commitSwitch syncs the stage, writes the marker naming what to
 * replace and remove, then calls settleSwitch. Of these functions, only settleSwitch changes live
 * data files. It unlinks the marker only after every replace and removal, so a run cut short is
 * completed by the next one.
 */
#include "history/data_switch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "commands/file_replace.h"
#include "commands/os_error.h"
#include "history/review_log.h"

namespace lexivo::history {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string failure(const char* what, int error) {
  return std::string("switch: ") + what + ": " + commands::osErrorText(error);
}

// The log's side files belong to the file they were made for; a new log must never meet them.
void removeLogSideFiles(const fs::path& log) {
  std::error_code ignored;
  fs::remove(fs::path(log.string() + "-wal"), ignored);
  fs::remove(fs::path(log.string() + "-shm"), ignored);
}

}  // namespace

std::optional<std::string> writeSynced(const fs::path& file, std::string_view contents) {
  // O_TRUNC makes a rewrite of an existing file start empty; the mode is further narrowed by the
  // process's umask.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return failure("write", errno);
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    // An interrupted write is retried; a short write only advances `done`, and the loop writes the
    // rest.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return failure("write", error);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the caller relies on it, such as before a set is renamed into
  // place or the marker is written.
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return failure("write", error);
  }
  if (::close(fd) != 0) return failure("write", errno);
  return std::nullopt;
}

void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failing to open the folder is ignored: syncing is best effort here.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

json readJsonFile(const fs::path& file) {
  bool missing = false;
  std::string error;
  auto text = readWhole(file, missing, error);
  if (!text) return nullptr;
  json value = json::parse(*text, nullptr, false);
  // Bad JSON comes back as the same null as a missing file, so callers test the type only.
  return value.is_discarded() ? json(nullptr) : value;
}

std::optional<std::string> readWhole(const fs::path& file, bool& missing, std::string& error) {
  missing = false;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    // Only ENOENT counts as missing; any other open failure is an error the caller reports.
    missing = errno == ENOENT;
    error = failure("read", errno);
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = failure("read", EIO);
    return std::nullopt;
  }
  return std::move(text).str();
}

std::optional<std::string> beginSwitch(const fs::path& dataDir, fs::path& stage) {
  if (auto error = settleSwitch(dataDir)) return error;
  stage = dataDir / kSwitchStage;
  std::error_code code;
  fs::create_directories(stage, code);
  if (code) return failure("stage", code.value());
  return std::nullopt;
}

std::optional<std::string> commitSwitch(const fs::path& dataDir, const std::vector<std::string>& replace,
                                        const std::vector<std::string>& remove) {
  // The stage is synced before the marker exists, so a committed marker never points at staged
  // files that are not yet durable.
  syncFolder(dataDir / kSwitchStage);
  const std::string marker = json{{"replace", replace}, {"remove", remove}}.dump();
  // The marker is written atomically through replaceFile; from here on the switch counts as made.
  if (auto error = commands::replaceFile(dataDir / kSwitchMarker, marker)) return failure("commit", *error);
  return settleSwitch(dataDir);
}

std::optional<std::string> settleSwitch(const fs::path& dataDir) {
  const fs::path stage = dataDir / kSwitchStage;
  const fs::path markerFile = dataDir / kSwitchMarker;
  bool missing = false;
  std::string error;
  auto marker = readWhole(markerFile, missing, error);
  std::error_code ignored;
  if (!marker) {
    // A marker that exists but cannot be read is reported, and the stage is kept for a later
    // attempt.
    if (!missing) return error;
    fs::remove_all(stage, ignored);  // never committed: the live files are as they were
    return std::nullopt;
  }
  const json plan = json::parse(*marker, nullptr, false);
  auto names = [&](const char* key) {
    std::vector<std::string> list;
    if (plan.is_object() && plan.contains(key) && plan[key].is_array()) {
      for (const auto& name : plan[key]) {
        // Names containing a slash are dropped, so each name stays a file directly inside the data
        // folder and the stage.
        if (name.is_string() && name.get<std::string>().find('/') == std::string::npos) list.push_back(name);
      }
    }
    return list;
  };
  for (const auto& name : names("replace")) {
    auto contents = readWhole(stage / name, missing, error);
    if (!contents) {
      // A staged file that is already gone is skipped rather than treated as an error.
      if (missing) continue;  // staged files stay until the marker is gone; nothing to do for this one
      return error;
    }
    // The old log's side files are removed before the new log takes its place, so they never sit
    // beside it.
    if (name == kReviewLogFile) removeLogSideFiles(dataDir / name);
    if (auto code = commands::replaceFile(dataDir / name, *contents)) return failure("replace", *code);
  }
  for (const auto& name : names("remove")) {
    fs::remove(dataDir / name, ignored);
    if (name == kReviewLogFile) removeLogSideFiles(dataDir / name);
  }
  // The data folder is synced before and after the marker is unlinked: first so the replaces are
  // durable, then so the marker's removal is.
  syncFolder(dataDir);
  if (::unlink(markerFile.c_str()) != 0 && errno != ENOENT) return failure("finish", errno);
  syncFolder(dataDir);
  // The stage goes only after the marker is gone, since a marker with no stage would skip every
  // replace.
  fs::remove_all(stage, ignored);
  return std::nullopt;
}

}  // namespace lexivo::history
