#pragma once
// Owning handles for SQLite's connection and statement objects, and the text of SQLite's last error.
#include <sqlite3.h>

#include <memory>
#include <string>

namespace lexivo::history {

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

inline std::string sqliteError(sqlite3* db) {
  return db ? sqlite3_errmsg(db) : "out of memory";
}

}  // namespace lexivo::history
