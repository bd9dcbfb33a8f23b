#pragma once
// This device's side of sync through a folder: writing its events, reading the others', keeping the
// review log in step. The page decides what the events mean (its rules replay each word); the host
// keeps the files, the records and the log. Every step is one process at a time per data folder
// (a lock beside the data files, `.sync.lock`): all windows of one data folder are one device. Until
// sync is first configured, asking for the state, a merge or an append reads and makes no file.
//
// What the page calls (see commands/sync_commands.h for the commands):
//   configure  turn on or off, choose the folder, name the device; on turning on, the page sends a
//              baseline per progress entry (append) before its first merge
//   append     after an answer (once the next card is drawn), an undo, or any change that syncs: the
//              review log's new rows and changed undo states become events, then the page's own events
//   merge      read what is new, keep it, put other devices' reviews into the log, and hand the page
//              every event of each key that waits for its replay
//   mergeDone  the page has written what the replay gave for those keys
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "history/review_log.h"
#include "sync/event_store.h"
#include "sync/sync_settings.h"

namespace lexivo::sync {

struct Outgoing;

class SyncEngine {
 public:
  // `nowMs` gives the wall clock (tests set it).
  explicit SyncEngine(std::filesystem::path dataDir, std::function<std::int64_t()> nowMs = {});

  // {enabled?, folder?, deviceName?} → the state below. Turning on (or moving to another folder)
  // answers `baselinesWanted: true`: the page then appends one baseline per progress entry.
  std::optional<std::string> configure(const nlohmann::json& changes, nlohmann::json& state);
  // {enabled, folder, deviceId, deviceName, problem, devices: [{id, name, lastEvent, problem}],
  //  lastMerge}; problem: null, "missing" (the folder is gone), "unwritable", or "failed" with `detail`.
  std::optional<std::string> state(nlohmann::json& state);
  // {retention?, parameters?: {mode: […]}, events?: [{type, key, body}]} → {appended}. The log's rows
  // not yet sent become review events (adaptive ones carry `retention` and their mode's `parameters`), undo changes
  // become undo events, then the page's events follow; a reset among them goes first, and the log's rows are all sent
  // again after it.
  std::optional<std::string> append(const nlohmann::json& request, nlohmann::json& answer);
  // {retention?, parameters?} → {groups, reset, resetIsNew, arrived: [ms, …], backup, devices, lastMerge};
  // groups is the JSON text of {key: [event, …]}, each event a stored line ({dev, seq, clock, type, key,
  // body, sum}). The log's unsent rows are sent first (after a kill, this is where they catch up).
  std::optional<std::string> merge(const nlohmann::json& request, nlohmann::json& answer);
  // {keys: [...], reset: id | null}: those keys are replayed and written.
  std::optional<std::string> mergeDone(const nlohmann::json& done);

 private:
  struct Session;
  std::optional<std::string> begin(Session& session);
  std::optional<std::string> openStores();
  std::optional<std::string> markLogged(Session& session);
  std::optional<std::string> checkOwnFile(Session& session);
  std::optional<std::string> takeNewIdentity(Session& session);
  std::optional<std::string> writeEvents(Session& session, std::vector<Outgoing>& events);
  std::optional<std::string> sendLog(Session& session, const nlohmann::json& scoring);
  std::optional<std::string> readOthers(Session& session, nlohmann::json& answer);
  std::optional<std::string> takeWantedMedia(Session& session);
  void describe(const SyncSettings& settings, const std::optional<std::string>& problem, nlohmann::json& out);

  std::filesystem::path dataDir_;
  std::function<std::int64_t()> nowMs_;
  std::mutex mutex_;
  std::unique_ptr<EventStore> store_;
  std::unique_ptr<history::ReviewLog> log_;
  std::string logIdentity_;  // the log file's device and inode when it was opened
};

}  // namespace lexivo::sync
