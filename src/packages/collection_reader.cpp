#include "packages/collection_reader.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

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

PackageError notACollection(const std::string& detail) {
  return {"not_a_collection", detail};
}
PackageError damaged(const std::string& detail) {
  return {"damaged", detail};
}

// What a failing SQLite call says about the file: a missing table or column is a file that is no
// collection; anything else means it is one that cannot be read.
PackageError sqliteFailure(sqlite3* db, int code) {
  const std::string detail = std::string(sqlite3_errstr(code)) + ": " + sqlite3_errmsg(db);
  const int primary = code & 0xff;
  if (primary == SQLITE_ERROR || primary == SQLITE_NOTADB || primary == SQLITE_AUTH) return notACollection(detail);
  return damaged(detail);
}

std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  const int length = sqlite3_column_bytes(statement, column);
  return text ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

std::span<const std::uint8_t> columnBlob(sqlite3_stmt* statement, int column) {
  const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
  const int length = sqlite3_column_bytes(statement, column);
  return blob ? std::span(blob, static_cast<std::size_t>(length)) : std::span<const std::uint8_t>();
}

// The buffer must outlive the connection that reads it, so both live here, in that order.
class PrivateDatabase {
 public:
  explicit PrivateDatabase(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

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
    // No value can be longer than the file that holds it, unless the schema computes it.
    const auto longest = std::min<std::size_t>(bytes_.size(), INT_MAX);
    sqlite3_limit(db_.get(), SQLITE_LIMIT_LENGTH, static_cast<int>(longest));
    sqlite3_limit(db_.get(), SQLITE_LIMIT_ATTACHED, 0);
    // A schema can make any read expensive (generated columns); work stays proportional to the file.
    workLeft_ = static_cast<long long>(bytes_.size()) + 100000;
    sqlite3_progress_handler(db_.get(), kProgressEvery, &PrivateDatabase::onProgress, this);

    code = sqlite3_deserialize(db_.get(), "main", bytes_.data(), static_cast<sqlite3_int64>(bytes_.size()),
                               static_cast<sqlite3_int64>(bytes_.size()), SQLITE_DESERIALIZE_READONLY);
    if (code != SQLITE_OK) return sqliteFailure(db_.get(), code);
    if (auto error = execute("PRAGMA cell_size_check=ON")) return error;
    Statement check;
    if (auto error = prepare("PRAGMA quick_check", check)) return error;
    code = sqlite3_step(check.get());
    if (code != SQLITE_ROW) return sqliteFailure(db_.get(), code);
    if (columnText(check.get(), 0) != "ok") return damaged("quick_check: " + columnText(check.get(), 0));
    return std::nullopt;
  }

  sqlite3* get() const { return db_.get(); }

  std::optional<PackageError> prepare(const char* sql, Statement& statement) {
    sqlite3_stmt* raw = nullptr;
    const int code = sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr);
    statement.reset(raw);
    if (code != SQLITE_OK) return sqliteFailure(db_.get(), code);
    return std::nullopt;
  }

 private:
  std::optional<PackageError> execute(const char* sql) {
    Statement statement;
    if (auto error = prepare(sql, statement)) return error;
    const int code = sqlite3_step(statement.get());
    if (code != SQLITE_DONE && code != SQLITE_ROW) return sqliteFailure(db_.get(), code);
    return std::nullopt;
  }

  static int onProgress(void* self) { return --static_cast<PrivateDatabase*>(self)->workLeft_ < 0 ? 1 : 0; }

  std::vector<std::uint8_t> bytes_;
  Connection db_;
  long long workLeft_ = 0;
};

std::optional<std::int64_t> decimalId(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

using NoteTypesById = std::map<std::int64_t, NoteType>;

// Every row of a statement, stopping at the first failure.
template <typename OnRow>
std::optional<PackageError> eachRow(sqlite3* db, sqlite3_stmt* statement, OnRow onRow) {
  while (true) {
    const int code = sqlite3_step(statement);
    if (code == SQLITE_DONE) return std::nullopt;
    if (code != SQLITE_ROW) return sqliteFailure(db, code);
    if (auto error = onRow()) return error;
  }
}

std::variant<NoteTypesById, PackageError> noteTypesFromModels(PrivateDatabase& db, UnpackBudget& budget) {
  Statement statement;
  if (auto error = db.prepare("SELECT models FROM col LIMIT 1", statement)) return *error;
  const int code = sqlite3_step(statement.get());
  if (code == SQLITE_DONE) return notACollection("no col row");
  if (code != SQLITE_ROW) return sqliteFailure(db.get(), code);
  const std::string models = columnText(statement.get(), 0);
  // The parsed value takes several times the text's room; charge it like any unpacked bytes.
  if (!budget.take(models.size() * 4)) return PackageError{"too_large", "maxUnpackedBytes"};
  const auto json = nlohmann::json::parse(models, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return notACollection("col.models is no JSON object");

  NoteTypesById types;
  for (const auto& [key, model] : json.items()) {
    if (!model.is_object()) continue;
    auto id = decimalId(key);
    if (!id && model.contains("id") && model["id"].is_number_integer()) id = model["id"].get<std::int64_t>();
    if (!id) continue;
    NoteType type;
    type.id = std::to_string(*id);
    if (model.contains("name") && model["name"].is_string()) type.name = model["name"].get<std::string>();
    type.cloze = model.contains("type") && model["type"].is_number_integer() && model["type"].get<std::int64_t>() == 1;
    std::vector<std::pair<std::int64_t, std::string>> fields;
    if (model.contains("flds") && model["flds"].is_array()) {
      for (const auto& field : model["flds"]) {
        if (!field.is_object()) continue;
        const std::int64_t ord = field.contains("ord") && field["ord"].is_number_integer()
                                     ? field["ord"].get<std::int64_t>()
                                     : static_cast<std::int64_t>(fields.size());
        std::string name = field.contains("name") && field["name"].is_string() ? field["name"].get<std::string>() : "";
        fields.emplace_back(ord, std::move(name));
      }
    }
    std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& field : fields) type.fields.push_back(std::move(field.second));
    types.insert_or_assign(*id, std::move(type));
  }
  return types;
}

std::variant<NoteTypesById, PackageError> noteTypesFromTables(PrivateDatabase& db) {
  NoteTypesById types;
  Statement statement;
  if (auto error = db.prepare("SELECT id, name, config FROM notetypes ORDER BY id", statement)) return *error;
  auto error = eachRow(db.get(), statement.get(), [&]() -> std::optional<PackageError> {
    const std::int64_t id = sqlite3_column_int64(statement.get(), 0);
    NoteType type;
    type.id = std::to_string(id);
    type.name = columnText(statement.get(), 1);
    type.cloze = protoVarint(columnBlob(statement.get(), 2), 1).value_or(0) == 1;
    types.insert_or_assign(id, std::move(type));
    return std::nullopt;
  });
  if (error) return *error;

  if (auto failure = db.prepare("SELECT ntid, name FROM fields ORDER BY ntid, ord", statement)) return *failure;
  error = eachRow(db.get(), statement.get(), [&]() -> std::optional<PackageError> {
    const auto type = types.find(sqlite3_column_int64(statement.get(), 0));
    if (type != types.end()) type->second.fields.push_back(columnText(statement.get(), 1));
    return std::nullopt;
  });
  if (error) return *error;
  return types;
}

}  // namespace

std::variant<std::vector<NoteType>, PackageError> readCollection(std::vector<std::uint8_t> database,
                                                                 NoteTypeSource source, const PackageLimits& limits,
                                                                 UnpackBudget& budget) {
  PrivateDatabase db(std::move(database));
  if (auto error = db.open()) return *error;

  auto found = source == NoteTypeSource::modelsJson ? noteTypesFromModels(db, budget) : noteTypesFromTables(db);
  if (auto* error = std::get_if<PackageError>(&found)) return *error;
  auto& types = std::get<NoteTypesById>(found);

  Statement notes;
  if (auto error = db.prepare("SELECT mid, flds FROM notes ORDER BY id", notes)) return *error;
  std::size_t count = 0;
  auto error = eachRow(db.get(), notes.get(), [&]() -> std::optional<PackageError> {
    if (++count > limits.maxNotes) return PackageError{"too_large", "maxNotes"};
    const auto type = types.find(sqlite3_column_int64(notes.get(), 0));
    if (type == types.end()) return std::nullopt;  // a note without its type cannot be shown
    const std::string stored = columnText(notes.get(), 1);
    PackageNote note;
    note.fields.resize(type->second.fields.size());
    if (!budget.take(note.fields.size() * sizeof(std::string))) return PackageError{"too_large", "maxUnpackedBytes"};
    std::size_t start = 0;
    for (std::size_t index = 0; start <= stored.size(); ++index) {
      const std::size_t end = std::min(stored.find(kFieldSeparator, start), stored.size());
      if (end - start > limits.maxFieldBytes) return PackageError{"too_large", "maxFieldBytes"};
      if (index < note.fields.size()) note.fields[index] = stored.substr(start, end - start);
      start = end + 1;
    }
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
