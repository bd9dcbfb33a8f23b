#pragma once
// The page's commands on the review log (history/review_log.h), which is opened on first use:
//   review_log_append {review}                → {id, first, kept}  kept: the name a damaged log was
//                                                kept under when this start made a new one, else null
//   review_log_undo   {id, undone = true}     → {found}
//   review_log_read   {from, to, withUndone, mode?, asJsonText?}
//                                             → [review, …] with from ≤ at < to (ms), oldest first, of
//                                                `mode` only when given; with asJsonText the same
//                                                array as one JSON text
//   review_log_read   {…, limit, afterId = 0}  → {rows | rowsText, count, lastId}  one page: up to
//                                                `limit` of those rows with an id above afterId, by id;
//                                                lastId (null when none) is where the next page starts
//   review_log_clear  {}                      → {}  (the full reset, after its backup)
//   review_log_days   {mode, from, words?}     → {days, utcDays}  the statistics' sums (review_log.h)
// Errors read "review log: …".
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "commands/command_result.h"
#include "history/review_log.h"

namespace lexivo::commands {

class ReviewLogCommands {
 public:
  CommandResult run(std::string_view command, const std::optional<std::filesystem::path>& dataDir,
                    const nlohmann::json& args, std::ostream& log);

  static bool handles(std::string_view command);

  // The open log of `dataDir`, opening it when needed; null with `error` when it cannot be.
  history::ReviewLog* logFor(const std::optional<std::filesystem::path>& dataDir, std::string& error,
                             std::ostream& log);
  // Closes the log (before a restore or a reset replaces its file).
  void close() { log_.reset(); }

 private:
  std::unique_ptr<history::ReviewLog> log_;
  std::optional<std::string> keptUnreported_;
};

}  // namespace lexivo::commands
