#pragma once
// The device's own records of sync, in the data folder (`sync_events.sqlite3`, never in the synced
// folder, never in a backup): every event it has written or read, how far it read each other
// device's file, what it knows of its own file, which keys still wait for the page's replay, and the
// recordings still to be taken from the folder.
// Every event of the learner's devices is kept, so a word's replay never reads the synced files.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "history/sqlite_handle.h"
#include "sync/event_line.h"

namespace lexivo::sync {

inline constexpr const char* kEventStoreFile = "sync_events.sqlite3";

// What this device knows of its own writing, kept as one record.
struct OwnState {
  std::string device;            // the id the rest belongs to
  std::int64_t seq = 0;          // the last sequence number taken
  ClockTime clock;               // the hybrid clock after the last event made or read
  std::int64_t file = 1;         // the file being written
  std::uint64_t fileSize = 0;    // its size once every line recorded so far is in it
  std::string lastSum;           // the checksum of its last line
  std::uint64_t lastLength = 0;  // that line's length with its line break
  std::int64_t sentLogId = 0;    // review log rows up to this id are events (or came before sync)
  std::int64_t markedSeq = 0;    // own events up to this one are named in the review log
  bool forgetPending = false;    // a reset was written here; the log still names the events before it
  std::string appliedReset;      // the newest reset the page has applied
  std::int64_t lastMerge = 0;    // wall-clock ms
};

struct FileMark {
  std::uint64_t offset = 0;  // where the next read starts
  std::uint64_t size = 0;    // the file's size when it was last read
};

class EventStore {
 public:
  static std::unique_ptr<EventStore> open(const std::filesystem::path& file, std::string& error);

  // `work` as one transaction, synced when it commits; `relaxed` for records that can be made again
  // from the folder (what was read of other devices' files): they survive a crash of the program, and
  // a power cut at worst loses the last of them, which the next merge reads again.
  enum class Durability { synced, relaxed };
  std::optional<std::string> transaction(const std::function<std::optional<std::string>()>& work,
                                         Durability durability = Durability::synced);

  std::optional<std::string> readState(OwnState& state);
  std::optional<std::string> writeState(const OwnState& state);

  // Adds an event read or written (`line` as it is in its file; `ownFile` and `logId` for this device's
  // own). Of two different events under one id (a cloned device wrote both), the one with the smaller
  // checksum is kept, so every device keeps the same one. `changed`: the store holds this line now
  // and did not before.
  std::optional<std::string> add(const SyncEvent& event, std::string_view line, std::optional<std::int64_t> ownFile,
                                 std::optional<std::int64_t> logId, bool& changed);
  std::optional<std::string> remove(const std::string& id);

  // Every event filed under `key`, in clock order, appended to `text` as a JSON list of the stored
  // lines (each a whole event as its device wrote it; the page takes `dev` and `seq` for its id).
  std::optional<std::string> eventsOfKey(const std::string& key, std::string& text);
  // The newest reset in clock order, if any.
  std::optional<std::string> newestReset(std::optional<SyncEvent>& reset);
  // What the latest undo event naming review `id` says (by clock); nothing when none names it.
  std::optional<std::string> latestUndo(const std::string& id, std::optional<bool>& undone);
  // Every review some undo event names (few: an undo is rare), so that the many reviews no undo names
  // need no look-up of their own.
  std::optional<std::string> undoTargets(std::unordered_set<std::string>& reviews);
  struct StoredLine {
    std::int64_t seq = 0;
    std::string line;
    std::optional<std::int64_t> logId;
  };
  // The lines of `device`'s events (of its file `file` when given), in sequence order: for this
  // device, what its own files must hold.
  std::optional<std::string> linesOf(const std::string& device, std::optional<std::int64_t> file,
                                     std::vector<StoredLine>& lines);
  // This device's events after `seq` that are review log rows: (seq, log id).
  std::optional<std::string> loggedAfter(const std::string& device, std::int64_t seq,
                                         std::vector<std::pair<std::int64_t, std::int64_t>>& rows);
  // The largest sequence number held of each other device: what a baseline's writer had read.
  std::optional<std::string> seenSeqs(const std::string& self, nlohmann::json& seen);
  // After `reset` in clock order: the ids of its reviews, and the progress keys ("[\"p\", …]").
  std::optional<std::string> after(const SyncEvent& reset, std::vector<std::string>& reviewIds,
                                   std::vector<std::string>& progressKeys);

  std::optional<std::string> fileMarks(std::map<std::string, FileMark>& marks);
  std::optional<std::string> setFileMark(const std::string& name, const FileMark& mark);
  std::optional<std::string> forgetFilesOf(const std::string& device);

  // A problem found in a device's files ("damaged"), and the time of its latest event.
  std::optional<std::string> noteDevice(const std::string& device, const std::optional<std::string>& problem,
                                        std::optional<std::int64_t> lastClockMs);
  // [{id, name, lastEvent, problem}] of every device but `self`.
  std::optional<std::string> devices(const std::string& self, nlohmann::json& devices);

  std::optional<std::string> addPending(const std::string& key);
  std::optional<std::string> pendingKeys(std::vector<std::string>& keys);
  std::optional<std::string> removePending(const std::vector<std::string>& keys);

  // Recordings other devices' cards name that are not in the data folder yet (the sync engine may
  // carry a file after the line that names it): (name, the device that named it).
  std::optional<std::string> wantMedia(const std::string& name, const std::string& device);
  std::optional<std::string> wantedMedia(std::vector<std::pair<std::string, std::string>>& wanted);
  std::optional<std::string> mediaTaken(const std::string& name);

 private:
  explicit EventStore(history::Connection db) : db_(std::move(db)) {}
  history::Statement prepare(const char* sql, std::string& error);
  // A statement kept for the store's life (those run once per event), reset for its next use.
  sqlite3_stmt* cached(const char* sql, std::string& error);
  std::optional<std::string> failure(const char* what);

  history::Connection db_;
  std::map<const char*, history::Statement> statements_;
};

}  // namespace lexivo::sync
