/*
 * Keeps sync events and this device's own bookkeeping in SQLite. Each event row holds its line,
 * checksum and clock order. ref is filled for undo events naming a review, file for a line in this
 * device's own files, and log_id for events tied to a local log entry. Other tables hold read
 * marks for device files, known devices, the own state as one JSON row, pending keys and media
 * wanted from other devices. Methods return an error text or nothing. transaction() wraps a
 * caller's work in BEGIN IMMEDIATE and commits or rolls back. Frequently run statements are
 * prepared once by cached(); the rest are prepared per call.
 */
#include "sync/event_store.h"

namespace lexivo::sync {

namespace fs = std::filesystem;
using history::Statement;
using nlohmann::json;

namespace {

// Every statement is IF NOT EXISTS, so opening an existing store leaves its data and schema
// untouched. The id key is the event's "dev-seq".
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS events ("
    " id TEXT PRIMARY KEY, dev TEXT NOT NULL, seq INTEGER NOT NULL, clock_ms INTEGER NOT NULL,"
    " clock_n INTEGER NOT NULL, type TEXT NOT NULL, key TEXT NOT NULL, ref TEXT, sum TEXT NOT NULL,"
    " line TEXT NOT NULL, file INTEGER, log_id INTEGER);"
    "CREATE INDEX IF NOT EXISTS events_by_key ON events (key, clock_ms, clock_n, dev, seq);"
    "CREATE INDEX IF NOT EXISTS events_by_device ON events (dev, seq);"
    "CREATE INDEX IF NOT EXISTS events_by_ref ON events (ref) WHERE ref IS NOT NULL;"
    // Every start of a merge or an append looks for this device's reviews not yet named in the log:
    // without it that look walked all of the device's events, its thousands of baselines among them.
    "CREATE INDEX IF NOT EXISTS events_logged ON events (dev, seq) WHERE log_id IS NOT NULL;"
    // A device's newest name, found without walking every event the device wrote.
    "CREATE INDEX IF NOT EXISTS events_device_names ON events (dev, clock_ms, clock_n, seq) WHERE type = 'device';"
    "CREATE INDEX IF NOT EXISTS events_resets ON events (clock_ms, clock_n, dev, seq) WHERE type = 'reset';"
    "CREATE TABLE IF NOT EXISTS files (name TEXT PRIMARY KEY, offset INTEGER NOT NULL, size INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS devices (dev TEXT PRIMARY KEY, problem TEXT, last_clock_ms INTEGER);"
    "CREATE TABLE IF NOT EXISTS state (name TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS pending (key TEXT PRIMARY KEY);"
    "CREATE TABLE IF NOT EXISTS wanted_media (name TEXT PRIMARY KEY, dev TEXT NOT NULL);"
    "PRAGMA user_version=1;";

// Clock order as SQL: (clock_ms, clock_n, dev, seq) against an event's.
constexpr const char* kAfter = "(clock_ms, clock_n, dev, seq) > (?1, ?2, ?3, ?4)";

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive the call.
void bindText(sqlite3_stmt* s, int index, std::string_view text) {
  sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string columnText(sqlite3_stmt* s, int index) {
  const unsigned char* text = sqlite3_column_text(s, index);
  // A NULL column gives an empty string. The length comes from sqlite3_column_bytes, so embedded
  // NUL bytes survive.
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(sqlite3_column_bytes(s, index)))
              : std::string();
}

void bindOrder(sqlite3_stmt* s, const SyncEvent& event) {
  sqlite3_bind_int64(s, 1, event.clock.ms);
  sqlite3_bind_int64(s, 2, event.clock.counter);
  bindText(s, 3, event.dev);
  sqlite3_bind_int64(s, 4, event.seq);
}

// A stored line as an event object with its id. Lines were checked when they came in; the sum is left out.
json storedEventJson(const std::string& line) {
  // A line that does not parse gives a JSON null. The id is rebuilt as "dev-seq", matching
  // SyncEvent::id.
  json object = json::parse(line, nullptr, false);
  if (!object.is_object()) return nullptr;
  object.erase("sum");
  const std::string dev = object.value("dev", std::string());
  object["id"] = dev + "-" + std::to_string(object.value("seq", std::int64_t{0}));
  return object;
}

}  // namespace

std::unique_ptr<EventStore> EventStore::open(const fs::path& file, std::string& error) {
  sqlite3* raw = nullptr;
  // With NOMUTEX, SQLite does not lock the connection, so it must be used from one thread at a
  // time.
  const int code =
      sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // Wrapped before the result is checked, so the error message can be read from the handle and the
  // handle is owned either way.
  history::Connection db(raw);
  if (code != SQLITE_OK) {
    error = "sync: " + history::sqliteError(db.get());
    return nullptr;
  }
  // Waits up to 5 seconds for another connection's lock instead of failing at once.
  sqlite3_busy_timeout(db.get(), 5000);
  // Synced on commit: a line is written to the folder only after the record that it exists, so the
  // folder never holds a line this device does not know it wrote.
  const std::string setUp =
      std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; BEGIN IMMEDIATE;") + kSchema + "COMMIT;";
  if (sqlite3_exec(db.get(), setUp.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    error = "sync: " + history::sqliteError(db.get());
    return nullptr;
  }
  return std::unique_ptr<EventStore>(new EventStore(std::move(db)));
}

// On failure this returns an empty Statement with error set; callers test the Statement before
// use.
Statement EventStore::prepare(const char* sql, std::string& error) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK)
    error = "sync: " + history::sqliteError(db_.get());
  return Statement(raw);
}

// Keeps one persistent prepared statement per SQL text for the store's lifetime.
sqlite3_stmt* EventStore::cached(const char* sql, std::string& error) {
  auto found = statements_.find(sql);
  if (found == statements_.end()) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK) {
      error = "sync: " + history::sqliteError(db_.get());
      return nullptr;
    }
    found = statements_.emplace(sql, history::Statement(raw)).first;
  }
  // Every hand-out resets the statement and clears its bindings, so a previous caller's step state
  // or values never carry over.
  sqlite3_reset(found->second.get());
  sqlite3_clear_bindings(found->second.get());
  return found->second.get();
}

std::optional<std::string> EventStore::failure(const char* what) {
  return std::string("sync: ") + what + ": " + history::sqliteError(db_.get());
}

// Runs work inside BEGIN IMMEDIATE, which takes the write lock at the start. An error text from
// work, or a failed commit, rolls everything back and is returned.
std::optional<std::string> EventStore::transaction(const std::function<std::optional<std::string>()>& work,
                                                   Durability durability) {
  // The setting cannot change inside a transaction: it is set around it.
  const bool relaxed = durability == Durability::relaxed;
  // Relaxed transactions commit without a full sync. In WAL mode a power loss can lose such a
  // commit but does not corrupt the file.
  if (relaxed) sqlite3_exec(db_.get(), "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  std::optional<std::string> problem;
  if (sqlite3_exec(db_.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    problem = failure("begin");
  } else if ((problem = work())) {
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  } else if (sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    problem = failure("commit");
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // Restored on every path, so later transactions are fully synced again.
  if (relaxed) sqlite3_exec(db_.get(), "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  return problem;
}

// Reads the single "own" row. state is reset first, so a missing row, or a value that is not a
// JSON object, leaves defaults and no error; file then defaults to 1.
std::optional<std::string> EventStore::readState(OwnState& state) {
  std::string error;
  Statement select = prepare("SELECT value FROM state WHERE name = 'own'", error);
  if (!select) return error;
  state = OwnState{};
  const int code = sqlite3_step(select.get());
  if (code == SQLITE_DONE) return std::nullopt;
  if (code != SQLITE_ROW) return failure("read");
  const json value = json::parse(columnText(select.get(), 0), nullptr, false);
  if (!value.is_object()) return std::nullopt;
  state.device = value.value("device", std::string());
  state.seq = value.value("seq", std::int64_t{0});
  state.clock = {value.value("clockMs", std::int64_t{0}), value.value("clockCounter", std::int64_t{0})};
  state.file = value.value("file", std::int64_t{1});
  state.fileSize = value.value("fileSize", std::uint64_t{0});
  state.lastSum = value.value("lastSum", std::string());
  state.lastLength = value.value("lastLength", std::uint64_t{0});
  state.sentLogId = value.value("sentLogId", std::int64_t{0});
  state.markedSeq = value.value("markedSeq", std::int64_t{0});
  state.forgetPending = value.value("forgetPending", false);
  state.appliedReset = value.value("appliedReset", std::string());
  state.lastMerge = value.value("lastMerge", std::int64_t{0});
  return std::nullopt;
}

// Writes every field of the state as one JSON value under the same keys readState reads, replacing
// the previous row.
std::optional<std::string> EventStore::writeState(const OwnState& state) {
  const json value = {{"device", state.device},
                      {"seq", state.seq},
                      {"clockMs", state.clock.ms},
                      {"clockCounter", state.clock.counter},
                      {"file", state.file},
                      {"fileSize", state.fileSize},
                      {"lastSum", state.lastSum},
                      {"lastLength", state.lastLength},
                      {"sentLogId", state.sentLogId},
                      {"markedSeq", state.markedSeq},
                      {"forgetPending", state.forgetPending},
                      {"appliedReset", state.appliedReset},
                      {"lastMerge", state.lastMerge}};
  std::string error;
  Statement upsert = prepare("INSERT OR REPLACE INTO state (name, value) VALUES ('own', ?1)", error);
  if (!upsert) return error;
  bindText(upsert.get(), 1, value.dump());
  if (sqlite3_step(upsert.get()) != SQLITE_DONE) return failure("write");
  return std::nullopt;
}

// Inserts an event or settles a clash of ids. When the id is already stored, the row takes the
// incoming line only if its sum sorts lower. Devices that receive the same two lines in any order
// therefore keep the same one. file and log_id are never changed by a clash. changed is false when
// nothing was written, e.g. the same line came in again.
std::optional<std::string> EventStore::add(const SyncEvent& event, std::string_view line,
                                           std::optional<std::int64_t> ownFile, std::optional<std::int64_t> logId,
                                           bool& changed) {
  std::string error;
  sqlite3_stmt* s = cached(
      "INSERT INTO events (id, dev, seq, clock_ms, clock_n, type, key, ref, sum, line, file, log_id)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"
      " ON CONFLICT(id) DO UPDATE SET clock_ms = excluded.clock_ms, clock_n = excluded.clock_n, type = excluded.type,"
      " key = excluded.key, ref = excluded.ref, sum = excluded.sum, line = excluded.line"
      " WHERE excluded.sum < events.sum",
      error);
  if (!s) return error;
  bindText(s, 1, event.id());
  bindText(s, 2, event.dev);
  sqlite3_bind_int64(s, 3, event.seq);
  sqlite3_bind_int64(s, 4, event.clock.ms);
  sqlite3_bind_int64(s, 5, event.clock.counter);
  bindText(s, 6, event.type);
  bindText(s, 7, event.key);
  // ref is set only for undo events whose body names a review by a string. latestUndo and
  // undoTargets look events up by it.
  const auto review = event.body.find("review");
  if (event.type == "undo" && review != event.body.end() && review->is_string())
    bindText(s, 8, review->get_ref<const std::string&>());
  else
    sqlite3_bind_null(s, 8);
  bindText(s, 9, lineChecksum(line));
  bindText(s, 10, line);
  if (ownFile)
    sqlite3_bind_int64(s, 11, *ownFile);
  else
    sqlite3_bind_null(s, 11);
  if (logId)
    sqlite3_bind_int64(s, 12, *logId);
  else
    sqlite3_bind_null(s, 12);
  const int code = sqlite3_step(s);
  // Reset at once so the cached statement holds no step state after this call.
  sqlite3_reset(s);
  if (code != SQLITE_DONE) return failure("add");
  // Only read when the step succeeded, so it counts this statement's insert or update.
  changed = sqlite3_changes(db_.get()) > 0;
  return std::nullopt;
}

std::optional<std::string> EventStore::remove(const std::string& id) {
  std::string error;
  Statement statement = prepare("DELETE FROM events WHERE id = ?1", error);
  if (!statement) return error;
  bindText(statement.get(), 1, id);
  if (sqlite3_step(statement.get()) != SQLITE_DONE) return failure("remove");
  return std::nullopt;
}

// Appends, without clearing text, a JSON array of the key's raw stored lines (sums included) in
// clock order. No events give "[]".
std::optional<std::string> EventStore::eventsOfKey(const std::string& key, std::string& text) {
  std::string error;
  sqlite3_stmt* select = cached("SELECT line FROM events WHERE key = ?1 ORDER BY clock_ms, clock_n, dev, seq", error);
  if (!select) return error;
  bindText(select, 1, key);
  text += '[';
  bool first = true;
  int code;
  while ((code = sqlite3_step(select)) == SQLITE_ROW) {
    if (!first) text += ',';
    first = false;
    // The text is fetched before its byte count, the order SQLite needs for the count to describe
    // that text.
    text.append(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                static_cast<std::size_t>(sqlite3_column_bytes(select, 0)));
  }
  sqlite3_reset(select);
  text += ']';
  // Reset comes before the code check, so the cached statement is left clean even on a read error.
  if (code != SQLITE_DONE) return failure("read");
  return std::nullopt;
}

// The reset with the highest (clock_ms, clock_n, dev, seq). reset is left empty when none is
// stored.
std::optional<std::string> EventStore::newestReset(std::optional<SyncEvent>& reset) {
  std::string error;
  Statement select = prepare(
      "SELECT dev, seq, clock_ms, clock_n, key, line FROM events WHERE type = 'reset'"
      " ORDER BY clock_ms DESC, clock_n DESC, dev DESC, seq DESC LIMIT 1",
      error);
  if (!select) return error;
  reset.reset();
  const int code = sqlite3_step(select.get());
  if (code == SQLITE_DONE) return std::nullopt;
  if (code != SQLITE_ROW) return failure("read");
  sqlite3_stmt* s = select.get();
  SyncEvent event;
  event.dev = columnText(s, 0);
  event.seq = sqlite3_column_int64(s, 1);
  event.clock = {sqlite3_column_int64(s, 2), sqlite3_column_int64(s, 3)};
  event.type = "reset";
  event.key = columnText(s, 4);
  // What the reset says of itself (an import, a restore), as its writer put it.
  json stored = storedEventJson(columnText(s, 5));
  // If the stored line does not parse or has no object body, the event keeps an empty object body.
  if (stored.is_object() && stored.value("body", json()).is_object()) event.body = std::move(stored["body"]);
  reset = std::move(event);
  return std::nullopt;
}

// Looks at the newest undo aimed at review id. undone stays empty when there is none, or when its
// body has no boolean "undone".
std::optional<std::string> EventStore::latestUndo(const std::string& id, std::optional<bool>& undone) {
  std::string error;
  sqlite3_stmt* select = cached(
      "SELECT line FROM events WHERE ref = ?1 AND type = 'undo'"
      " ORDER BY clock_ms DESC, clock_n DESC, dev DESC, seq DESC LIMIT 1",
      error);
  if (!select) return error;
  bindText(select, 1, id);
  undone.reset();
  const int code = sqlite3_step(select);
  if (code == SQLITE_DONE) return std::nullopt;
  if (code != SQLITE_ROW) return failure("read");
  const json event = storedEventJson(columnText(select, 0));
  sqlite3_reset(select);
  if (event.is_object() && event["body"].is_object() && event["body"].value("undone", json()).is_boolean())
    undone = event["body"]["undone"].get<bool>();
  return std::nullopt;
}

// Replaces reviews with every review id that some undo event names, each once.
std::optional<std::string> EventStore::undoTargets(std::unordered_set<std::string>& reviews) {
  std::string error;
  Statement select = prepare("SELECT DISTINCT ref FROM events WHERE ref IS NOT NULL AND type = 'undo'", error);
  if (!select) return error;
  reviews.clear();
  int code;
  while ((code = sqlite3_step(select.get())) == SQLITE_ROW) reviews.insert(columnText(select.get(), 0));
  if (code != SQLITE_DONE) return failure("read");
  return std::nullopt;
}

// Lines in seq order: from one of the device's files when file is given, else every line the
// device wrote.
std::optional<std::string> EventStore::linesOf(const std::string& device, std::optional<std::int64_t> file,
                                               std::vector<StoredLine>& lines) {
  std::string error;
  Statement select = prepare(file ? "SELECT seq, line, log_id FROM events WHERE dev = ?1 AND file = ?2 ORDER BY seq"
                                  : "SELECT seq, line, log_id FROM events WHERE dev = ?1 ORDER BY seq",
                             error);
  if (!select) return error;
  bindText(select.get(), 1, device);
  if (file) sqlite3_bind_int64(select.get(), 2, *file);
  lines.clear();
  int code;
  while ((code = sqlite3_step(select.get())) == SQLITE_ROW) {
    sqlite3_stmt* s = select.get();
    lines.push_back({sqlite3_column_int64(s, 0), columnText(s, 1),
                     sqlite3_column_type(s, 2) == SQLITE_NULL
                         ? std::nullopt
                         : std::optional<std::int64_t>(sqlite3_column_int64(s, 2))});
  }
  if (code != SQLITE_DONE) return failure("read");
  return std::nullopt;
}

// Pairs of seq and log_id for the device's logged events after seq. The events_logged partial
// index serves this query.
std::optional<std::string> EventStore::loggedAfter(const std::string& device, std::int64_t seq,
                                                   std::vector<std::pair<std::int64_t, std::int64_t>>& rows) {
  std::string error;
  Statement select =
      prepare("SELECT seq, log_id FROM events WHERE dev = ?1 AND seq > ?2 AND log_id IS NOT NULL ORDER BY seq", error);
  if (!select) return error;
  bindText(select.get(), 1, device);
  sqlite3_bind_int64(select.get(), 2, seq);
  rows.clear();
  int code;
  while ((code = sqlite3_step(select.get())) == SQLITE_ROW)
    rows.emplace_back(sqlite3_column_int64(select.get(), 0), sqlite3_column_int64(select.get(), 1));
  if (code != SQLITE_DONE) return failure("read");
  return std::nullopt;
}

// The highest seq stored for each device other than self, as {"dev": seq}. It is a maximum, so
// gaps below it are not reported.
std::optional<std::string> EventStore::seenSeqs(const std::string& self, json& seen) {
  std::string error;
  Statement select = prepare("SELECT dev, MAX(seq) FROM events WHERE dev != ?1 GROUP BY dev", error);
  if (!select) return error;
  bindText(select.get(), 1, self);
  seen = json::object();
  int code;
  while ((code = sqlite3_step(select.get())) == SQLITE_ROW)
    seen[columnText(select.get(), 0)] = sqlite3_column_int64(select.get(), 1);
  if (code != SQLITE_DONE) return failure("read");
  return std::nullopt;
}

// Review ids and distinct progress keys of every event strictly after reset in clock order. Both
// queries bind the same four values.
std::optional<std::string> EventStore::after(const SyncEvent& reset, std::vector<std::string>& reviewIds,
                                             std::vector<std::string>& progressKeys) {
  std::string error;
  // kAfter compares rows in order: (100, 0, "a", 5) is after (100, 0, "a", 4), and (101, 0, …) is
  // after both.
  const std::string reviews = std::string("SELECT id FROM events WHERE type = 'review' AND ") + kAfter;
  // Progress keys are JSON lists whose first item is "p", so their text starts with ["p".
  const std::string keys = std::string("SELECT DISTINCT key FROM events WHERE key LIKE '[\"p\"%' AND ") + kAfter;
  for (auto [sql, out] : {std::pair{&reviews, &reviewIds}, std::pair{&keys, &progressKeys}}) {
    Statement select = prepare(sql->c_str(), error);
    if (!select) return error;
    bindOrder(select.get(), reset);
    out->clear();
    int code;
    while ((code = sqlite3_step(select.get())) == SQLITE_ROW) out->push_back(columnText(select.get(), 0));
    if (code != SQLITE_DONE) return failure("read");
  }
  return std::nullopt;
}

// Replaces marks with every stored file mark, by file name.
std::optional<std::string> EventStore::fileMarks(std::map<std::string, FileMark>& marks) {
  std::string error;
  Statement select = prepare("SELECT name, offset, size FROM files", error);
  if (!select) return error;
  marks.clear();
  int code;
  while ((code = sqlite3_step(select.get())) == SQLITE_ROW) {
    marks[columnText(select.get(), 0)] = {static_cast<std::uint64_t>(sqlite3_column_int64(select.get(), 1)),
                                          static_cast<std::uint64_t>(sqlite3_column_int64(select.get(), 2))};
  }
  if (code != SQLITE_DONE) return failure("read");
  return std::nullopt;
}

std::optional<std::string> EventStore::setFileMark(const std::string& name, const FileMark& mark) {
  std::string error;
  Statement upsert = prepare("INSERT OR REPLACE INTO files (name, offset, size) VALUES (?1, ?2, ?3)", error);
  if (!upsert) return error;
  bindText(upsert.get(), 1, name);
  // The unsigned offset and size are stored as SQLite's signed 64-bit integers and read back
  // through the same casts.
  sqlite3_bind_int64(upsert.get(), 2, static_cast<std::int64_t>(mark.offset));
  sqlite3_bind_int64(upsert.get(), 3, static_cast<std::int64_t>(mark.size));
  if (sqlite3_step(upsert.get()) != SQLITE_DONE) return failure("write");
  return std::nullopt;
}

std::optional<std::string> EventStore::forgetFilesOf(const std::string& device) {
  std::string error;
  // Removes every mark whose name starts with the device id and a slash.
  Statement statement = prepare("DELETE FROM files WHERE name >= ?1 AND name < ?2", error);
  if (!statement) return error;
  bindText(statement.get(), 1, device + "/");
  // For device "ab", names in ["ab/", "ab0") are removed: "ab/1" goes, while "ab", "abc/1" and
  // "ab0/1" stay.
  bindText(statement.get(), 2, device + "0");  // '0' follows '/'
  if (sqlite3_step(statement.get()) != SQLITE_DONE) return failure("write");
  return std::nullopt;
}

// Records or updates a device. A null problem keeps the stored one, so this call never clears a
// problem. lastClockMs only grows: with 500 stored, a null or 300 leaves 500, and 700 stores 700.
std::optional<std::string> EventStore::noteDevice(const std::string& device, const std::optional<std::string>& problem,
                                                  std::optional<std::int64_t> lastClockMs) {
  std::string error;
  Statement upsert = prepare(
      "INSERT INTO devices (dev, problem, last_clock_ms) VALUES (?1, ?2, ?3) ON CONFLICT(dev) DO UPDATE SET"
      " problem = COALESCE(excluded.problem, devices.problem),"
      " last_clock_ms = MAX(COALESCE(excluded.last_clock_ms, 0), COALESCE(devices.last_clock_ms, 0))",
      error);
  if (!upsert) return error;
  bindText(upsert.get(), 1, device);
  if (problem)
    bindText(upsert.get(), 2, *problem);
  else
    sqlite3_bind_null(upsert.get(), 2);
  if (lastClockMs)
    sqlite3_bind_int64(upsert.get(), 3, *lastClockMs);
  else
    sqlite3_bind_null(upsert.get(), 3);
  if (sqlite3_step(upsert.get()) != SQLITE_DONE) return failure("write");
  return std::nullopt;
}

// Every known device except self, ordered by id. Each has its name from its newest "device" event
// (null if none, or if that event has no string name), its last clock and its problem, with nulls
// kept.
std::optional<std::string> EventStore::devices(const std::string& self, json& devices) {
  std::string error;
  Statement select = prepare(
      "SELECT d.dev, d.problem, d.last_clock_ms,"
      " (SELECT line FROM events e WHERE e.type = 'device' AND e.dev = d.dev"
      "  ORDER BY clock_ms DESC, clock_n DESC, seq DESC LIMIT 1)"
      " FROM devices d WHERE d.dev != ?1 ORDER BY d.dev",
      error);
  if (!select) return error;
  bindText(select.get(), 1, self);
  devices = json::array();
  int code;
  while ((code = sqlite3_step(select.get())) == SQLITE_ROW) {
    sqlite3_stmt* s = select.get();
    const json named = storedEventJson(columnText(s, 3));
    json name = nullptr;
    if (named.is_object() && named["body"].is_object() && named["body"].value("name", json()).is_string())
      name = named["body"]["name"];
    devices.push_back(
        {{"id", columnText(s, 0)},
         {"name", name},
         {"lastEvent", sqlite3_column_type(s, 2) == SQLITE_NULL ? json(nullptr) : json(sqlite3_column_int64(s, 2))},
         {"problem", sqlite3_column_type(s, 1) == SQLITE_NULL ? json(nullptr) : json(columnText(s, 1))}});
  }
  if (code != SQLITE_DONE) return failure("read");
  return std::nullopt;
}

// Adding a key already pending is ignored.
std::optional<std::string> EventStore::addPending(const std::string& key) {
  std::string error;
  sqlite3_stmt* insert = cached("INSERT OR IGNORE INTO pending (key) VALUES (?1)", error);
  if (!insert) return error;
  bindText(insert, 1, key);
  const int code = sqlite3_step(insert);
  sqlite3_reset(insert);
  if (code != SQLITE_DONE) return failure("write");
  return std::nullopt;
}

std::optional<std::string> EventStore::pendingKeys(std::vector<std::string>& keys) {
  std::string error;
  Statement select = prepare("SELECT key FROM pending ORDER BY key", error);
  if (!select) return error;
  keys.clear();
  int code;
  while ((code = sqlite3_step(select.get())) == SQLITE_ROW) keys.push_back(columnText(select.get(), 0));
  if (code != SQLITE_DONE) return failure("read");
  return std::nullopt;
}

// Deletes each key with one statement reset per key. It stops at the first failure, leaving
// earlier deletes for the caller's transaction to keep or roll back.
std::optional<std::string> EventStore::removePending(const std::vector<std::string>& keys) {
  std::string error;
  Statement statement = prepare("DELETE FROM pending WHERE key = ?1", error);
  if (!statement) return error;
  for (const auto& key : keys) {
    sqlite3_reset(statement.get());
    bindText(statement.get(), 1, key);
    if (sqlite3_step(statement.get()) != SQLITE_DONE) return failure("write");
  }
  return std::nullopt;
}

// For a name already wanted, the first device recorded is kept.
std::optional<std::string> EventStore::wantMedia(const std::string& name, const std::string& device) {
  std::string error;
  sqlite3_stmt* insert = cached("INSERT OR IGNORE INTO wanted_media (name, dev) VALUES (?1, ?2)", error);
  if (!insert) return error;
  bindText(insert, 1, name);
  bindText(insert, 2, device);
  const int code = sqlite3_step(insert);
  sqlite3_reset(insert);
  if (code != SQLITE_DONE) return failure("write");
  return std::nullopt;
}

// Replaces wanted with every wanted (name, device) pair, ordered by name.
std::optional<std::string> EventStore::wantedMedia(std::vector<std::pair<std::string, std::string>>& wanted) {
  std::string error;
  Statement select = prepare("SELECT name, dev FROM wanted_media ORDER BY name", error);
  if (!select) return error;
  wanted.clear();
  int code;
  while ((code = sqlite3_step(select.get())) == SQLITE_ROW)
    wanted.emplace_back(columnText(select.get(), 0), columnText(select.get(), 1));
  if (code != SQLITE_DONE) return failure("read");
  return std::nullopt;
}

// Drops a name from the wanted list once it has been fetched; an unknown name is no error.
std::optional<std::string> EventStore::mediaTaken(const std::string& name) {
  std::string error;
  Statement statement = prepare("DELETE FROM wanted_media WHERE name = ?1", error);
  if (!statement) return error;
  bindText(statement.get(), 1, name);
  if (sqlite3_step(statement.get()) != SQLITE_DONE) return failure("write");
  return std::nullopt;
}

}  // namespace lexivo::sync
