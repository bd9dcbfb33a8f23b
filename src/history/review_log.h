#pragma once
// The review log: every answer the learner gives, one row each, in an SQLite file in the data folder.
// Appending costs the same at any size (one indexed insert), a year is read by its time index, and
// a kill at any moment leaves the log as of its last commit (write-ahead log, synced on commit).
//
// A review as the page sends and reads it (JSON, times in ms since the epoch, UTC):
//   at, word, deck, mode ("flash" | "write"), session, correct, levelBefore, dueBefore, levelAfter,
//   dueAfter (due times as the progress document keeps them), memory (the schedule's state after the
//   answer, any JSON value, or null), tookMs (capped at 60,000 by the page), utcOffsetMin (minutes
//   east of UTC in force where the answer was given, or null for answers logged before it was kept)
// and the log adds: id, first (the card's first answer in that session, undone ones not counted),
// undone.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "history/sqlite_handle.h"

namespace lexivo::history {

// 2: utc_offset_min added (version 1 logs gain the column, empty, when they are opened).
inline constexpr int kReviewLogSchema = 2;
inline constexpr const char* kReviewLogFile = "review_log.sqlite3";

class ReviewLog {
 public:
  // Opens the log at `file`, making it when there is none. A file that is no log (or a damaged one,
  // or one of a newer schema) is kept aside under a name of its own, `kept` says which, and a new log
  // is started: a log is never a reason not to train. Null with `error` when the file cannot be
  // opened or made at all (no folder, no right to write, a full disk).
  static std::unique_ptr<ReviewLog> open(const std::filesystem::path& file, std::string& error,
                                         std::optional<std::string>& kept);

  // Appends one review (see above for its fields); answers {"id": …, "first": …}.
  std::optional<std::string> append(const nlohmann::json& review, nlohmann::json& answer);
  // Marks a review undone (or not); `found` says whether there is one with that id.
  std::optional<std::string> setUndone(std::int64_t id, bool undone, bool& found);
  // The reviews with from ≤ at < to, oldest first; undone ones only when asked for.
  std::optional<std::string> read(std::int64_t fromMs, std::int64_t toMs, bool withUndone, nlohmann::json& rows);
  // A consistent copy of the whole log at `target` (replaced if there), made while the log stays usable.
  std::optional<std::string> copyTo(const std::filesystem::path& target);
  // The reviews in the log, undone ones not counted.
  std::optional<std::string> count(std::int64_t& reviews);
  // Removes every review (the full reset).
  std::optional<std::string> clear();
  // Adds reviews as an export holds them (with their own `first` and `undone`), all or none; the
  // ids are new. For a fresh log that an import fills.
  std::optional<std::string> insertExported(const nlohmann::json& rows);
  // The counted reviews (not undone, of `mode`, of a word in `words` when given) summed up by local
  // calendar day from `fromMs` on, and the UTC days (ms / 86,400,000) with answers of all time:
  // {"days": {"2026-12-15": {answers, right, ms, first, firstRight}, …}, "utcDays": [20437, …]}.
  // One pass over the log, so a year of reviews never leaves the host one by one.
  std::optional<std::string> dayFigures(const std::string& mode, std::int64_t fromMs,
                                        const std::optional<std::set<std::string, std::less<>>>& words,
                                        nlohmann::json& figures);
  // Folds the write-ahead file into the log file, so the file alone holds everything.
  std::optional<std::string> checkpoint();

  const std::filesystem::path& file() const { return file_; }

 private:
  ReviewLog(Connection db, std::filesystem::path file) : db_(std::move(db)), file_(std::move(file)) {}
  Statement prepare(const char* sql, std::string& error);

  Connection db_;
  std::filesystem::path file_;
};

}  // namespace lexivo::history
