#include "packages/collection_reader.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "packages/note_type_json.h"
#include "packages/protobuf_fields.h"
#include "text/utf8.h"

namespace lexivo::packages {

namespace {

struct ConnectionDeleter {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionDeleter>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

constexpr std::string_view kSqliteMagic{"SQLite format 3\0", 16};
constexpr int kProgressEvery = 1000;  // virtual-machine steps between looks at the work done
constexpr char kFieldSeparator = '\x1f';
// A note's fields together may be this many times the longest field (with room for every field
// of a note type at a quarter of it).
constexpr std::uint64_t kFieldsPerRow = 50;

PackageError notACollection(const std::string& detail) {
  return {"not_a_collection", detail};
}
PackageError damaged(const std::string& detail) {
  return {"damaged", detail};
}
PackageError tooLarge(const char* limit) {
  return {"too_large", limit};
}

std::string_view columnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  const int length = sqlite3_column_bytes(statement, column);
  return text ? std::string_view(text, static_cast<std::size_t>(length)) : std::string_view();
}

std::span<const std::uint8_t> columnBlob(sqlite3_stmt* statement, int column) {
  const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
  const int length = sqlite3_column_bytes(statement, column);
  return blob ? std::span(blob, static_cast<std::size_t>(length)) : std::span<const std::uint8_t>();
}

// The buffer must outlive the connection that reads it, so both live here, in that order.
class PrivateDatabase {
 public:
  PrivateDatabase(std::vector<std::uint8_t> bytes, const PackageLimits& limits, UnpackBudget& budget)
      : bytes_(std::move(bytes)), limits_(limits), budget_(budget) {}

  std::optional<PackageError> open() {
    if (bytes_.size() < 100 || std::memcmp(bytes_.data(), kSqliteMagic.data(), kSqliteMagic.size()) != 0) {
      return notACollection("no SQLite file");
    }
    // A write-ahead file would look for its -wal beside it; this copy has none and needs none.
    if (bytes_[18] == 2) bytes_[18] = 1;
    if (bytes_[19] == 2) bytes_[19] = 1;

    sqlite3* raw = nullptr;
    int code = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    db_.reset(raw);
    if (code != SQLITE_OK) return damaged("cannot open an in-memory database");
    for (const auto& [option, value] : {std::pair{SQLITE_DBCONFIG_DEFENSIVE, 1},
                                        {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                                        {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
                                        {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
                                        {SQLITE_DBCONFIG_ENABLE_VIEW, 0}}) {
      if (sqlite3_db_config(db_.get(), option, value, nullptr) != SQLITE_OK) return damaged("cannot lock down SQLite");
    }
    // No value read may be longer than a note's fields or the note types' definition can be.
    const std::uint64_t longest =
        std::max<std::uint64_t>(limits_.maxFieldBytes * kFieldsPerRow, limits_.maxNoteTypeBytes);
    sqlite3_limit(db_.get(), SQLITE_LIMIT_LENGTH, static_cast<int>(std::min<std::uint64_t>(longest, INT_MAX)));
    sqlite3_limit(db_.get(), SQLITE_LIMIT_ATTACHED, 0);
    // Work stays proportional to the file, and every batch of steps looks at the clock and the
    // cancel flag: a read that ought to stop does so within a thousand steps.
    workLeft_ = static_cast<long long>(bytes_.size()) + 100000;
    sqlite3_progress_handler(db_.get(), kProgressEvery, &PrivateDatabase::onProgress, this);

    code = sqlite3_deserialize(db_.get(), "main", bytes_.data(), static_cast<sqlite3_int64>(bytes_.size()),
                               static_cast<sqlite3_int64>(bytes_.size()), SQLITE_DESERIALIZE_READONLY);
    if (code != SQLITE_OK) return failure(code);
    // The check below would run a table's CHECK constraints over every row: expressions the file wrote.
    for (const char* setting : {"PRAGMA cell_size_check=ON", "PRAGMA ignore_check_constraints=ON"}) {
      if (auto error = execute(setting)) return error;
    }
    if (auto error = refuseComputedValues()) return error;
    Statement check;
    if (auto error = prepare("PRAGMA quick_check", check)) return error;
    code = sqlite3_step(check.get());
    if (code != SQLITE_ROW) return failure(code);
    if (columnText(check.get(), 0) != "ok") return damaged("quick_check: " + std::string(columnText(check.get(), 0)));
    return std::nullopt;
  }

  sqlite3* get() const { return db_.get(); }

  std::optional<PackageError> prepare(const char* sql, Statement& statement) {
    sqlite3_stmt* raw = nullptr;
    const int code = sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr);
    statement.reset(raw);
    if (code != SQLITE_OK) return failure(code);
    return std::nullopt;
  }

  // What a failing SQLite call says about the file: a missing table or column is a file that is no
  // collection, a value past the length limit one too large, a stop asked for is that stop; anything
  // else means it is one that cannot be read.
  PackageError failure(int code) {
    const std::string detail = std::string(sqlite3_errstr(code)) + ": " + sqlite3_errmsg(db_.get());
    const int primary = code & 0xff;
    if (primary == SQLITE_INTERRUPT) {
      if (auto stop = budget_.interruption()) return *stop;
      return damaged("too much work for its size");
    }
    if (primary == SQLITE_TOOBIG) return tooLarge("maxNoteTypeBytes");
    if (primary == SQLITE_ERROR || primary == SQLITE_NOTADB || primary == SQLITE_AUTH) return notACollection(detail);
    return damaged(detail);
  }

 private:
  std::optional<PackageError> execute(const char* sql) {
    Statement statement;
    if (auto error = prepare(sql, statement)) return error;
    const int code = sqlite3_step(statement.get());
    if (code != SQLITE_DONE && code != SQLITE_ROW) return failure(code);
    return std::nullopt;
  }

  // A collection stores what it holds: a value computed when read (a generated column, a virtual
  // table's module) could be made gigabytes long or take hours from a few bytes of schema, past every
  // limit above. The checks of virtual tables come first: looking at one's columns would start its module.
  std::optional<PackageError> refuseComputedValues() {
    // SQLite's own list says which tables are virtual, whatever the schema's text and root page claim.
    for (const char* sql : {"SELECT name FROM pragma_table_list WHERE type = 'virtual'",
                            "SELECT t.name FROM pragma_table_list AS t, pragma_table_xinfo(t.name, t.schema) AS c "
                            "WHERE t.type IN ('table', 'shadow') AND c.hidden != 0"}) {
      Statement statement;
      if (auto error = prepare(sql, statement)) return error;
      const int code = sqlite3_step(statement.get());
      if (code == SQLITE_ROW)
        return notACollection("computed values in " + std::string(columnText(statement.get(), 0)));
      if (code != SQLITE_DONE) return failure(code);
    }
    return std::nullopt;
  }

  static int onProgress(void* self) {
    auto* db = static_cast<PrivateDatabase*>(self);
    return --db->workLeft_ < 0 || db->budget_.interruption() ? 1 : 0;
  }

  std::vector<std::uint8_t> bytes_;
  const PackageLimits& limits_;
  UnpackBudget& budget_;
  Connection db_;
  long long workLeft_ = 0;
};

// Every row of a statement, stopping at the first failure.
template <typename OnRow>
std::optional<PackageError> eachRow(PrivateDatabase& db, sqlite3_stmt* statement, OnRow onRow) {
  while (true) {
    const int code = sqlite3_step(statement);
    if (code == SQLITE_DONE) return std::nullopt;
    if (code != SQLITE_ROW) return db.failure(code);
    if (auto error = onRow()) return error;
  }
}

std::variant<NoteTypesById, PackageError> noteTypesFromModels(PrivateDatabase& db, const PackageLimits& limits,
                                                              UnpackBudget& budget) {
  Statement statement;
  if (auto error = db.prepare("SELECT models FROM col LIMIT 1", statement)) return *error;
  const int code = sqlite3_step(statement.get());
  if (code == SQLITE_DONE) return notACollection("no col row");
  if (code != SQLITE_ROW) return db.failure(code);
  const std::string_view models = columnText(statement.get(), 0);
  if (models.size() > limits.maxNoteTypeBytes) return tooLarge("maxNoteTypeBytes");
  return noteTypesFromJson(models, limits, budget);
}

std::variant<NoteTypesById, PackageError> noteTypesFromTables(PrivateDatabase& db, const PackageLimits& limits,
                                                              UnpackBudget& budget) {
  NoteTypesById types;
  Statement statement;
  if (auto error = db.prepare("SELECT id, name, config FROM notetypes ORDER BY id", statement)) return *error;
  auto error = eachRow(db, statement.get(), [&]() -> std::optional<PackageError> {
    if (types.size() >= limits.maxNoteTypes) return tooLarge("maxNoteTypes");
    const std::string_view name = columnText(statement.get(), 1);
    const auto config = columnBlob(statement.get(), 2);
    if (name.size() + config.size() > limits.maxNoteTypeBytes) return tooLarge("maxNoteTypeBytes");
    if (!budget.take(kNoteTypeBytes + keptStringBytes(name.size()))) return tooLarge("maxUnpackedBytes");
    const std::int64_t id = sqlite3_column_int64(statement.get(), 0);
    NoteType type;
    type.id = std::to_string(id);
    type.name = name;
    type.cloze = protoVarint(config, 1).value_or(0) == 1;
    types.insert_or_assign(id, std::move(type));
    return std::nullopt;
  });
  if (error) return *error;

  if (auto failure = db.prepare("SELECT ntid, name FROM fields ORDER BY ntid, ord", statement)) return *failure;
  error = eachRow(db, statement.get(), [&]() -> std::optional<PackageError> {
    const auto type = types.find(sqlite3_column_int64(statement.get(), 0));
    if (type == types.end()) return std::nullopt;
    if (type->second.fields.size() >= limits.maxFieldsPerNoteType) return tooLarge("maxFieldsPerNoteType");
    const std::string_view name = columnText(statement.get(), 1);
    if (!budget.take(keptStringBytes(name.size()))) return tooLarge("maxUnpackedBytes");
    type->second.fields.emplace_back(name);
    return std::nullopt;
  });
  if (error) return *error;
  return types;
}

}  // namespace

std::variant<std::vector<NoteType>, PackageError> readCollection(std::vector<std::uint8_t> database,
                                                                 NoteTypeSource source, const PackageLimits& limits,
                                                                 UnpackBudget& budget) {
  PrivateDatabase db(std::move(database), limits, budget);
  if (auto error = db.open()) return *error;

  auto found = source == NoteTypeSource::modelsJson ? noteTypesFromModels(db, limits, budget)
                                                    : noteTypesFromTables(db, limits, budget);
  if (auto* error = std::get_if<PackageError>(&found)) return *error;
  auto& types = std::get<NoteTypesById>(found);

  Statement notes;
  if (auto error = db.prepare("SELECT mid, flds FROM notes ORDER BY id", notes)) return *error;
  std::size_t count = 0;
  auto error = eachRow(db, notes.get(), [&]() -> std::optional<PackageError> {
    if (++count > limits.maxNotes) return tooLarge("maxNotes");
    const auto type = types.find(sqlite3_column_int64(notes.get(), 0));
    if (type == types.end()) return std::nullopt;  // a note without its type cannot be shown
    const std::string_view stored = columnText(notes.get(), 1);
    PackageNote note;
    note.fields.resize(type->second.fields.size());
    // The note in its type's list (which may have grown to twice its length), then every field kept.
    std::uint64_t cost = 2 * sizeof(PackageNote);
    std::size_t start = 0, filled = 0;
    for (std::size_t index = 0; start <= stored.size(); ++index) {
      const std::size_t end = std::min(stored.find(kFieldSeparator, start), stored.size());
      if (end - start > limits.maxFieldBytes) return tooLarge("maxFieldBytes");
      if (index < note.fields.size()) {
        note.fields[index] = stored.substr(start, end - start);
        cost += keptStringBytes(end - start);
        ++filled;
      }
      start = end + 1;
    }
    cost += keptStringBytes(0) * (note.fields.size() - filled);
    if (!budget.take(cost)) return tooLarge("maxUnpackedBytes");
    type->second.notes.push_back(std::move(note));
    return std::nullopt;
  });
  if (error) return *error;

  std::vector<NoteType> withNotes;
  for (auto& [id, type] : types) {
    if (type.notes.empty()) continue;
    type.name = text::toValidUtf8(type.name);
    for (auto& field : type.fields) field = text::toValidUtf8(field);
    withNotes.push_back(std::move(type));
  }
  return withNotes;
}

}  // namespace lexivo::packages
