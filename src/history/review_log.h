#pragma once
// The review log: every answer the learner gives, one row each, in an SQLite file in the data folder.
// Appending costs the same at any size (one indexed insert), a year is read by its time index, and
// a kill at any moment leaves the log as of its last commit (write-ahead log, synced on commit).
//
// A review as the page sends and reads it (JSON, times in ms since the epoch, UTC):
//   at, word, deck, mode ("flash" | "write" | "verbs"), session, correct, levelBefore, dueBefore, levelAfter,
//   dueAfter (due times as the progress document keeps them), memory (the schedule's state after the
//   answer, any JSON value, or null), tookMs (capped at 60,000 by the page), utcOffsetMin (minutes
//   east of UTC in force where the answer was given, or null for answers logged before it was kept)
// and the log adds: id, first (the card's first answer in that session, undone ones not counted),
// undone.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "history/sqlite_handle.h"

namespace lexivo::history {

// 2: utc_offset_min added; 3: each review may name the sync event it is (`event`) and what the last
// event about it said of undoing it (`event_undone`). Older logs gain the columns, empty, when opened.
inline constexpr int kReviewLogSchema = 3;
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
  // The reviews with from ≤ at < to, oldest first; undone ones only when asked for, those of one
  // training mode only when `mode` is given.
  std::optional<std::string> read(std::int64_t fromMs, std::int64_t toMs, bool withUndone, nlohmann::json& rows,
                                  const std::optional<std::string>& mode = std::nullopt);
  // The same reviews a page at a time: up to `limit` with an id above `afterId`, by id. Rows are only
  // ever appended, so reading on after the last id of each page loses and repeats none.
  std::optional<std::string> readPage(std::int64_t fromMs, std::int64_t toMs, bool withUndone,
                                      const std::optional<std::string>& mode, std::int64_t afterId, std::int64_t limit,
                                      nlohmann::json& rows);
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
  // {"days": {"2026-12-15": {answers, right, ms, first, firstRight, dueAdaptive, dueAdaptiveRight,
  // dueFixed, dueFixedRight}, …}, "utcDays": [20437, …], "total": every counted review}; due…: first
  // answers to cards on a day's interval that were due (reviews, as the retention counts them), by
  // the schedule that answered them (a memory in the row: the adaptive one), as the page's rules do.
  // One pass over the log, so a year of reviews never leaves the host one by one.
  std::optional<std::string> dayFigures(const std::string& mode, std::int64_t fromMs,
                                        const std::optional<std::set<std::string, std::less<>>>& words,
                                        nlohmann::json& figures);
  // Folds the write-ahead file into the log file, so the file alone holds everything.
  std::optional<std::string> checkpoint();

  // Sync through a folder (sync/): a review that is a sync event names it in `event`, the event's id.
  // Runs `work` as one transaction: all of its changes or none.
  std::optional<std::string> transaction(const std::function<std::optional<std::string>()>& work);
  // The largest id in the log, 0 when it is empty.
  std::optional<std::string> lastId(std::int64_t& id);
  // Up to `limit` reviews with an id above `afterId` that are no event yet, oldest first, as read()
  // gives them (undone ones too).
  std::optional<std::string> unsentReviews(std::int64_t afterId, int limit, nlohmann::json& rows);
  // Names the event that review `id` became, told as not undone.
  std::optional<std::string> markSent(std::int64_t id, const std::string& event);
  // The reviews whose undo state changed since an event last told it: [{id, event, undone, word, mode}].
  std::optional<std::string> untoldUndos(nlohmann::json& rows);
  // Records that an event told review `id`'s undo state.
  std::optional<std::string> markUndoTold(std::int64_t id, bool undone);
  // Another device's review: its event's body (the fields of a review), the event's id, and whether
  // the latest undo naming it says undone. The body is looked at, not copied.
  struct SyncedReview {
    const nlohmann::json* body;
    std::string event;
    bool undone = false;
  };
  // Adds other devices' reviews; one whose event is in the log already is left as it is, one without a
  // review's fields is left out. `added` counts the new ones.
  std::optional<std::string> insertSynced(const std::vector<SyncedReview>& reviews, int& added);
  // The undo state of the review that is `event`, as its latest undo event says.
  std::optional<std::string> setUndoneOfEvent(const std::string& event, bool undone);
  // Removes every review that is not one of `events` (a reset from another device: what came before
  // it no longer counts).
  std::optional<std::string> keepOnlyEvents(const std::vector<std::string>& events);
  // Forgets which events the reviews were (a reset made here: every review is told again after it).
  std::optional<std::string> forgetEvents();

  const std::filesystem::path& file() const { return file_; }

 private:
  ReviewLog(Connection db, std::filesystem::path file) : db_(std::move(db)), file_(std::move(file)) {}
  Statement prepare(const char* sql, std::string& error);
  // Every row `select` (over kColumns) gives, as read() answers them.
  std::optional<std::string> readRows(sqlite3_stmt* select, nlohmann::json& rows);
  // What read and readPage share: the reviews in the range with an id above `afterId`, by time or by
  // id, at most `limit` (negative: all).
  std::optional<std::string> select(std::int64_t fromMs, std::int64_t toMs, bool withUndone,
                                    const std::optional<std::string>& mode, std::int64_t afterId, std::int64_t limit,
                                    bool byId, nlohmann::json& rows);

  Connection db_;
  std::filesystem::path file_;
};

}  // namespace lexivo::history
