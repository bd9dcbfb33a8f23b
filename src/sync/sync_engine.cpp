#include "sync/sync_engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "commands/file_lock.h"
#include "commands/os_error.h"
#include "history/backups.h"
#include "sync/sync_folder.h"
#include "sync/synced_media.h"

namespace lexivo::sync {

namespace fs = std::filesystem;
using nlohmann::json;

// An event this device is about to write.
struct Outgoing {
  std::string type;
  std::string key;
  json body;
  std::optional<ClockTime> clock;     // kept by an event written again under a new id
  std::optional<std::int64_t> logId;  // the review log row the event is
};

struct SyncEngine::Session {
  SyncSettings settings;
  fs::path root;
  OwnState own;
  std::optional<std::string> problem;
};

namespace {

// Read from one file in one merge at most; the rest waits for the next.
constexpr std::uint64_t kReadBudget = 64u << 20;
// Review log rows turned into events per step.
constexpr int kLogBatch = 5000;

// The lock of the data folder's sync records, the folder made first when there is none yet.
class SyncLock {
 public:
  explicit SyncLock(const fs::path& dataDir) : made_(makeFolder(dataDir)), lock_(dataDir, "sync") {}
  std::optional<std::string> failure() const {
    if (!lock_.error()) return std::nullopt;
    return "sync: " + commands::osErrorText(lock_.error());
  }

 private:
  static bool makeFolder(const fs::path& dataDir) {
    std::error_code ignored;
    return fs::create_directories(dataDir, ignored);
  }
  bool made_;
  commands::FileLock lock_;
};

std::int64_t wallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string progressKey(const std::string& mode, const std::string& word) {
  return json::array({"p", mode, word}).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string fileIdentity(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return {};
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// A review log row as the body of its review event. An adaptive review carries what it was scored
// with (the desired retention and the mode's fitted parameters, when it has some), so that every
// device replays it as the answering one scored it.
json reviewBody(const json& row, const json& scoring) {
  json body = json::object();
  for (const char* field : {"word", "deck", "mode", "session", "at", "correct", "levelBefore", "dueBefore",
                            "levelAfter", "dueAfter", "memory", "tookMs", "utcOffsetMin"}) {
    if (row.contains(field)) body[field] = row[field];
  }
  if (!row.value("memory", json()).is_object() || !scoring.is_object()) return body;
  if (const auto retention = scoring.value("retention", json()); retention.is_number()) body["retention"] = retention;
  const auto parameters = scoring.value("parameters", json());
  if (parameters.is_object()) {
    if (const auto own = parameters.value(row.value("mode", ""), json()); own.is_array()) body["parameters"] = own;
  }
  return body;
}

// The recording an own card's event names, if it names one.
std::optional<std::string> recordingOf(const std::string& type, const json& body) {
  if (type != "card" || body.value("field", json()) != "audio") return std::nullopt;
  const auto value = body.find("value");
  if (value == body.end() || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Sync was never turned on here: nothing is read, locked or made (a data folder that is only looked
// at stays without files).
bool neverTurnedOn(const fs::path& dataDir) {
  std::error_code error;
  return !fs::exists(dataDir / kSyncSettingsFile, error) && !error;
}

}  // namespace

SyncEngine::SyncEngine(fs::path dataDir, std::function<std::int64_t()> nowMs)
    : dataDir_(std::move(dataDir)), nowMs_(nowMs ? std::move(nowMs) : std::function<std::int64_t()>(wallClockMs)) {}

std::optional<std::string> SyncEngine::openStores() {
  std::error_code ignored;
  fs::create_directories(dataDir_, ignored);
  std::string error;
  if (!store_) {
    store_ = EventStore::open(dataDir_ / kEventStoreFile, error);
    if (!store_) return error;
  }
  // A restore or an import puts another log file in place: this connection must follow it.
  const fs::path logFile = dataDir_ / history::kReviewLogFile;
  const std::string identity = fileIdentity(logFile);
  if (!log_ || identity.empty() || identity != logIdentity_) {
    log_.reset();
    std::optional<std::string> kept;
    log_ = history::ReviewLog::open(logFile, error, kept);
    if (!log_) return "sync: " + error;
    logIdentity_ = fileIdentity(logFile);
  }
  return std::nullopt;
}

std::optional<std::string> SyncEngine::begin(Session& session) {
  if (auto failure = loadSyncSettings(dataDir_, session.settings)) return failure;
  if (!session.settings.enabled) return std::nullopt;
  session.root = *session.settings.folder;
  std::error_code error;
  if (!fs::is_directory(session.root, error)) {
    session.problem = "missing";
    return std::nullopt;
  }
  if (::access(session.root.c_str(), W_OK) != 0) {
    session.problem = "unwritable";
    return std::nullopt;
  }
  if (auto failure = openStores()) return failure;
  if (auto failure = store_->readState(session.own)) return failure;
  if (session.own.device != session.settings.deviceId) {
    // Another identity than the records': its own writing starts afresh.
    OwnState fresh;
    fresh.device = session.settings.deviceId;
    fresh.clock = session.own.clock;
    fresh.sentLogId = session.own.sentLogId;
    fresh.appliedReset = session.own.appliedReset;
    fresh.lastMerge = session.own.lastMerge;
    session.own = fresh;
  }
  if (auto failure = markLogged(session)) return failure;
  return checkOwnFile(session);
}

// The review log names the event each of this device's reviews became (a kill may have come between
// writing the event and naming it).
std::optional<std::string> SyncEngine::markLogged(Session& session) {
  std::vector<std::pair<std::int64_t, std::int64_t>> rows;
  if (auto failure = store_->loggedAfter(session.own.device, session.own.markedSeq, rows)) return failure;
  if (rows.empty()) return std::nullopt;
  if (auto failure = log_->transaction([&]() -> std::optional<std::string> {
        for (const auto& [seq, logId] : rows) {
          if (auto problem = log_->markSent(logId, session.own.device + "-" + std::to_string(seq))) return problem;
        }
        return std::nullopt;
      }))
    return failure;
  session.own.markedSeq = rows.back().first;
  return store_->transaction([&] { return store_->writeState(session.own); });
}

// The file this device writes holds exactly the lines its records say. Lines missing at its end (a
// kill, or a power cut, between the record and the write) are written again, after cutting off a half
// line; anything else in it (more lines, other lines, files of this id it never wrote) was written by
// another device that has this one's id: a copy of this data folder. This device then takes a new id.
std::optional<std::string> SyncEngine::checkOwnFile(Session& session) {
  OwnState& own = session.own;
  bool foreign = false;
  for (const auto& found : listEventFiles(session.root)) {
    if (found.device == own.device && (found.number > own.file || (own.seq == 0 && found.size > 0))) foreign = true;
  }
  const fs::path file = eventFile(session.root, own.device, own.file);
  struct stat info {};
  const std::uint64_t size = ::stat(file.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  if (!foreign && size == own.fileSize && size > 0) {
    const auto tail = readRange(file, size - own.lastLength, own.lastLength);
    foreign = !tail || tail->size() != own.lastLength || tail->back() != '\n' || tail->size() < 43 ||
              lineChecksum(std::string_view(*tail).substr(0, tail->size() - 1)) != own.lastSum;
  } else if (!foreign && size > own.fileSize) {
    foreign = true;
  } else if (!foreign && size < own.fileSize) {
    std::vector<EventStore::StoredLine> lines;
    if (auto failure = store_->linesOf(own.device, own.file, lines)) return failure;
    std::string expected;
    for (const auto& line : lines) expected += line.line + '\n';
    const auto actual = readRange(file, 0, size);
    if (actual && expected.size() == own.fileSize && expected.starts_with(*actual)) {
      const std::size_t whole = actual->rfind('\n') == std::string::npos ? 0 : actual->rfind('\n') + 1;
      if (auto code = truncateFile(file, whole); code && *code != ENOENT)
        return "sync: write: " + commands::osErrorText(*code);
      if (auto code = appendText(file, std::string_view(expected).substr(whole)))
        return "sync: write: " + commands::osErrorText(*code);
      return std::nullopt;
    }
    foreign = true;
  }
  if (!foreign) return std::nullopt;
  return takeNewIdentity(session);
}

// What this device wrote under its old id and the folder does not hold (the other copy's file won) is
// written again under a new id, with the clock it had; what the folder holds under the old id is read
// from then on as another device's.
std::optional<std::string> SyncEngine::takeNewIdentity(Session& session) {
  const std::string oldId = session.own.device;
  std::set<std::string> inFolder;
  for (const auto& found : listEventFiles(session.root)) {
    if (found.device != oldId) continue;
    for (std::uint64_t offset = 0;;) {
      auto read = readWholeLines(eventFile(session.root, oldId, found.number), offset, kReadBudget);
      for (const auto& line : read.lines) {
        SyncEvent event;
        if (!decodeEventLine(line, event)) inFolder.insert(std::string(lineChecksum(line)));
      }
      if (read.error || read.lines.empty() || read.end == offset) break;
      offset = read.end;
    }
  }
  std::vector<EventStore::StoredLine> lines;
  if (auto failure = store_->linesOf(oldId, std::nullopt, lines)) return failure;
  std::vector<Outgoing> again;
  std::vector<std::string> lost;
  std::map<std::string, std::string> renamed;
  const std::string newId = newDeviceId();
  for (const auto& line : lines) {
    SyncEvent event;
    if (inFolder.contains(std::string(lineChecksum(line.line))) || decodeEventLine(line.line, event)) continue;
    lost.push_back(event.id());
    renamed[event.id()] = newId + "-" + std::to_string(again.size() + 1);
    if (event.type == "undo" && event.body.value("review", json()).is_string() &&
        renamed.contains(event.body["review"].get<std::string>()))
      event.body["review"] = renamed[event.body["review"].get<std::string>()];
    again.push_back({event.type, event.key, event.body, event.clock, line.logId});
  }
  if (auto failure = store_->transaction([&]() -> std::optional<std::string> {
        for (const auto& id : lost) {
          if (auto problem = store_->remove(id)) return problem;
        }
        return store_->forgetFilesOf(oldId);
      }))
    return failure;
  session.settings.deviceId = newId;
  if (auto failure = saveSyncSettings(dataDir_, session.settings)) return failure;
  OwnState fresh;
  fresh.device = newId;
  fresh.clock = session.own.clock;
  fresh.sentLogId = session.own.sentLogId;
  fresh.appliedReset = session.own.appliedReset;
  fresh.lastMerge = session.own.lastMerge;
  session.own = fresh;
  again.push_back({"device", json::array({"n", newId}).dump(), {{"name", session.settings.deviceName}}, {}, {}});
  if (auto failure = writeEvents(session, again)) return failure;
  return markLogged(session);
}

// Writes `events` in order: each is recorded (one transaction per file, synced) before its line is
// appended to this device's current file, so the folder never holds a line the records lack.
std::optional<std::string> SyncEngine::writeEvents(Session& session, std::vector<Outgoing>& events) {
  OwnState& own = session.own;
  json seen;
  std::size_t next = 0;
  while (next < events.size()) {
    std::string text;
    const OwnState before = own;
    auto failure = store_->transaction([&]() -> std::optional<std::string> {
      for (; next < events.size(); ++next) {
        Outgoing& out = events[next];
        SyncEvent event;
        event.dev = own.device;
        event.seq = own.seq + 1;
        event.clock = out.clock ? *out.clock : clockTick(own.clock, nowMs_());
        event.type = out.type;
        event.key = out.key;
        event.body = out.body;
        if (event.type == "baseline") {
          if (seen.is_null()) {
            if (auto problem = store_->seenSeqs(own.device, seen)) return problem;
          }
          event.body["seen"] = seen;
        }
        const std::string line = encodeEventLine(event);
        if (own.fileSize > 0 && own.fileSize + line.size() + 1 > kEventFileSize) {
          if (!text.empty()) break;
          own.file += 1;
          own.fileSize = 0;
        }
        bool changed = false;
        if (auto problem = store_->add(event, line, own.file, out.logId, changed)) return problem;
        if (auto problem = store_->addPending(event.key)) return problem;
        own.seq = event.seq;
        if (event.clock > own.clock) own.clock = event.clock;
        own.fileSize += line.size() + 1;
        own.lastSum = std::string(lineChecksum(line));
        own.lastLength = line.size() + 1;
        if (out.logId && *out.logId > own.sentLogId) own.sentLogId = *out.logId;
        // A reset written again under a new id changes nothing here: it did its work when it was new.
        if (event.type == "reset" && !out.clock) {
          own.appliedReset = event.id();
          own.sentLogId = 0;
          own.forgetPending = true;
        }
        text += line;
        text += '\n';
      }
      return store_->writeState(own);
    });
    if (failure) {
      own = before;
      return failure;
    }
    if (auto code = appendText(eventFile(session.root, own.device, own.file), text)) {
      session.problem = "unwritable";
      return "sync: write: " + commands::osErrorText(*code);
    }
  }
  return std::nullopt;
}

// The review log's rows that are no event yet become review events, and changed undo states undo events.
std::optional<std::string> SyncEngine::sendLog(Session& session, const json& scoring) {
  OwnState& own = session.own;
  if (own.forgetPending) {
    if (auto failure = log_->forgetEvents()) return failure;
    own.forgetPending = false;
    if (auto failure = store_->transaction([&] { return store_->writeState(own); })) return failure;
  }
  for (;;) {
    json rows;
    if (auto failure = log_->unsentReviews(own.sentLogId, kLogBatch, rows)) return failure;
    if (rows.empty()) break;
    std::vector<Outgoing> events;
    for (const auto& row : rows) {
      events.push_back({"review",
                        progressKey(row.value("mode", ""), row.value("word", "")),
                        reviewBody(row, scoring),
                        {},
                        row["id"].get<std::int64_t>()});
    }
    if (auto failure = writeEvents(session, events)) return failure;
    if (auto failure = markLogged(session)) return failure;
  }
  json undos;
  if (auto failure = log_->untoldUndos(undos)) return failure;
  if (undos.empty()) return std::nullopt;
  std::vector<Outgoing> events;
  for (const auto& row : undos) {
    events.push_back(
        {"undo",
         progressKey(row["mode"], row["word"]),
         {{"review", row["event"]}, {"word", row["word"]}, {"mode", row["mode"]}, {"undone", row["undone"]}},
         {},
         {}});
  }
  if (auto failure = writeEvents(session, events)) return failure;
  return log_->transaction([&]() -> std::optional<std::string> {
    for (const auto& row : undos) {
      if (auto problem = log_->markUndoTold(row["id"].get<std::int64_t>(), row["undone"].get<bool>())) return problem;
    }
    return std::nullopt;
  });
}

void SyncEngine::describe(const SyncSettings& settings, const std::optional<std::string>& problem, json& out) {
  out = {{"enabled", settings.enabled},
         {"folder", settings.folder ? json(settings.folder->string()) : json(nullptr)},
         {"deviceId", settings.deviceId},
         {"deviceName", settings.deviceName},
         {"problem", problem ? json(*problem) : json(nullptr)},
         {"devices", json::array()},
         {"lastMerge", nullptr}};
  if (!store_) return;
  OwnState own;
  json devices;
  if (!store_->readState(own) && own.lastMerge > 0) out["lastMerge"] = own.lastMerge;
  if (!store_->devices(settings.deviceId, devices)) out["devices"] = std::move(devices);
}

std::optional<std::string> SyncEngine::state(json& out) {
  std::lock_guard guard(mutex_);
  if (neverTurnedOn(dataDir_)) {
    out = {{"enabled", false},   {"folder", nullptr},        {"deviceId", nullptr}, {"deviceName", nullptr},
           {"problem", nullptr}, {"devices", json::array()}, {"lastMerge", nullptr}};
    return std::nullopt;
  }
  SyncLock lock(dataDir_);
  if (auto failure = lock.failure()) return failure;
  Session session;
  if (auto failure = loadSyncSettings(dataDir_, session.settings)) return failure;
  if (session.settings.enabled) {
    std::error_code error;
    if (!fs::is_directory(*session.settings.folder, error))
      session.problem = "missing";
    else if (::access(session.settings.folder->c_str(), W_OK) != 0)
      session.problem = "unwritable";
    else if (auto failure = openStores())
      return failure;
  }
  describe(session.settings, session.problem, out);
  return std::nullopt;
}

std::optional<std::string> SyncEngine::configure(const json& changes, json& out) {
  std::lock_guard guard(mutex_);
  SyncLock lock(dataDir_);
  if (auto failure = lock.failure()) return failure;
  if (!changes.is_object()) return "sync: the changes must be an object";
  Session session;
  if (auto failure = loadSyncSettings(dataDir_, session.settings)) return failure;
  SyncSettings& settings = session.settings;
  const SyncSettings before = settings;
  if (changes.contains("deviceName")) {
    const auto& name = changes["deviceName"];
    if (!name.is_string() || name.get<std::string>().empty() || name.get<std::string>().size() > 4 * kLongestTitle)
      return "sync: a device name is a text of 1 to 200 characters";
    settings.deviceName = name.get<std::string>();
  }
  if (changes.contains("folder")) {
    const auto& folder = changes["folder"];
    std::error_code error;
    if (!folder.is_string() || !fs::path(folder.get<std::string>()).is_absolute() ||
        !fs::is_directory(folder.get<std::string>(), error))
      return "sync: the folder does not exist";
    settings.folder = fs::path(folder.get<std::string>());
  }
  if (changes.contains("enabled")) {
    if (!changes["enabled"].is_boolean()) return "sync: `enabled` must be true or false";
    settings.enabled = changes["enabled"].get<bool>() && settings.folder.has_value();
  }
  const bool movedFolder = before.folder != settings.folder && before.folder.has_value();
  if (movedFolder) settings.deviceId = newDeviceId();  // a new folder is a new start, its files numbered afresh
  const bool turnedOn = settings.enabled && (!before.enabled || movedFolder);
  if (auto failure = saveSyncSettings(dataDir_, settings)) return failure;
  bool baselinesWanted = false;
  if (settings.enabled) {
    if (auto failure = begin(session)) return failure;
    if (!session.problem) {
      if (turnedOn) {
        // The log's rows so far are history from before sync: baselines carry what they did to progress.
        std::int64_t last = 0;
        if (auto failure = log_->lastId(last)) return failure;
        session.own.sentLogId = last;
        if (movedFolder) {
          std::map<std::string, FileMark> marks;
          if (auto failure = store_->fileMarks(marks)) return failure;
          if (auto failure = store_->transaction([&]() -> std::optional<std::string> {
                for (const auto& [name, mark] : marks) {
                  if (auto problem = store_->forgetFilesOf(name.substr(0, name.find('/')))) return problem;
                }
                return store_->writeState(session.own);
              }))
            return failure;
        }
        baselinesWanted = true;
      }
      if (turnedOn || before.deviceName != settings.deviceName) {
        std::vector<Outgoing> named = {
            {"device", json::array({"n", settings.deviceId}).dump(), {{"name", settings.deviceName}}, {}, {}}};
        if (auto failure = writeEvents(session, named)) return failure;
      } else if (auto failure = store_->transaction([&] { return store_->writeState(session.own); })) {
        return failure;
      }
    }
  }
  describe(settings, session.problem, out);
  out["baselinesWanted"] = baselinesWanted;
  return std::nullopt;
}

std::optional<std::string> SyncEngine::append(const json& request, json& answer) {
  std::lock_guard guard(mutex_);
  answer = {{"appended", 0}, {"enabled", false}, {"problem", nullptr}};
  // The page's events are checked whole before anything is written: one this program would refuse to
  // read from another device is not written either.
  std::vector<Outgoing> resets, others;
  const json events = request.is_object() ? request.value("events", json::array()) : json::array();
  if (!events.is_array()) return "sync: `events` must be a list";
  for (const auto& event : events) {
    if (!event.is_object() || !event.value("type", json()).is_string() || !event.value("key", json()).is_string() ||
        !event.value("body", json()).is_object())
      return "sync: an event needs a type, a key and a body";
    const std::string type = event["type"];
    if (type == "review" || type == "undo") return "sync: reviews and undos come from the review log";
    SyncEvent probe{"0000000000000000", 1, {}, type, event["key"].get<std::string>(), event["body"]};
    if (type == "baseline") probe.body["seen"] = json::object();
    SyncEvent decoded;
    if (auto problem = decodeEventLine(encodeEventLine(probe), decoded)) return "sync: an event is " + *problem;
    (type == "reset" ? resets : others).push_back({type, event["key"], event["body"], {}, {}});
  }
  if (neverTurnedOn(dataDir_)) return std::nullopt;
  SyncLock lock(dataDir_);
  if (auto failure = lock.failure()) return failure;
  Session session;
  if (auto failure = begin(session)) return failure;
  answer["enabled"] = session.settings.enabled;
  if (!session.settings.enabled || session.problem) {
    answer["problem"] = session.problem ? json(*session.problem) : json(nullptr);
    return std::nullopt;
  }
  // A card's recording is in the folder before the line that names it.
  for (const auto& event : others) {
    const auto recording = recordingOf(event.type, event.body);
    if (recording && publishMedia(dataDir_, session.root, *recording)) session.problem = "unwritable";
  }
  const std::int64_t seqBefore = session.own.seq;
  if (auto failure = writeEvents(session, resets)) return failure;
  if (auto failure = sendLog(session, request)) return failure;
  if (auto failure = writeEvents(session, others)) return failure;
  answer["appended"] = session.own.seq - seqBefore;
  return std::nullopt;
}

// The recordings other devices' cards name, from the folder into the data folder: one not there yet is
// asked for again at the next merge; one that is not what its name says marks its device's file damaged.
std::optional<std::string> SyncEngine::takeWantedMedia(Session& session) {
  std::vector<std::pair<std::string, std::string>> wanted;
  if (auto failure = store_->wantedMedia(wanted)) return failure;
  for (const auto& [name, device] : wanted) {
    // Not there yet, or not writable here: asked for again next time.
    const auto problem = takeMedia(session.root, dataDir_, name);
    if (problem && *problem != "damaged") continue;
    if (auto failure = store_->transaction(
            [&]() -> std::optional<std::string> {
              if (problem) {
                if (auto failed = store_->noteDevice(device, "damaged", std::nullopt)) return failed;
              }
              return store_->mediaTaken(name);
            },
            EventStore::Durability::relaxed))
      return failure;
  }
  return std::nullopt;
}

std::optional<std::string> SyncEngine::readOthers(Session& session, json& answer) {
  OwnState& own = session.own;
  std::map<std::string, FileMark> marks;
  if (auto failure = store_->fileMarks(marks)) return failure;
  const auto files = listEventFiles(session.root);
  // The reviews this merge read, in the order read.
  struct NewReview {
    std::string id;
    ClockTime clock;
    std::string dev;
    std::int64_t seq;
    json body;
  };
  std::vector<NewReview> newReviews;
  std::set<std::string> undoTargets;
  std::unordered_set<std::string> pendingKeys;
  const std::int64_t now = nowMs_();
  auto failure = store_->transaction(
      [&]() -> std::optional<std::string> {
        for (const auto& found : files) {
          if (found.device == own.device) continue;
          FileMark mark = marks.contains(found.name) ? marks[found.name] : FileMark{};
          if (found.size == mark.size && mark.offset <= found.size) continue;
          // A file shorter than what was read of it was replaced: read again, repeats do no harm.
          if (found.size < mark.offset) mark.offset = 0;
          const auto read =
              readWholeLines(eventFile(session.root, found.device, found.number), mark.offset, kReadBudget);
          if (read.error) continue;
          std::optional<std::string> problem;
          std::optional<std::int64_t> lastClock;
          for (const auto& line : read.lines) {
            SyncEvent event;
            if (decodeEventLine(line, event) || event.dev != found.device) {
              problem = "damaged";
              continue;
            }
            bool changed = false;
            if (auto failed = store_->add(event, line, std::nullopt, std::nullopt, changed)) return failed;
            own.clock = clockSeen(own.clock, event.clock, now);
            if (!lastClock || event.clock.ms > *lastClock) lastClock = event.clock.ms;
            if (!changed) continue;
            if (pendingKeys.insert(event.key).second) {
              if (auto failed = store_->addPending(event.key)) return failed;
            }
            if (event.type == "undo" && event.body.value("review", json()).is_string())
              undoTargets.insert(event.body["review"].get<std::string>());
            if (const auto recording = recordingOf(event.type, event.body)) {
              if (auto failed = store_->wantMedia(*recording, event.dev)) return failed;
            }
            if (event.type == "review")
              newReviews.push_back({event.id(), event.clock, std::move(event.dev), event.seq, std::move(event.body)});
          }
          if (read.overlong) problem = "damaged";
          const bool more = read.end - mark.offset >= kReadBudget;
          if (auto failed = store_->setFileMark(found.name, {read.end, more ? read.end : found.size})) return failed;
          if (auto failed = store_->noteDevice(found.device, problem, lastClock)) return failed;
        }
        return store_->writeState(own);
      },
      EventStore::Durability::relaxed);
  if (failure) return failure;
  if (auto failed = takeWantedMedia(session)) return failed;

  std::optional<SyncEvent> reset;
  if (auto failed = store_->newestReset(reset)) return failed;
  const bool resetIsNew = reset && reset->id() != own.appliedReset;
  answer["reset"] = nullptr;
  answer["resetIsNew"] = resetIsNew;
  answer["backup"] = nullptr;
  if (reset) {
    answer["reset"] = {{"id", reset->id()},  {"dev", reset->dev},
                       {"seq", reset->seq},  {"clock", {reset->clock.ms, reset->clock.counter}},
                       {"type", "reset"},    {"key", reset->key},
                       {"body", reset->body}};
  }
  if (resetIsNew) {
    // Another device reset everything: this one keeps a backup first, then its log keeps only what
    // came after, and every word named since waits for its replay.
    history::BackupSet made;
    if (auto failed = history::makeBackup(dataDir_, "reset", log_.get(), static_cast<std::time_t>(now / 1000), made))
      return failed;
    answer["backup"] = made.name;
    std::vector<std::string> reviewIds, keys;
    if (auto failed = store_->after(*reset, reviewIds, keys)) return failed;
    if (auto failed = log_->transaction([&] { return log_->keepOnlyEvents(reviewIds); })) return failed;
    if (auto failed = store_->transaction([&]() -> std::optional<std::string> {
          for (const auto& key : keys) {
            if (auto problem = store_->addPending(key)) return problem;
          }
          return std::nullopt;
        }))
      return failed;
  }

  // Other devices' reviews join the log (not those before the newest reset), undone as their latest
  // undo event says, wherever that came from.
  std::vector<history::ReviewLog::SyncedReview> reviews;
  reviews.reserve(newReviews.size());
  json arrived = json::array();
  // One read of the records for all of them, not one each.
  if (auto failed = store_->transaction(
          [&]() -> std::optional<std::string> {
            std::unordered_set<std::string> named;
            if (!newReviews.empty()) {
              if (auto problem = store_->undoTargets(named)) return problem;
            }
            for (auto& review : newReviews) {
              if (reset &&
                  std::tie(review.clock, review.dev, review.seq) < std::tie(reset->clock, reset->dev, reset->seq))
                continue;
              std::optional<bool> undone;
              if (named.contains(review.id)) {
                if (auto problem = store_->latestUndo(review.id, undone)) return problem;
              }
              const auto at = review.body.find("at");
              if (!undone.value_or(false) && at != review.body.end() && at->is_number()) arrived.push_back(*at);
              reviews.push_back({&review.body, std::move(review.id), undone.value_or(false)});
            }
            return std::nullopt;
          },
          EventStore::Durability::relaxed))
    return failed;
  if (auto failed = log_->transaction([&]() -> std::optional<std::string> {
        int added = 0;
        if (auto problem = log_->insertSynced(reviews, added)) return problem;
        for (const auto& target : undoTargets) {
          std::optional<bool> undone;
          if (auto problem = store_->latestUndo(target, undone)) return problem;
          if (!undone) continue;
          if (auto problem = log_->setUndoneOfEvent(target, *undone)) return problem;
        }
        return std::nullopt;
      }))
    return failed;
  answer["arrived"] = std::move(arrived);
  return std::nullopt;
}

std::optional<std::string> SyncEngine::merge(const json& request, json& answer) {
  std::lock_guard guard(mutex_);
  answer = {{"enabled", false},    {"problem", nullptr},       {"groups", "{}"},   {"reset", nullptr},
            {"resetIsNew", false}, {"arrived", json::array()}, {"backup", nullptr}};
  if (neverTurnedOn(dataDir_)) return std::nullopt;
  SyncLock lock(dataDir_);
  if (auto failure = lock.failure()) return failure;
  Session session;
  if (auto failure = begin(session)) return failure;
  answer["enabled"] = session.settings.enabled;
  if (!session.settings.enabled || session.problem) {
    answer["problem"] = session.problem ? json(*session.problem) : json(nullptr);
    return std::nullopt;
  }
  if (auto failure = sendLog(session, request)) return failure;
  if (auto failure = readOthers(session, answer)) return failure;
  std::vector<std::string> keys;
  if (auto failure = store_->pendingKeys(keys)) return failure;
  // The groups go to the page as one JSON text made of the stored lines as they are: neither parsed
  // here nor handed over value by value, which for thousands of events costs more than the merge.
  std::string groups = "{";
  if (auto failure = store_->transaction(
          [&]() -> std::optional<std::string> {
            for (const auto& key : keys) {
              if (groups.size() > 1) groups += ',';
              groups += json(key).dump(-1, ' ', false, json::error_handler_t::replace);
              groups += ':';
              if (auto problem = store_->eventsOfKey(key, groups)) return problem;
            }
            return std::nullopt;
          },
          EventStore::Durability::relaxed))
    return failure;
  groups += '}';
  answer["groups"] = std::move(groups);
  session.own.lastMerge = nowMs_();
  if (auto failure =
          store_->transaction([&] { return store_->writeState(session.own); }, EventStore::Durability::relaxed))
    return failure;
  json devices;
  if (auto failure = store_->devices(session.own.device, devices)) return failure;
  answer["devices"] = std::move(devices);
  answer["lastMerge"] = session.own.lastMerge;
  return std::nullopt;
}

std::optional<std::string> SyncEngine::mergeDone(const json& done) {
  std::lock_guard guard(mutex_);
  SyncLock lock(dataDir_);
  if (auto failure = lock.failure()) return failure;
  if (!done.is_object() || !done.value("keys", json()).is_array()) return "sync: `keys` must be a list";
  std::vector<std::string> keys;
  for (const auto& key : done["keys"]) {
    if (key.is_string()) keys.push_back(key.get<std::string>());
  }
  if (auto failure = openStores()) return failure;
  return store_->transaction([&]() -> std::optional<std::string> {
    if (auto problem = store_->removePending(keys)) return problem;
    const json reset = done.value("reset", json());
    if (!reset.is_string()) return std::nullopt;
    OwnState own;
    if (auto problem = store_->readState(own)) return problem;
    own.appliedReset = reset.get<std::string>();
    return store_->writeState(own);
  });
}

}  // namespace lexivo::sync
