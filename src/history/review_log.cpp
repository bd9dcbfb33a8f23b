/*
 * Keeps each answered card as a row of a SQLite log. open() checks the file and upgrades an older
 * schema in place; a damaged file, or one from a newer program, is moved aside and a fresh log
 * started. append, insertExported and insertSynced add rows, each working out or taking whether
 * the answer was the first live one for its session, word and mode, and undo sets a flag rather
 * than deleting the row. select and readRows give rows back as JSON, and dayFigures folds one mode
 * into per-day sums. Sync state is `event`, the event a row went or came as, and `event_undone`,
 * the undo state that event last told.
 */
#include "history/review_log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "commands/kept_copies.h"

namespace lexivo::history {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The full table as a fresh log gets it; a column added here must also go into kAddedColumns so
// older logs gain it, and into kColumns, kInsert and readRows when it is read or written.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reviews ("
    " id INTEGER PRIMARY KEY,"
    " at_ms INTEGER NOT NULL,"
    " word TEXT NOT NULL,"
    " deck TEXT NOT NULL,"
    " mode TEXT NOT NULL,"
    " session TEXT NOT NULL,"
    " first_in_session INTEGER NOT NULL,"
    " correct INTEGER NOT NULL,"
    " level_before INTEGER,"
    " due_before INTEGER,"
    " level_after INTEGER,"
    " due_after INTEGER,"
    " memory_after TEXT,"
    " took_ms INTEGER,"
    " undone INTEGER NOT NULL DEFAULT 0,"
    " utc_offset_min INTEGER,"
    " event TEXT,"
    " event_undone INTEGER NOT NULL DEFAULT 0);";

// Logs of earlier schemas gain the later columns in place, each when it is missing (so a half-upgraded
// log finishes): 2, the learner's UTC offset (older rows keep it empty, and readers take the offset of
// their own machine for them); 3, the sync columns (the event a review is, and whether the last event
// about it said undone).
constexpr std::pair<const char*, const char*> kAddedColumns[] = {
    {"utc_offset_min", "ALTER TABLE reviews ADD COLUMN utc_offset_min INTEGER;"},
    {"event", "ALTER TABLE reviews ADD COLUMN event TEXT;"},
    {"event_undone", "ALTER TABLE reviews ADD COLUMN event_undone INTEGER NOT NULL DEFAULT 0;"},
};

// The reviews whose undo state no event has told yet are few at any time: a partial index finds them
// without reading the log.
constexpr const char* kIndexes =
    "CREATE INDEX IF NOT EXISTS reviews_by_time ON reviews (at_ms);"
    "CREATE INDEX IF NOT EXISTS reviews_by_card ON reviews (session, word, mode);"
    "CREATE UNIQUE INDEX IF NOT EXISTS reviews_by_event ON reviews (event);"
    "CREATE INDEX IF NOT EXISTS reviews_undo_untold ON reviews (id) WHERE event IS NOT NULL AND undone != "
    "event_undone;";

// Sixteen columns, in the order readRows reads them by index (memory_after at 12, utc_offset_min
// at 15); select and unsentReviews both start from this list, so a change here moves every index
// in readRows.
constexpr const char* kColumns =
    "id, at_ms, word, deck, mode, session, first_in_session, correct, level_before, due_before, level_after, "
    "due_after, memory_after, took_ms, undone, utc_offset_min";

// Errors that say the file is no usable log, as opposed to one the system will not let us open.
bool isDamage(int code) {
  // An extended result code keeps its primary code in the low byte, so an extended corruption code
  // still counts as damage here.
  const int primary = code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT;
}

std::string withCode(const char* what, sqlite3* db) {
  return std::string("review log: ") + what + ": " + sqliteError(db);
}

// One value of `pragma` (the first column of its first row), as text.
std::optional<std::string> pragmaText(sqlite3* db, const char* sql, int& code) {
  // `code` carries the SQLite result out so callers can tell damage from other failures.
  sqlite3_stmt* raw = nullptr;
  code = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  Statement statement(raw);
  if (code != SQLITE_OK) return std::nullopt;
  code = sqlite3_step(statement.get());
  if (code == SQLITE_DONE) {
    code = SQLITE_OK;
    return std::string();
  }
  if (code != SQLITE_ROW) return std::nullopt;
  code = SQLITE_OK;
  const unsigned char* text = sqlite3_column_text(statement.get(), 0);
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// A failed prepare answers false, which makes openChecked try to add the column and report that
// statement's error instead.
bool hasColumn(sqlite3* db, const char* column) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_table_info('reviews') WHERE name = ?1", -1, &raw, nullptr) !=
      SQLITE_OK)
    return false;
  Statement statement(raw);
  sqlite3_bind_text(statement.get(), 1, column, -1, SQLITE_STATIC);
  return sqlite3_step(statement.get()) == SQLITE_ROW;
}

// damaged sends open() to keep the file aside and try once more with a fresh file; failed gives up
// and leaves the file where it is.
enum class OpenState { ready, damaged, failed };

// Opens and checks the file, making the table when there is none. `damaged` means: keep it aside.
OpenState openChecked(const fs::path& file, Connection& out, std::string& error) {
  sqlite3* raw = nullptr;
  // NOMUTEX puts the connection in multi-thread mode: one ReviewLog must not be used from two
  // threads at once.
  int code =
      sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection db(raw);
  if (code != SQLITE_OK) {
    error = withCode("open", db.get());
    return isDamage(code) ? OpenState::damaged : OpenState::failed;
  }
  // Extended codes are on so errors carry their detail; isDamage masks them back to the primary
  // code.
  sqlite3_extended_result_codes(db.get(), 1);
  // Two windows share the log; a writer waits for the other rather than failing the answer.
  sqlite3_busy_timeout(db.get(), 5000);
  // user_version is the schema number stamped at the end of set-up; a new empty file reads 0.
  auto version = pragmaText(db.get(), "PRAGMA user_version", code);
  if (!version) {
    error = withCode("open", db.get());
    return isDamage(code) ? OpenState::damaged : OpenState::failed;
  }
  // A stored number above kReviewLogSchema is treated as damage, so this program keeps such a file
  // aside whole rather than reading or altering it.
  if (std::stoi(version->empty() ? "0" : *version) > kReviewLogSchema) {
    error = "review log: written by a newer program (schema " + *version + ")";
    return OpenState::damaged;
  }
  // Synced on every commit: an answer whose next card is shown is in the log, whatever happens next.
  auto mode = pragmaText(db.get(), "PRAGMA journal_mode=WAL", code);
  if (!mode || *mode != "wal") {
    error = mode ? "review log: the write-ahead log is not available" : withCode("open", db.get());
    return mode || !isDamage(code) ? OpenState::failed : OpenState::damaged;
  }
  pragmaText(db.get(), "PRAGMA synchronous=FULL", code);
  // The statistics read years of reviews in one pass: mapped pages and a larger cache spare that pass
  // a system call per page.
  pragmaText(db.get(), "PRAGMA mmap_size=268435456", code);
  // A negative cache size counts KiB, here 32768 KiB or 32 MiB; the mapping above is 256 MiB.
  pragmaText(db.get(), "PRAGMA cache_size=-32768", code);
  // quick_check(1) stops at the first problem and answers it as text, or `ok`; any problem text
  // means damage.
  auto check = pragmaText(db.get(), "PRAGMA quick_check(1)", code);
  if (!check || *check != "ok") {
    error = check ? "review log: " + *check : withCode("check", db.get());
    return check || isDamage(code) ? OpenState::damaged : OpenState::failed;
  }
  // BEGIN IMMEDIATE takes the write lock before anything is read, so two windows opening at once
  // do not both add the same column. The table is made first so the column probes below see it.
  std::string setUp = std::string("BEGIN IMMEDIATE;") + kSchema;
  code = sqlite3_exec(db.get(), setUp.c_str(), nullptr, nullptr, nullptr);
  if (code == SQLITE_OK) {
    setUp.clear();
    // Probed inside the transaction: each missing column gets its ALTER, which is what lets a
    // half-upgraded log finish.
    for (const auto& [column, add] : kAddedColumns) {
      if (!hasColumn(db.get(), column)) setUp += add;
    }
    // Indexes come after the columns because two of them use `event` and `event_undone`, which an
    // older log has only once the ALTERs ran; the version stamp commits together with them.
    setUp += std::string(kIndexes) + "PRAGMA user_version=" + std::to_string(kReviewLogSchema) + ";COMMIT;";
    code = sqlite3_exec(db.get(), setUp.c_str(), nullptr, nullptr, nullptr);
  }
  if (code != SQLITE_OK) {
    error = withCode("set up", db.get());
    // Rolls back whatever part of the set-up ran, so a failed upgrade leaves the file as it was.
    sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return isDamage(code) ? OpenState::damaged : OpenState::failed;
  }
  out = std::move(db);
  return OpenState::ready;
}

// Moves the log (and its write-ahead file, which may hold the last answers) to a kept name beside it.
std::optional<std::string> keepLogAside(const fs::path& file, std::string& keptName) {
  const std::string name = file.filename().string();
  // Up to 99 names are tried, each built from the file name, the current time and the attempt
  // number; the first that does not exist is taken, and a name whose existence check errs is
  // skipped too.
  for (int attempt = 1; attempt < 100; attempt++) {
    keptName = commands::keptCopyName(name, std::time(nullptr), attempt);
    const fs::path kept = file.parent_path() / keptName;
    std::error_code exists;
    if (fs::exists(kept, exists) || exists) continue;
    if (::rename(file.c_str(), kept.c_str()) != 0) {
      return "review log: keep aside: " + std::string(std::strerror(errno));
    }
    // The write-ahead file goes with the kept copy, since answers not yet checkpointed live only
    // there; a failure to move it is ignored.
    const fs::path wal = fs::path(file.string() + "-wal");
    std::error_code ignored;
    if (fs::exists(wal, ignored)) fs::rename(wal, fs::path(kept.string() + "-wal"), ignored);
    // The shared-memory file is only removed, so the fresh log opened at the old name does not
    // meet one left by the moved file.
    fs::remove(fs::path(file.string() + "-shm"), ignored);
    return std::nullopt;
  }
  return "review log: keep aside: no free name";
}

// Missing and null both answer nothing with no error. A float is cut toward zero (2.9 gives 2,
// -2.9 gives -2). Any other type sets `error` and answers nothing.
std::optional<std::int64_t> optionalInteger(const json& review, const char* key, std::string& error) {
  auto it = review.find(key);
  if (it == review.end() || it->is_null()) return std::nullopt;
  if (it->is_number_integer() || it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_float()) return static_cast<std::int64_t>(it->get<double>());
  error = std::string("review log: `") + key + "` must be a number";
  return std::nullopt;
}

void bindOptional(sqlite3_stmt* statement, int index, const std::optional<std::int64_t>& value) {
  if (value)
    sqlite3_bind_int64(statement, index, *value);
  else
    sqlite3_bind_null(statement, index);
}

// SQL NULL becomes JSON null, so an absent level or due time reads back as null rather than 0.
json columnInteger(sqlite3_stmt* statement, int index) {
  return sqlite3_column_type(statement, index) == SQLITE_NULL ? json(nullptr)
                                                              : json(sqlite3_column_int64(statement, index));
}

std::string columnText(sqlite3_stmt* statement, int index) {
  const unsigned char* text = sqlite3_column_text(statement, index);
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

}  // namespace

// `kept` holds the kept name only when the file was moved aside. There is only one retry: a second
// failed open returns null with its error, and the moved file stays moved.
std::unique_ptr<ReviewLog> ReviewLog::open(const fs::path& file, std::string& error, std::optional<std::string>& kept) {
  kept.reset();
  Connection db;
  OpenState state = openChecked(file, db, error);
  if (state == OpenState::damaged) {
    db.reset();
    std::string keptName;
    if (auto failure = keepLogAside(file, keptName)) {
      error = *failure;
      return nullptr;
    }
    kept = keptName;
    state = openChecked(file, db, error);
  }
  // `error` is cleared only on success, so on failure callers see the last message.
  if (state != OpenState::ready) return nullptr;
  error.clear();
  return std::unique_ptr<ReviewLog>(new ReviewLog(std::move(db), file));
}

// On failure `error` is set and the returned statement holds a null handle, which callers test
// with `!statement`.
Statement ReviewLog::prepare(const char* sql, std::string& error) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK) error = withCode("prepare", db_.get());
  return Statement(raw);
}

namespace {

// A review's fields as the log stores them, checked.
struct ReviewRow {
  std::string word, deck, mode, session;
  std::int64_t at = 0;
  bool correct = false;
  // Absent optional fields stay empty and are bound as NULL.
  std::optional<std::int64_t> levelBefore, dueBefore, levelAfter, dueAfter, tookMs, utcOffsetMin;
  std::optional<std::string> memory;
};

// The first bad string field keeps its message, while a later bad number field replaces any
// earlier message. When an error is returned, nothing of `row` past the strings may be trusted.
// `memory` may be any JSON value.
std::optional<std::string> decodeReview(const json& review, ReviewRow& row) {
  if (!review.is_object()) return "review log: a review must be an object";
  std::string error;
  auto text = [&](const char* key) -> std::string {
    auto it = review.find(key);
    if (it != review.end() && it->is_string()) return it->get<std::string>();
    if (error.empty()) error = std::string("review log: `") + key + "` must be a string";
    return {};
  };
  row.word = text("word");
  row.deck = text("deck");
  row.mode = text("mode");
  row.session = text("session");
  const auto at = optionalInteger(review, "at", error);
  // `at` is the one required number: missing or null is an error here, although optionalInteger
  // lets it pass.
  if (error.empty() && !at) error = "review log: `at` must be a number";
  auto correct = review.find("correct");
  if (error.empty() && (correct == review.end() || !correct->is_boolean()))
    error = "review log: `correct` must be true or false";
  row.levelBefore = optionalInteger(review, "levelBefore", error);
  row.dueBefore = optionalInteger(review, "dueBefore", error);
  row.levelAfter = optionalInteger(review, "levelAfter", error);
  row.dueAfter = optionalInteger(review, "dueAfter", error);
  row.tookMs = optionalInteger(review, "tookMs", error);
  row.utcOffsetMin = optionalInteger(review, "utcOffsetMin", error);
  // `at` and `correct` are read only after every check passes, so neither is dereferenced when
  // missing.
  if (!error.empty()) return error;
  row.at = *at;
  row.correct = correct->get<bool>();
  auto memory = review.find("memory");
  // Stored as dumped text; readRows parses it back and turns unparsable text into null.
  if (memory != review.end() && !memory->is_null()) row.memory = memory->dump();
  return std::nullopt;
}

// Fifteen parameters in the order bindRow fills them; insertSynced's statement adds `event` as the
// sixteenth.
constexpr const char* kInsert =
    "INSERT INTO reviews (at_ms, word, deck, mode, session, first_in_session, correct, level_before, due_before,"
    " level_after, due_after, memory_after, took_ms, undone, utc_offset_min)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";

void bindText(sqlite3_stmt* s, int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the binding outlives `text`; the explicit
  // length keeps embedded zero bytes.
  sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Binds every parameter of kInsert, so a statement reused after a reset carries nothing of the
// previous row.
void bindRow(sqlite3_stmt* s, const ReviewRow& row, bool first, bool undone) {
  sqlite3_bind_int64(s, 1, row.at);
  bindText(s, 2, row.word);
  bindText(s, 3, row.deck);
  bindText(s, 4, row.mode);
  bindText(s, 5, row.session);
  sqlite3_bind_int(s, 6, first ? 1 : 0);
  sqlite3_bind_int(s, 7, row.correct ? 1 : 0);
  bindOptional(s, 8, row.levelBefore);
  bindOptional(s, 9, row.dueBefore);
  bindOptional(s, 10, row.levelAfter);
  bindOptional(s, 11, row.dueAfter);
  if (row.memory)
    bindText(s, 12, *row.memory);
  else
    sqlite3_bind_null(s, 12);
  bindOptional(s, 13, row.tookMs);
  sqlite3_bind_int(s, 14, undone ? 1 : 0);
  bindOptional(s, 15, row.utcOffsetMin);
}

}  // namespace

// The first-in-session check and the insert share one immediate transaction, so another window
// cannot slip in an answer for the same card between them. On success it answers `{id, first}`.
std::optional<std::string> ReviewLog::append(const json& review, json& answer) {
  ReviewRow row;
  if (auto error = decodeReview(review, row)) return error;
  std::string error;
  if (sqlite3_exec(db_.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
    return withCode("append", db_.get());
  auto fail = [&](std::string text) {
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return std::optional<std::string>(std::move(text));
  };
  Statement earlier = prepare(
      "SELECT EXISTS (SELECT 1 FROM reviews WHERE session = ?1 AND word = ?2 AND mode = ?3 AND undone = 0)", error);
  if (!earlier) return fail(error);
  bindText(earlier.get(), 1, row.session);
  bindText(earlier.get(), 2, row.word);
  bindText(earlier.get(), 3, row.mode);
  if (sqlite3_step(earlier.get()) != SQLITE_ROW) return fail(withCode("append", db_.get()));
  // first is true when no live (not undone) review of this session, word and mode exists. Example:
  // answering a word twice in one session gives true, then false; undo the first answer and the
  // next one is first again.
  const bool first = sqlite3_column_int(earlier.get(), 0) == 0;

  Statement insert = prepare(kInsert, error);
  if (!insert) return fail(error);
  bindRow(insert.get(), row, first, false);
  if (sqlite3_step(insert.get()) != SQLITE_DONE) return fail(withCode("append", db_.get()));
  // Read before COMMIT, while this connection's last insert is still this one.
  const std::int64_t id = sqlite3_last_insert_rowid(db_.get());
  if (sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(withCode("append", db_.get()));
  answer = {{"id", id}, {"first", first}};
  return std::nullopt;
}

// All rows or none: one bad review rolls back the whole list. Unlike append, `first` and `undone`
// are taken from each row as exported, not worked out again; a missing or non-boolean flag counts
// as false.
std::optional<std::string> ReviewLog::insertExported(const json& rows) {
  if (!rows.is_array()) return "review log: the reviews must be a list";
  std::string error;
  if (sqlite3_exec(db_.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
    return withCode("import", db_.get());
  auto fail = [&](std::string text) {
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return std::optional<std::string>(std::move(text));
  };
  Statement insert = prepare(kInsert, error);
  if (!insert) return fail(error);
  for (const auto& review : rows) {
    ReviewRow row;
    if (auto failure = decodeReview(review, row)) return fail(*failure);
    auto flag = [&](const char* key) {
      auto it = review.find(key);
      return it != review.end() && it->is_boolean() && it->get<bool>();
    };
    const bool first = flag("first");
    const bool undone = flag("undone");
    // Reset before binding so the one prepared insert serves every row.
    sqlite3_reset(insert.get());
    bindRow(insert.get(), row, first, undone);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) return fail(withCode("import", db_.get()));
  }
  if (sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(withCode("import", db_.get()));
  return std::nullopt;
}

// Counts only live reviews; undone rows stay in the table but are not counted.
std::optional<std::string> ReviewLog::count(std::int64_t& reviews) {
  std::string error;
  Statement select = prepare("SELECT COUNT(*) FROM reviews WHERE undone = 0", error);
  if (!select) return error;
  if (sqlite3_step(select.get()) != SQLITE_ROW) return withCode("count", db_.get());
  reviews = sqlite3_column_int64(select.get(), 0);
  return std::nullopt;
}

// Removes every row, sent or not, with no transaction of its own.
std::optional<std::string> ReviewLog::clear() {
  if (sqlite3_exec(db_.get(), "DELETE FROM reviews", nullptr, nullptr, nullptr) != SQLITE_OK)
    return withCode("clear", db_.get());
  return std::nullopt;
}

namespace {

// The page's rule for a review in the retention's sense (rules/history-figures.js, isRetentionReview):
// the card was on an interval of a day or more (level 3 and up) and due when answered: its due day of
// the learner's (04:00 to 04:00 at the review's UTC offset, else this machine's then) not after the
// day of the answer.
constexpr std::int64_t kDayMs = 86400000;
// The learner's day starts at 04:00, so answers just after midnight still count for the evening
// before.
constexpr std::int64_t kDayStartMs = 4 * 3600000;
// A due time beyond this bound, or before the epoch, is read as 0, which places the due day at the
// epoch, before any later answer.
constexpr std::int64_t kLatestMomentMs = 8000000000000000;
constexpr std::int64_t kDayIntervalLevel = 3;

// Floor division, so times before the day start land on the day before. Example: ms 0 at offset
// +60 shifts to 0 + 3600000 - 14400000 = -10800000, giving day -1: 01:00 local belongs to the
// previous learner day.
std::int64_t learnerDay(std::int64_t ms, std::int64_t offsetMin) {
  const std::int64_t shifted = ms + offsetMin * 60000 - kDayStartMs;
  return shifted >= 0 ? shifted / kDayMs : (shifted - kDayMs + 1) / kDayMs;
}

std::int64_t localOffsetMin(std::int64_t ms) {
  // Seconds by floor division (-1 ms gives -1 s), then this machine's zone offset at that moment
  // in minutes, east of UTC positive: +02:00 gives 7200 / 60 = 120.
  const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  return parts.tm_gmtoff / 60;
}

// Columns of the day figures' query: 5 level_before, 6 due_before (s), 7 utc_offset_min.
bool isRetentionReview(sqlite3_stmt* s, std::int64_t atMs) {
  // A NULL level_before reads as 0, so such a review is never a retention review.
  if (sqlite3_column_int64(s, 5) < kDayIntervalLevel) return false;
  std::int64_t dueMs = sqlite3_column_int64(s, 6) * 1000;
  if (dueMs < 0 || dueMs > kLatestMomentMs) dueMs = 0;
  // Rows written before the offset column existed have it NULL; they take this machine's offset at
  // the answer's time.
  const std::int64_t offset =
      sqlite3_column_type(s, 7) == SQLITE_NULL ? localOffsetMin(atMs) : sqlite3_column_int64(s, 7);
  return learnerDay(dueMs, offset) <= learnerDay(atMs, offset);
}

}  // namespace

// Answers `days` (local date to sums, only days with answers), `utcDays` (every UTC day number
// with a review) and `total`. When `words` is given, every figure is limited to those words;
// `utcDays` and `total` ignore `fromMs`.
std::optional<std::string> ReviewLog::dayFigures(const std::string& mode, std::int64_t fromMs,
                                                 const std::optional<std::set<std::string, std::less<>>>& words,
                                                 json& figures) {
  std::string error;
  Statement select = prepare(
      "SELECT at_ms, word, correct, first_in_session, took_ms, level_before, due_before, utc_offset_min,"
      " memory_after IS NOT NULL FROM reviews WHERE undone = 0 AND mode = ?1",
      error);
  if (!select) return error;
  bindText(select.get(), 1, mode);

  // The local midnights from the day of `fromMs` to the day after tomorrow: a review's day is found
  // among them by search, not by converting every review's time.
  std::vector<std::int64_t> midnights;
  std::tm day{};
  const std::time_t fromSeconds = static_cast<std::time_t>(fromMs / 1000);
  localtime_r(&fromSeconds, &day);
  // Starts from local midnight on the day of `fromMs`; tm_isdst -1 lets mktime decide daylight
  // saving for each date.
  day.tm_hour = day.tm_min = day.tm_sec = 0;
  day.tm_isdst = -1;
  // The list runs until the first midnight past now plus two days.
  const std::int64_t until =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count() +
      2 * 86400000LL;
  std::vector<std::string> keys;
  // tm_mday keeps counting past the month's end; mktime normalizes the copy into the right date,
  // so `at` itself never needs carrying over.
  for (std::tm at = day;; at.tm_mday++) {
    std::tm normal = at;
    normal.tm_isdst = -1;
    const std::int64_t midnight = static_cast<std::int64_t>(std::mktime(&normal)) * 1000;
    char key[16];
    std::strftime(key, sizeof key, "%Y-%m-%d", &normal);
    midnights.push_back(midnight);
    keys.emplace_back(key);
    // Stops after the first midnight past `until`, or at 5001 entries, whichever comes first.
    if (midnight > until || midnights.size() > 5000) break;
  }
  struct Sums {
    std::int64_t answers = 0, right = 0, ms = 0, first = 0, firstRight = 0;
    std::int64_t dueAdaptive = 0, dueAdaptiveRight = 0, dueFixed = 0, dueFixedRight = 0;
  };
  std::int64_t total = 0;
  // One sum per midnight; the last midnight only closes the day before it, since the search below
  // never picks its slot.
  std::vector<Sums> sums(midnights.size());
  std::vector<bool> utc;
  // A bitmap of UTC day numbers: `utc[i]` stands for day utcBase + i.
  std::int64_t utcBase = 0;
  // Looked up once per review: a hash of views into `words` needs no copy of the review's word.
  std::unordered_set<std::string_view> wanted;
  if (words) wanted.insert(words->begin(), words->end());

  int code;
  while ((code = sqlite3_step(select.get())) == SQLITE_ROW) {
    sqlite3_stmt* s = select.get();
    if (words) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
      const std::string_view word(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
      if (!wanted.contains(word)) continue;
    }
    total++;
    const std::int64_t at = sqlite3_column_int64(s, 0);
    // Floor division into UTC days: at -1 gives (-1 - 86399999) / 86400000 = -1.
    const std::int64_t utcDay = at >= 0 ? at / 86400000 : (at - 86399999) / 86400000;
    // The first review sets the base 4000 days earlier, so most older reviews fit without
    // shifting; an older one still grows the front.
    if (utc.empty()) utcBase = utcDay - 4000;
    if (utcDay < utcBase) {
      utc.insert(utc.begin(), static_cast<std::size_t>(utcBase - utcDay), false);
      utcBase = utcDay;
    }
    if (static_cast<std::size_t>(utcDay - utcBase) >= utc.size())
      utc.resize(static_cast<std::size_t>(utcDay - utcBase) + 1, false);
    utc[static_cast<std::size_t>(utcDay - utcBase)] = true;
    // Only reviews from `fromMs` on reach the day sums; the UTC days and total above take all of
    // them.
    if (at < fromMs) continue;
    // upper_bound finds the first midnight after `at`, and the day is the slot before it. Example:
    // with midnights M0, M1, M2 and M0 <= at < M1, the slot is 0; an answer before M0, or at or
    // after the last midnight, is skipped.
    auto next = std::upper_bound(midnights.begin(), midnights.end(), at);
    if (next == midnights.begin() || next == midnights.end()) continue;
    Sums& sum = sums[static_cast<std::size_t>(next - midnights.begin() - 1)];
    const bool correct = sqlite3_column_int(s, 2) != 0;
    const bool first = sqlite3_column_int(s, 3) != 0;
    sum.answers++;
    sum.right += correct;
    sum.first += first;
    sum.firstRight += first && correct;
    sum.ms += std::max<std::int64_t>(0, sqlite3_column_int64(s, 4));
    // Retention counts only a card's first answer in a session, split by column 8, whether the
    // review stored a memory value.
    if (first && isRetentionReview(s, at)) {
      const bool adaptive = sqlite3_column_int(s, 8) != 0;
      (adaptive ? sum.dueAdaptive : sum.dueFixed)++;
      (adaptive ? sum.dueAdaptiveRight : sum.dueFixedRight) += correct;
    }
  }
  // A step that ended in an error rather than running out of rows discards the sums.
  if (code != SQLITE_DONE) return withCode("read", db_.get());
  json days = json::object();
  for (std::size_t i = 0; i < sums.size(); i++) {
    const Sums& sum = sums[i];
    if (sum.answers == 0) continue;
    days[keys[i]] = {{"answers", sum.answers},
                     {"right", sum.right},
                     {"ms", sum.ms},
                     {"first", sum.first},
                     {"firstRight", sum.firstRight},
                     {"dueAdaptive", sum.dueAdaptive},
                     {"dueAdaptiveRight", sum.dueAdaptiveRight},
                     {"dueFixed", sum.dueFixed},
                     {"dueFixedRight", sum.dueFixedRight}};
  }
  json utcDays = json::array();
  for (std::size_t i = 0; i < utc.size(); i++) {
    if (utc[i]) utcDays.push_back(utcBase + static_cast<std::int64_t>(i));
  }
  figures = {{"days", std::move(days)}, {"utcDays", std::move(utcDays)}, {"total", total}};
  return std::nullopt;
}

// TRUNCATE copies the write-ahead log into the main file and then empties the log file, so the
// main file alone holds every answer afterwards.
std::optional<std::string> ReviewLog::checkpoint() {
  if (sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK) {
    return withCode("checkpoint", db_.get());
  }
  return std::nullopt;
}

// Flips `undone` only. For a sent row this makes `undone` differ from `event_undone`, which puts
// the row among untoldUndos. `found` is false when no row has `id`.
std::optional<std::string> ReviewLog::setUndone(std::int64_t id, bool undone, bool& found) {
  std::string error;
  Statement update = prepare("UPDATE reviews SET undone = ?1 WHERE id = ?2", error);
  if (!update) return error;
  sqlite3_bind_int(update.get(), 1, undone ? 1 : 0);
  sqlite3_bind_int64(update.get(), 2, id);
  if (sqlite3_step(update.get()) != SQLITE_DONE) return withCode("undo", db_.get());
  found = sqlite3_changes(db_.get()) > 0;
  return std::nullopt;
}

// Every matching row in time order; afterId 0 and limit -1 remove those bounds.
std::optional<std::string> ReviewLog::read(std::int64_t fromMs, std::int64_t toMs, bool withUndone, json& rows,
                                           const std::optional<std::string>& mode) {
  return select(fromMs, toMs, withUndone, mode, 0, -1, false, rows);
}

// Pages in id order, so a caller can resume by passing the last id it saw as `afterId`.
std::optional<std::string> ReviewLog::readPage(std::int64_t fromMs, std::int64_t toMs, bool withUndone,
                                               const std::optional<std::string>& mode, std::int64_t afterId,
                                               std::int64_t limit, json& rows) {
  return select(fromMs, toMs, withUndone, mode, afterId, limit, true, rows);
}

std::optional<std::string> ReviewLog::select(std::int64_t fromMs, std::int64_t toMs, bool withUndone,
                                             const std::optional<std::string>& mode, std::int64_t afterId,
                                             std::int64_t limit, bool byId, json& rows) {
  std::string error;
  // ?3 appears only when a mode is given; parameters 4 and 5 still bind by number without it. The
  // range is half-open: at_ms from fromMs up to but not including toMs.
  const std::string sql = std::string("SELECT ") + kColumns +
                          " FROM reviews WHERE at_ms >= ?1 AND at_ms < ?2 AND id > ?4" +
                          (withUndone ? "" : " AND undone = 0") + (mode ? " AND mode = ?3" : "") +
                          (byId ? " ORDER BY id" : " ORDER BY at_ms, id") + " LIMIT ?5";
  Statement statement = prepare(sql.c_str(), error);
  if (!statement) return error;
  sqlite3_bind_int64(statement.get(), 1, fromMs);
  sqlite3_bind_int64(statement.get(), 2, toMs);
  if (mode) bindText(statement.get(), 3, *mode);
  sqlite3_bind_int64(statement.get(), 4, afterId);
  sqlite3_bind_int64(statement.get(), 5, limit);  // a negative limit is none
  return readRows(statement.get(), rows);
}

// Reads the sixteen kColumns fields by position into the fields decodeReview takes, plus id, first
// and undone.
std::optional<std::string> ReviewLog::readRows(sqlite3_stmt* select, json& rows) {
  rows = json::array();
  int code;
  while ((code = sqlite3_step(select)) == SQLITE_ROW) {
    sqlite3_stmt* s = select;
    json memory = nullptr;
    if (sqlite3_column_type(s, 12) != SQLITE_NULL) {
      // Parsed without exceptions; a stored text that does not parse reads as null rather than
      // failing the whole read.
      memory = json::parse(columnText(s, 12), nullptr, false);
      if (memory.is_discarded()) memory = nullptr;
    }
    rows.push_back({{"id", sqlite3_column_int64(s, 0)},
                    {"at", sqlite3_column_int64(s, 1)},
                    {"word", columnText(s, 2)},
                    {"deck", columnText(s, 3)},
                    {"mode", columnText(s, 4)},
                    {"session", columnText(s, 5)},
                    {"first", sqlite3_column_int(s, 6) != 0},
                    {"correct", sqlite3_column_int(s, 7) != 0},
                    {"levelBefore", columnInteger(s, 8)},
                    {"dueBefore", columnInteger(s, 9)},
                    {"levelAfter", columnInteger(s, 10)},
                    {"dueAfter", columnInteger(s, 11)},
                    {"memory", std::move(memory)},
                    {"tookMs", columnInteger(s, 13)},
                    {"undone", sqlite3_column_int(s, 14) != 0},
                    {"utcOffsetMin", columnInteger(s, 15)}});
  }
  if (code != SQLITE_DONE) return withCode("read", db_.get());
  return std::nullopt;
}

// Removes the target first so the copy starts from nothing, then copies the live database through
// the backup interface, answers still in the write-ahead log included.
std::optional<std::string> ReviewLog::copyTo(const fs::path& target) {
  std::error_code ignored;
  fs::remove(target, ignored);
  sqlite3* raw = nullptr;
  int code = sqlite3_open_v2(target.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Connection copy(raw);
  if (code != SQLITE_OK) return withCode("copy", copy.get());
  sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", db_.get(), "main");
  if (!backup) return withCode("copy", copy.get());
  // -1 copies all pages in one step; only SQLITE_DONE means the copy is whole.
  code = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  if (code != SQLITE_DONE) return withCode("copy", copy.get());
  return std::nullopt;
}

// Runs `work` inside one immediate transaction and rolls back when it fails or the commit fails.
// SQLite does not nest BEGIN, so `work` must not call append, insertExported or transaction, which
// each begin their own.
std::optional<std::string> ReviewLog::transaction(const std::function<std::optional<std::string>()>& work) {
  if (sqlite3_exec(db_.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
    return withCode("begin", db_.get());
  if (auto failure = work()) {
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return failure;
  }
  if (sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    auto failure = withCode("commit", db_.get());
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return failure;
  }
  return std::nullopt;
}

std::optional<std::string> ReviewLog::lastId(std::int64_t& id) {
  std::string error;
  // COALESCE makes an empty log answer 0.
  Statement select = prepare("SELECT COALESCE(MAX(id), 0) FROM reviews", error);
  if (!select) return error;
  if (sqlite3_step(select.get()) != SQLITE_ROW) return withCode("read", db_.get());
  id = sqlite3_column_int64(select.get(), 0);
  return std::nullopt;
}

// Rows never sent (no event), live or undone, after `afterId` in id order, at most `limit`; the
// caller pages by passing the last id back.
std::optional<std::string> ReviewLog::unsentReviews(std::int64_t afterId, int limit, json& rows) {
  std::string error;
  const std::string sql =
      std::string("SELECT ") + kColumns + " FROM reviews WHERE id > ?1 AND event IS NULL ORDER BY id LIMIT ?2";
  Statement select = prepare(sql.c_str(), error);
  if (!select) return error;
  sqlite3_bind_int64(select.get(), 1, afterId);
  sqlite3_bind_int(select.get(), 2, limit);
  return readRows(select.get(), rows);
}

// Sets event_undone to 0 whatever `undone` is, so a row undone before it was sent shows up in
// untoldUndos and its undo goes out in a later event. The unique index makes an event already held
// by another row an error.
std::optional<std::string> ReviewLog::markSent(std::int64_t id, const std::string& event) {
  std::string error;
  Statement update = prepare("UPDATE reviews SET event = ?1, event_undone = 0 WHERE id = ?2", error);
  if (!update) return error;
  bindText(update.get(), 1, event);
  sqlite3_bind_int64(update.get(), 2, id);
  if (sqlite3_step(update.get()) != SQLITE_DONE) return withCode("sync", db_.get());
  return std::nullopt;
}

// Each row whose current `undone` differs from what its event last told; the partial index
// reviews_undo_untold spares this a read of the whole log.
std::optional<std::string> ReviewLog::untoldUndos(json& rows) {
  std::string error;
  Statement select = prepare(
      "SELECT id, event, undone, word, mode FROM reviews WHERE event IS NOT NULL AND undone != event_undone ORDER BY "
      "id",
      error);
  if (!select) return error;
  rows = json::array();
  int code;
  while ((code = sqlite3_step(select.get())) == SQLITE_ROW) {
    sqlite3_stmt* s = select.get();
    rows.push_back({{"id", sqlite3_column_int64(s, 0)},
                    {"event", columnText(s, 1)},
                    {"undone", sqlite3_column_int(s, 2) != 0},
                    {"word", columnText(s, 3)},
                    {"mode", columnText(s, 4)}});
  }
  if (code != SQLITE_DONE) return withCode("read", db_.get());
  return std::nullopt;
}

// Records what was told; once it equals `undone` the row leaves untoldUndos, while a value that
// still differs keeps it there.
std::optional<std::string> ReviewLog::markUndoTold(std::int64_t id, bool undone) {
  std::string error;
  Statement update = prepare("UPDATE reviews SET event_undone = ?1 WHERE id = ?2", error);
  if (!update) return error;
  sqlite3_bind_int(update.get(), 1, undone ? 1 : 0);
  sqlite3_bind_int64(update.get(), 2, id);
  if (sqlite3_step(update.get()) != SQLITE_DONE) return withCode("sync", db_.get());
  return std::nullopt;
}

// Adds reviews received from sync. It skips any whose body does not decode and any whose event is
// already in the log, since INSERT OR IGNORE meets the unique index. It opens no transaction, so
// outside one each insert commits on its own.
std::optional<std::string> ReviewLog::insertSynced(const std::vector<SyncedReview>& reviews, int& added) {
  added = 0;
  std::string error;
  Statement earlier = prepare(
      "SELECT EXISTS (SELECT 1 FROM reviews WHERE session = ?1 AND word = ?2 AND mode = ?3 AND undone = 0)", error);
  // ?14 fills both undone and event_undone, so a received row starts with its undo state already
  // told and is not sent back.
  Statement insert = prepare(
      "INSERT OR IGNORE INTO reviews (at_ms, word, deck, mode, session, first_in_session, correct, level_before,"
      " due_before, level_after, due_after, memory_after, took_ms, undone, utc_offset_min, event, event_undone)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?14)",
      error);
  if (!earlier || !insert) return error;
  for (const auto& review : reviews) {
    // Another device's review of another shape is no review of this log: it is left out, not an error.
    ReviewRow row;
    if (decodeReview(*review.body, row)) continue;
    const bool undone = review.undone;
    sqlite3_reset(earlier.get());
    bindText(earlier.get(), 1, row.session);
    bindText(earlier.get(), 2, row.word);
    bindText(earlier.get(), 3, row.mode);
    if (sqlite3_step(earlier.get()) != SQLITE_ROW) return withCode("sync", db_.get());
    // An undone review is never first, and a row inserted earlier in this same batch counts as
    // earlier for the next.
    const bool first = sqlite3_column_int(earlier.get(), 0) == 0 && !undone;
    sqlite3_reset(insert.get());
    bindRow(insert.get(), row, first, undone);
    bindText(insert.get(), 16, review.event);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) return withCode("sync", db_.get());
    // sqlite3_changes is 0 for an ignored insert, so duplicates add nothing to `added`.
    added += sqlite3_changes(db_.get());
  }
  return std::nullopt;
}

std::optional<std::string> ReviewLog::setUndoneOfEvent(const std::string& event, bool undone) {
  std::string error;
  // Sets both columns together, so a state learned from an event is never reported back as untold.
  // An event that no row has changes nothing and is no error.
  Statement update = prepare("UPDATE reviews SET undone = ?1, event_undone = ?1 WHERE event = ?2", error);
  if (!update) return error;
  sqlite3_bind_int(update.get(), 1, undone ? 1 : 0);
  bindText(update.get(), 2, event);
  if (sqlite3_step(update.get()) != SQLITE_DONE) return withCode("sync", db_.get());
  return std::nullopt;
}

// Deletes every review whose event is not in `events`, including every unsent one (event NULL); an
// empty list therefore empties the log.
std::optional<std::string> ReviewLog::keepOnlyEvents(const std::vector<std::string>& events) {
  // The temp table belongs to this connection alone; it is emptied before and after use so no
  // event from an earlier call stays in it.
  const char* setUp = "CREATE TEMP TABLE IF NOT EXISTS kept_events (event TEXT PRIMARY KEY); DELETE FROM kept_events;";
  if (sqlite3_exec(db_.get(), setUp, nullptr, nullptr, nullptr) != SQLITE_OK) return withCode("sync", db_.get());
  std::string error;
  Statement insert = prepare("INSERT OR IGNORE INTO kept_events (event) VALUES (?1)", error);
  if (!insert) return error;
  // OR IGNORE lets the list repeat an event.
  for (const auto& event : events) {
    sqlite3_reset(insert.get());
    bindText(insert.get(), 1, event);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) return withCode("sync", db_.get());
  }
  const char* remove =
      "DELETE FROM reviews WHERE event IS NULL OR event NOT IN (SELECT event FROM kept_events); DELETE FROM "
      "kept_events;";
  if (sqlite3_exec(db_.get(), remove, nullptr, nullptr, nullptr) != SQLITE_OK) return withCode("sync", db_.get());
  return std::nullopt;
}

// Drops every event and told undo state: each review then counts as unsent again for
// unsentReviews, and none is left in untoldUndos.
std::optional<std::string> ReviewLog::forgetEvents() {
  if (sqlite3_exec(db_.get(), "UPDATE reviews SET event = NULL, event_undone = 0 WHERE event IS NOT NULL", nullptr,
                   nullptr, nullptr) != SQLITE_OK)
    return withCode("sync", db_.get());
  return std::nullopt;
}

}  // namespace lexivo::history
