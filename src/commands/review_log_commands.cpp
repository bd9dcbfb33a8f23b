/*
 * Serves the review log commands. run gets the log for the data folder through logFor, decodes
 * each command's arguments, calls the matching ReviewLog method and turns its error text into a
 * failure. integerArg and boolArg read arguments with fallbacks. A log that could not be opened
 * and was kept aside is logged at once and reported to the page with the next successful append.
 * Reads return the rows whole or in pages, either as objects or as one JSON text.
 */
#include "commands/review_log_commands.h"

#include <cmath>
#include <limits>

#include "commands/log_quote.h"

namespace lexivo::commands {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kAppend = "review_log_append";
constexpr std::string_view kUndo = "review_log_undo";
constexpr std::string_view kRead = "review_log_read";
constexpr std::string_view kClear = "review_log_clear";
constexpr std::string_view kDays = "review_log_days";

// A whole number of `args[key]`, `fallback` when left out; an error text otherwise.
std::optional<std::int64_t> integerArg(std::string_view command, const json& args, const char* key,
                                       std::optional<std::int64_t> fallback, std::string& error) {
  const json* value = args.is_object() && args.contains(key) ? &args[key] : nullptr;
  // A null value counts as left out. A required argument (no fallback) that is left out sets
  // `error`, and nothing is returned.
  if (!value || value->is_null()) {
    if (!fallback)
      error = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: missing";
    return fallback;
  }
  if (value->is_number_integer() || value->is_number_unsigned()) return value->get<std::int64_t>();
  // A finite float is truncated toward zero, so 3.9 becomes 3. NaN and infinity are refused.
  if (value->is_number_float() && std::isfinite(value->get<double>()))
    return static_cast<std::int64_t>(value->get<double>());
  error = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: not a number";
  return std::nullopt;
}

// Anything but a boolean, a string "true" among them, takes the fallback.
bool boolArg(const json& args, const char* key, bool fallback) {
  return args.is_object() && args.contains(key) && args[key].is_boolean() ? args[key].get<bool>() : fallback;
}

}  // namespace

bool ReviewLogCommands::handles(std::string_view command) {
  return command == kAppend || command == kUndo || command == kRead || command == kClear || command == kDays;
}

history::ReviewLog* ReviewLogCommands::logFor(const std::optional<fs::path>& dataDir, std::string& error,
                                              std::ostream& log) {
  if (!dataDir) {
    error = "review log: no data folder";
    return nullptr;
  }
  const fs::path file = *dataDir / history::kReviewLogFile;
  // The open log is reused while the data folder stays the same; another folder opens a new log in
  // its place.
  if (log_ && log_->file() == file) return log_.get();
  std::error_code ignored;
  // The folder is created first. A failure here is ignored, because open then reports its own
  // error.
  fs::create_directories(*dataDir, ignored);
  std::optional<std::string> kept;
  log_ = history::ReviewLog::open(file, error, kept);
  // `kept` names a damaged log that was kept aside. It is logged now and held until an append can
  // tell the page.
  if (kept) {
    log << "[review_log] could not be opened (" << error << "); kept as " << quoteForLog(kept->c_str()) << '\n';
    keptUnreported_ = kept;
  }
  if (!log_) log << "[review_log] " << error << '\n';
  return log_.get();
}

CommandResult ReviewLogCommands::run(std::string_view command, const std::optional<fs::path>& dataDir, const json& args,
                                     std::ostream& log) {
  // `error` is shared: logFor fills it on failure, and the later integerArg calls are checked
  // through empty().
  std::string error;
  history::ReviewLog* reviews = logFor(dataDir, error, log);
  if (!reviews) return CommandResult::failure(error);
  if (command == kAppend) {
    if (!args.is_object() || !args.contains("review")) {
      return CommandResult::failure("invalid args `review` for command `review_log_append`: missing");
    }
    json answer;
    if (auto failure = reviews->append(args["review"], answer)) return CommandResult::failure(*failure);
    // The kept name goes out once, with the first successful append, and null after that.
    answer["kept"] = keptUnreported_ ? json(*keptUnreported_) : json(nullptr);
    keptUnreported_.reset();
    return CommandResult::success(std::move(answer));
  }
  if (command == kUndo) {
    // `id` has no fallback, so a missing one fails here, before *id is read.
    auto id = integerArg(command, args, "id", std::nullopt, error);
    if (!error.empty()) return CommandResult::failure(error);
    bool found = false;
    // `undone` is true when it is absent or not a boolean.
    if (auto failure = reviews->setUndone(*id, boolArg(args, "undone", true), found))
      return CommandResult::failure(*failure);
    return CommandResult::success({{"found", found}});
  }
  if (command == kDays) {
    auto from = integerArg(command, args, "from", 0, error);
    if (!error.empty()) return CommandResult::failure(error);
    const json* mode = args.is_object() && args.contains("mode") ? &args["mode"] : nullptr;
    if (!mode || !mode->is_string())
      return CommandResult::failure("invalid args `mode` for command `review_log_days`: missing");
    // `words` stays empty unless an array is sent, and entries that are not strings are dropped,
    // so an empty array differs from none.
    std::optional<std::set<std::string, std::less<>>> words;
    if (args.contains("words") && args["words"].is_array()) {
      words.emplace();
      for (const auto& word : args["words"]) {
        if (word.is_string()) words->insert(word.get<std::string>());
      }
    }
    json figures;
    if (auto failure = reviews->dayFigures(mode->get<std::string>(), *from, words, figures))
      return CommandResult::failure(*failure);
    return CommandResult::success(std::move(figures));
  }
  if (command == kClear) {
    if (auto failure = reviews->clear()) return CommandResult::failure(*failure);
    return CommandResult::success(json::object());
  }
  // What remains is review_log_read. `from` defaults to 0 and `to` to the largest int64, so
  // leaving out both covers the whole range.
  auto from = integerArg(command, args, "from", 0, error);
  auto to = integerArg(command, args, "to", std::numeric_limits<std::int64_t>::max(), error);
  if (!error.empty()) return CommandResult::failure(error);
  std::optional<std::string> mode;
  // A null mode is the same as none; any other value that is not a string is refused.
  if (args.is_object() && args.contains("mode") && !args["mode"].is_null()) {
    if (!args["mode"].is_string())
      return CommandResult::failure("invalid args `mode` for command `review_log_read`: not a string");
    mode = args["mode"].get<std::string>();
  }
  const bool withUndone = boolArg(args, "withUndone", false);
  // As text, rows cross to the page as a single string, which a worker there can parse: as objects,
  // each of them would be built on the page's own thread. Bytes that are no UTF-8 (a damaged or
  // foreign log) become U+FFFD rather than fail the whole reading.
  const auto asText = [](const json& rows) { return rows.dump(-1, ' ', false, json::error_handler_t::replace); };
  // Without a limit, or with a null one, the whole range is read at once.
  const bool paged = args.is_object() && args.contains("limit") && !args["limit"].is_null();
  if (paged) {
    // A whole log as one reply holds the page's thread while it arrives: read in pages, each small.
    auto limit = integerArg(command, args, "limit", std::nullopt, error);
    auto afterId = integerArg(command, args, "afterId", 0, error);
    if (!error.empty()) return CommandResult::failure(error);
    if (*limit < 1) return CommandResult::failure("invalid args `limit` for command `review_log_read`: below 1");
    json rows;
    if (auto failure = reviews->readPage(*from, *to, withUndone, mode, *afterId, *limit, rows))
      return CommandResult::failure(*failure);
    // lastId is the page's last row id, for the next request's afterId. It is null when the page
    // is empty.
    json page = {{"count", rows.size()}, {"lastId", rows.empty() ? json(nullptr) : rows.back()["id"]}};
    if (boolArg(args, "asJsonText", false))
      page["rowsText"] = asText(rows);
    else
      page["rows"] = std::move(rows);
    return CommandResult::success(std::move(page));
  }
  json rows;
  if (auto failure = reviews->read(*from, *to, withUndone, rows, mode)) return CommandResult::failure(*failure);
  // Unpaged text is a bare JSON string, not an object with rowsText.
  if (boolArg(args, "asJsonText", false)) return CommandResult::success(json(asText(rows)));
  return CommandResult::success(std::move(rows));
}

}  // namespace lexivo::commands
