// The review log as the page uses it through its commands: what an answer stores, which answer is a
// card's first in its session, undo, reading a span of time, two writers, a log of the first schema,
// and logs that are damaged, of a newer program, or cannot be opened at all.
#include "history/review_log.h"

#include <gtest/gtest.h>

#include <sstream>

#include "commands/command_dispatcher.h"
#include "support/update_fixtures.h"

using namespace lexivo::commands;
using lexivo::testing::readFile;
using lexivo::testing::ScratchFolder;
using lexivo::testing::writeFile;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Builds one answer as the page sends it; the after-values follow `correct`. A right answer raises
// the level to 1 and puts the due time 60 after the answer's second (`at` is in ms, so it is
// divided by 1000). A wrong one leaves level 0 and due at that second. Example: at=1765800000000,
// correct gives dueAfter 1765800060.
json review(std::int64_t at, const std::string& word, bool correct, const std::string& session = "s1",
            const std::string& mode = "flash") {
  return {{"at", at},
          {"word", word},
          {"deck", "a1"},
          {"mode", mode},
          {"session", session},
          {"correct", correct},
          {"levelBefore", 0},
          {"dueBefore", 0},
          {"levelAfter", correct ? 1 : 0},
          {"dueAfter", at / 1000 + (correct ? 60 : 0)},
          {"tookMs", 1200}};
}

// Each test gets its own scratch folder as the data directory; the dispatcher reaches the log
// through the callback, and its messages go to the `log` stream.
class ReviewLogCommandsTest : public ::testing::Test {
 protected:
  ScratchFolder scratch{"review-log"};
  std::ostringstream log;
  // Members are initialised in declaration order, so the scratch folder and the stream exist
  // before the dispatcher that refers to them, and the dispatcher is destroyed first.
  CommandDispatcher dispatcher{
      CommandEnvironment{[this] { return std::optional<fs::path>(scratch.path()); }, nullptr, nullptr, &log, nullptr}};

  // Relies on dispatch answering through the callback before it returns; if it does not, a
  // default-constructed CommandResult comes back.
  CommandResult call(const std::string& command, const json& args) {
    CommandResult result;
    dispatcher.dispatch(command, args, [&](CommandResult r) { result = std::move(r); });
    return result;
  }
  // Failure is reported without stopping the test, and the failed result's value is still
  // returned, so the expectations that follow fail too instead of reading stale data.
  json ok(const std::string& command, const json& args) {
    CommandResult result = call(command, args);
    EXPECT_TRUE(result.ok) << command << ": " << result.error;
    return result.value;
  }
};

TEST_F(ReviewLogCommandsTest, AnswersAreKeptWithTheirFirstMarkAndUndoneOnesLeaveTheReading) {
  // [word, session, mode, expected first]
  struct Step {
    const char* word;
    const char* session;
    const char* mode;
    bool first;
  };
  // `first` depends on word, session and mode together: olá again in s1 flash is not first, but
  // the same word in another mode or another session is, and so is a new word.
  const Step steps[] = {
      {"olá", "s1", "flash", true}, {"olá", "s1", "flash", false},  {"olá", "s1", "write", true},
      {"olá", "s2", "flash", true}, {"adeus", "s1", "flash", true},
  };
  std::vector<std::int64_t> ids;
  // `at` grows by one per answer, so the five rows sit at +0 to +4 ms.
  std::int64_t at = 1765800000000;
  for (const auto& step : steps) {
    json answer = ok("review_log_append", {{"review", review(at++, step.word, true, step.session, step.mode)}});
    EXPECT_EQ(answer["first"], step.first) << step.word << " " << step.session << " " << step.mode;
    // `kept` stays null because nothing was set aside while the log was opened.
    EXPECT_EQ(answer["kept"], nullptr);
    ids.push_back(answer["id"]);
  }
  // `from` is inclusive and `to` exclusive: the range +0 to +2 returns the rows at +0 and +1, so
  // two rows.
  json rows = ok("review_log_read", {{"from", 1765800000000}, {"to", 1765800000002}});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["word"], "olá");
  EXPECT_EQ(rows[0]["at"], 1765800000000);
  EXPECT_EQ(rows[0]["levelAfter"], 1);
  EXPECT_EQ(rows[0]["tookMs"], 1200);
  // No memory was sent, so the row gives back null, not an absent key.
  EXPECT_EQ(rows[0]["memory"], nullptr);
  // rows[1] is the repeated olá in s1 flash, so it is not first.
  EXPECT_EQ(rows[1]["first"], false);

  // Undoing the first answer: it leaves the reading, and the next answer to the card is its first again.
  EXPECT_EQ(ok("review_log_undo", {{"id", ids[0]}})["found"], true);
  // Once both olá/s1/flash answers are undone, none is left to count, so the next one, which
  // defaults to s1 and flash, is first again.
  EXPECT_EQ(ok("review_log_undo", {{"id", ids[1]}})["found"], true);
  EXPECT_EQ(ok("review_log_append", {{"review", review(at++, "olá", false)}})["first"], true);
  // Six appended minus two undone leaves four in the normal reading.
  EXPECT_EQ(ok("review_log_read", {{"from", 0}}).size(), 4u);
  json all = ok("review_log_read", {{"withUndone", true}});
  // With undone rows all six come back, oldest first, so the undone ids[0] leads.
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0]["undone"], true);
  // An unknown id is not an error; it only reports found false.
  EXPECT_EQ(ok("review_log_undo", {{"id", 9999}})["found"], false);

  // The schedule's memory state goes in as JSON and comes back so.
  json withMemory = review(at, "bom dia", true);
  withMemory["memory"] = {{"stability", 2.5}, {"difficulty", 5.1}};
  ok("review_log_append", {{"review", withMemory}});
  EXPECT_EQ(ok("review_log_read", {{"from", at}})[0]["memory"]["stability"], 2.5);
}

TEST_F(ReviewLogCommandsTest, ReadingOneModeAndAsOneJsonText) {
  std::int64_t at = 1765800000000;
  // Modes at +0 to +3 are flash, write, flash and verbs, so the only kept write is at +1.
  for (const char* mode : {"flash", "write", "flash", "verbs"})
    ok("review_log_append", {{"review", review(at++, "olá", true, "s1", mode)}});
  // A second write at +4 is added and then undone, so it shows only with withUndone.
  json undone = ok("review_log_append", {{"review", review(at++, "adeus", true, "s1", "write")}});
  ok("review_log_undo", {{"id", undone["id"]}});

  json writes = ok("review_log_read", {{"mode", "write"}});
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0]["at"], 1765800000001);
  EXPECT_EQ(ok("review_log_read", {{"mode", "write"}, {"withUndone", true}}).size(), 2u);
  // The flash rows are at +0 and +2; starting at +1 leaves one.
  EXPECT_EQ(ok("review_log_read", {{"mode", "flash"}, {"from", 1765800000001}}).size(), 1u);
  // An unknown mode gives an empty list, not an error.
  EXPECT_TRUE(ok("review_log_read", {{"mode", "nothing"}}).empty());

  // The text holds the very rows the objects do; a word that is no UTF-8 in the file spoils no reading.
  json text = ok("review_log_read", {{"asJsonText", true}});
  ASSERT_TRUE(text.is_string());
  // The text form parses back to exactly the rows that the object form returns.
  EXPECT_EQ(json::parse(text.get<std::string>()), ok("review_log_read", json::object()));
  // The text matches dump() of the objects byte for byte, so it also follows the library's default
  // key order and spacing.
  EXPECT_EQ(ok("review_log_read", {{"mode", "verbs"}, {"asJsonText", true}}),
            json(ok("review_log_read", {{"mode", "verbs"}}).dump()));
  // The byte \xe1 has no continuation bytes after it, so this word is not valid UTF-8; it is
  // stored as given, and reading replaces it with U+FFFD instead of failing.
  ok("review_log_append", {{"review", review(at++, "ol\xe1", true, "s1", "verbs")}});
  json damaged = json::parse(ok("review_log_read", {{"mode", "verbs"}, {"asJsonText", true}}).get<std::string>());
  ASSERT_EQ(damaged.size(), 2u);
  EXPECT_EQ(damaged[1]["word"], "ol\uFFFD");

  // Argument types are checked before the log is touched, and the message names both the key and
  // the command.
  CommandResult wrong = call("review_log_read", {{"mode", 3}});
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.error, "invalid args `mode` for command `review_log_read`: not a string");
}

TEST_F(ReviewLogCommandsTest, ReadingInPagesLosesAndRepeatsNoRowWhileAnswersAreAppended) {
  // Six flash rows among others, one undone, one answered earlier than the rows before it.
  std::int64_t at = 1765800000000;
  std::vector<std::int64_t> flashIds;
  for (int i = 0; i < 9; ++i) {
    // i runs 0 to 8, and i%3 != 1 makes i=0,2,3,5,6,8 flash (six rows) and 1,4,7 write; i=6 is
    // dated 100 ms before all the others.
    const bool flash = i % 3 != 1;
    json added = ok("review_log_append",
                    {{"review", review(i == 6 ? at - 100 : at + i, "w", true, "s1", flash ? "flash" : "write")}});
    if (flash) flashIds.push_back(added["id"]);
  }
  // Undoing the second flash row (i=2) takes it out of the expected list as well.
  ok("review_log_undo", {{"id", flashIds[1]}});
  flashIds.erase(flashIds.begin() + 1);

  std::vector<std::int64_t> seen;
  // A null afterId starts at the beginning of the log.
  json afterId = nullptr;
  bool appended = false;
  // The page cap ends the loop even if the pages never grow short.
  for (int pages = 0; pages < 10; ++pages) {
    // With `limit`, the answer becomes an object with count, lastId and rows, or rowsText when
    // asJsonText is set.
    json page = ok("review_log_read", {{"mode", "flash"}, {"limit", 2}, {"afterId", afterId}, {"asJsonText", true}});
    json rows = json::parse(page["rowsText"].get<std::string>());
    ASSERT_LE(rows.size(), 2u);
    ASSERT_EQ(page["count"], rows.size());
    for (const auto& row : rows) {
      EXPECT_EQ(row["mode"], "flash");
      seen.push_back(row["id"]);
    }
    // Five flash rows plus one added while reading give pages of 2, 2, 2 and then 0, and the empty
    // page ends the loop.
    if (rows.size() < 2) break;
    EXPECT_EQ(page["lastId"], rows.back()["id"]);
    afterId = page["lastId"];
    // The row added here gets a larger id than every row so far; paging follows id, so it arrives
    // after the rows already read.
    if (!appended) {  // an answer given while the pages are read comes in a later page
      appended = true;
      flashIds.push_back(ok("review_log_append", {{"review", review(at + 50, "novo", true)}})["id"]);
    }
  }
  // The order seen is id order, that is the order of appending: the i=6 row keeps its place
  // despite its earlier time.
  EXPECT_EQ(seen, flashIds);

  // Without afterId the time range still applies to every mode: +0 (flash), +1 (write) and +2
  // (flash, undone) fall in [at, at+3), which leaves two rows.
  json objects = ok("review_log_read", {{"limit", 100}, {"from", at}, {"to", at + 3}});
  EXPECT_EQ(objects["count"], 2u);  // the undone one left out
  EXPECT_EQ(objects["rows"], ok("review_log_read", {{"from", at}, {"to", at + 3}}));
  // An afterId past the last row gives an empty page with a null lastId.
  EXPECT_EQ(ok("review_log_read", {{"limit", 5}, {"afterId", 1000}}),
            json({{"count", 0}, {"lastId", nullptr}, {"rows", json::array()}}));
  // A limit below 1 is refused rather than returning an empty page.
  CommandResult none = call("review_log_read", {{"limit", 0}});
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.error, "invalid args `limit` for command `review_log_read`: below 1");
}

TEST_F(ReviewLogCommandsTest, DaySumsCountRightFirstAndTimeByLocalDayAndWord) {
  // UTC+0 in winter: local and UTC days agree here. The zone goes back for the tests after this one.
  struct ZoneFor {
    std::optional<std::string> before;
    explicit ZoneFor(const char* zone) {
      // The value from getenv is copied before setenv, because setenv may invalidate the pointer
      // that getenv returned.
      if (const char* tz = std::getenv("TZ")) before = tz;
      setenv("TZ", zone, 1);
      tzset();
    }
    ~ZoneFor() {
      if (before)
        setenv("TZ", before->c_str(), 1);
      else
        unsetenv("TZ");
      tzset();
    }
  } lisbon("Europe/Lisbon");
  // `monday` is a whole number of days since the epoch, so it is midnight UTC, and at the zone's
  // winter offset of 0 it is also local midnight.
  const std::int64_t day = 86400000, monday = 20437 * day;  // 2025-12-15T00:00Z
  const json answers[] = {review(monday + 1000, "olá", true),
                          review(monday + 2000, "olá", false),
                          review(monday + 3000, "adeus", true),
                          review(monday + day + 5, "olá", true),
                          review(monday + 3 * day, "olá", true, "s1", "write"),
                          review(monday - 30 * day, "olá", true)};
  std::vector<std::int64_t> ids;
  for (const auto& answer : answers) ids.push_back(ok("review_log_append", {{"review", answer}})["id"]);
  // ids[2] is the adeus answer; once undone, it leaves every sum.
  ok("review_log_undo", {{"id", ids[2]}});

  const json figures = ok("review_log_days", {{"mode", "flash"}, {"from", monday}, {"words", {"olá"}}});
  // On the Monday: two olá answers, one of them right, 2×1200 ms taken. Only the first olá
  // appended is its session's first, and it was right. levelBefore 0 and dueBefore 0 make these
  // new cards, so all four due counts stay 0.
  EXPECT_EQ(figures["days"]["2025-12-15"],
            json({{"answers", 2},
                  {"right", 1},
                  {"ms", 2400},
                  {"first", 1},
                  {"firstRight", 1},
                  {"dueAdaptive", 0},
                  {"dueAdaptiveRight", 0},
                  {"dueFixed", 0},
                  {"dueFixedRight", 0}}));
  EXPECT_EQ(figures["days"]["2025-12-16"]["answers"], 1);
  EXPECT_EQ(figures["days"].size(), 2u) << "the write answer, the undone one and those before `from` are left out";
  // utcDays are days since the epoch with a counted answer, whatever `from` is: 20437−30, 20437
  // and 20438. The write answer's day is absent because the mode filters it.
  EXPECT_EQ(figures["utcDays"], json({20407, 20437, 20438})) << "the run of days looks at all time";
  // Without `words`, only the undone adeus would add to the Monday, so its count stays 2.
  EXPECT_EQ(ok("review_log_days", {{"mode", "flash"}, {"from", monday}})["days"]["2025-12-15"]["answers"], 2)
      << "every word but the undone one";
  // Leaving out `mode` makes the command fail.
  EXPECT_FALSE(call("review_log_days", {{"from", 0}}).ok);
  // Monday 2 + Tuesday 1 + the answer 30 days earlier 1 = 4.
  EXPECT_EQ(figures["total"], 4) << "every counted answer of the mode and words, of all time";
}

TEST_F(ReviewLogCommandsTest, DaySumsCountTheRetentionOfEachScheduleAsThePageDoes) {
  // The first answers in a session to cards on a day's interval that were due (their due day, 04:00
  // to 04:00 at the answer's UTC offset, not after the answer's), by schedule: a memory in the row is
  // the adaptive one's. The same cases as the page's rule (tests/rules/history-figures.test.js).
  const std::int64_t hour = 3600000, at = 20437 * 86400000LL + 10 * hour;  // 2025-12-15T10:00Z
  // dueBefore is stored in seconds, so the ms value is divided by 1000; a memory in the row marks
  // the adaptive schedule, and its absence marks the fixed one.
  auto row = [&](std::int64_t atMs, bool correct, std::int64_t dueBeforeMs, bool adaptive, std::int64_t offsetMin,
                 const std::string& session, std::int64_t level = 3) {
    json answer = review(atMs, "olá", correct, session);
    answer["levelBefore"] = level;
    answer["dueBefore"] = dueBeforeMs / 1000;
    answer["utcOffsetMin"] = offsetMin;
    if (adaptive) answer["memory"] = {{"stability", 3.2}};
    return answer;
  };
  const json answers[] = {
      row(at, true, at - 30 * hour, true, 0, "a"),          // due yesterday: adaptive, right
      row(at + 60000, false, at - 30 * hour, true, 0, "a"),  // the same card again in its session
      row(at, false, at - 7 * hour, false, 0, "b"),         // due at 03:00, the day before 04:00: fixed, wrong
      row(at, true, at - 5 * hour, false, 0, "c"),          // due at 05:00 today: fixed, right
      row(at, true, at + 30 * hour, false, 0, "d"),         // due tomorrow, answered ahead: not a review
      row(at, true, at - 20 * hour, false, 0, "e", 2),      // a 10-minute step left from yesterday
      row(at, true, 0, true, 0, "f", 0),                    // a new card
      row(at, true, at + 3 * hour, false, 120, "g", 4),     // 13:00Z is 15:00 at UTC+2: due today there
  };
  for (const auto& answer : answers) ok("review_log_append", {{"review", answer}});
  // `from` a day earlier includes the whole day that `at` falls in.
  const json day = ok("review_log_days", {{"mode", "flash"}, {"from", at - 24 * hour}})["days"]["2025-12-15"];
  // Adaptive: only session a's first answer counts, and it is right. Fixed: b (wrong), c (right)
  // and g (right), which gives 3 and 2. d, e and f fall outside the rule.
  EXPECT_EQ(day["dueAdaptive"], 1);
  EXPECT_EQ(day["dueAdaptiveRight"], 1);
  EXPECT_EQ(day["dueFixed"], 3);
  EXPECT_EQ(day["dueFixedRight"], 2);
}

TEST_F(ReviewLogCommandsTest, MalformedReviewsAreRefusedWithTheirReason) {
  // Each malformed review is paired with the exact reason the log gives for it.
  const std::pair<json, std::string> cases[] = {
      {json::array(), "review log: a review must be an object"},
      {json{{"at", 1}}, "review log: `word` must be a string"},
      {[] {
         json r = review(1, "x", true);
         r.erase("at");
         return r;
       }(),
       "review log: `at` must be a number"},
      {[] {
         json r = review(1, "x", true);
         r["correct"] = 1;
         return r;
       }(),
       "review log: `correct` must be true or false"},
      {[] {
         json r = review(1, "x", true);
         r["levelAfter"] = "1";
         return r;
       }(),
       "review log: `levelAfter` must be a number"},
  };
  for (const auto& [bad, error] : cases) {
    CommandResult result = call("review_log_append", {{"review", bad}});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, error);
  }
  // A missing `review` is caught by the dispatcher's argument check, which gives its own prefix,
  // not the log's.
  EXPECT_EQ(call("review_log_append", json::object()).error,
            "invalid args `review` for command `review_log_append`: missing");
  EXPECT_EQ(call("review_log_undo", {{"id", "x"}}).error,
            "invalid args `id` for command `review_log_undo`: not a number");
  // None of the refused reviews was stored.
  EXPECT_TRUE(ok("review_log_read", json::object()).empty());
}

TEST(ReviewLog, TwoWritersOnOneFileKeepEveryAnswer) {
  ScratchFolder scratch("review-log-two");
  std::string error;
  std::optional<std::string> kept;
  // open reports failure through `error` and names any file it set aside in `kept`.
  auto first = lexivo::history::ReviewLog::open(scratch / "log.sqlite3", error, kept);
  auto second = lexivo::history::ReviewLog::open(scratch / "log.sqlite3", error, kept);
  ASSERT_TRUE(first && second) << error;
  json answer;
  for (int i = 0; i < 50; i++) {
    std::string word = "w";  // built piecewise: GCC 12 warns falsely (-Wrestrict) about "w" + text
    word += std::to_string(i);
    // Odd answers go through the first log and even ones through the second; append returns a
    // value that tests false on success.
    ASSERT_FALSE((i % 2 ? first : second)->append(review(i, word, true), answer));
  }
  json rows;
  // The range 0 to 1000 covers every `at` from 0 to 49, so all 50 answers show through one
  // connection.
  ASSERT_FALSE(first->read(0, 1000, false, rows));
  EXPECT_EQ(rows.size(), 50u);

  // A copy made while both are open is a log of its own with every answer.
  ASSERT_FALSE(second->copyTo(scratch / "copy.sqlite3"));
  auto copy = lexivo::history::ReviewLog::open(scratch / "copy.sqlite3", error, kept);
  ASSERT_TRUE(copy) << error;
  ASSERT_FALSE(copy->read(0, 1000, false, rows));
  EXPECT_EQ(rows.size(), 50u);
}

TEST(ReviewLog, ALogThatIsNoLogIsKeptAsideAndANewOneStarted) {
  ScratchFolder scratch("review-log-damaged");
  const fs::path file = scratch / "review_log.sqlite3";
  std::string error;
  std::optional<std::string> kept;

  // Not a database at all; a database of a newer program.
  writeFile(file, std::string("this is no database, just some bytes of a synced file\n") + std::string(5000, 'x'));
  auto reopened = lexivo::history::ReviewLog::open(file, error, kept);
  ASSERT_TRUE(reopened) << error;
  ASSERT_TRUE(kept.has_value());
  EXPECT_TRUE(kept->starts_with("review_log.corrupt-") && kept->ends_with(".sqlite3")) << *kept;
  // `kept` is a name relative to the log's folder, and the set-aside file keeps its bytes
  // unchanged.
  EXPECT_TRUE(readFile(scratch / *kept).starts_with("this is no database"));
  json answer;
  // The new log takes answers at once.
  EXPECT_FALSE(reopened->append(review(1, "olá", true), answer));

  // The log is closed before the file is changed directly.
  reopened.reset();
  {
    auto log = lexivo::history::ReviewLog::open(file, error, kept);
    // A sound log opens with `kept` reset, not left over from the previous call.
    ASSERT_TRUE(log && !kept);
    // What a later program would write.
    sqlite3* raw = nullptr;
    sqlite3_open(file.c_str(), &raw);
    lexivo::history::Connection db(raw);
    // Connection closes the handle at the end of the scope, so the next open sees user_version 7,
    // a schema newer than this program's.
    sqlite3_exec(db.get(), "PRAGMA user_version=7", nullptr, nullptr, nullptr);
  }
  // A newer schema is treated like damage: the file is set aside, and the new log is empty even
  // with undone rows included.
  auto fresh = lexivo::history::ReviewLog::open(file, error, kept);
  ASSERT_TRUE(fresh) << error;
  ASSERT_TRUE(kept.has_value());
  json rows;
  ASSERT_FALSE(fresh->read(0, 10, true, rows));
  EXPECT_TRUE(rows.empty());
}

TEST(ReviewLog, AFirstSchemaLogGainsTheUtcOffsetInPlaceAndKeepsItsAnswers) {
  ScratchFolder scratch("review-log-schema-1");
  const fs::path file = scratch / "review_log.sqlite3";
  {
    // The log as the first schema left it, with one answer.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    lexivo::history::Connection db(raw);
    // The first-schema table has no UTC offset column and marks itself as user_version 1.
    ASSERT_EQ(sqlite3_exec(db.get(),
                           "CREATE TABLE reviews (id INTEGER PRIMARY KEY, at_ms INTEGER NOT NULL, word TEXT NOT NULL,"
                           " deck TEXT NOT NULL, mode TEXT NOT NULL, session TEXT NOT NULL,"
                           " first_in_session INTEGER NOT NULL, correct INTEGER NOT NULL, level_before INTEGER,"
                           " due_before INTEGER, level_after INTEGER, due_after INTEGER, memory_after TEXT,"
                           " took_ms INTEGER, undone INTEGER NOT NULL DEFAULT 0);"
                           "INSERT INTO reviews (at_ms, word, deck, mode, session, first_in_session, correct)"
                           " VALUES (1000, 'olá', 'a1', 'flash', 's1', 1, 1);"
                           "PRAGMA user_version=1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  std::string error;
  std::optional<std::string> kept;
  // Opening twice shows that the first open upgrades the file in place and the second finds it
  // current; neither sets anything aside.
  for (int opening = 0; opening < 2; opening++) {
    auto log = lexivo::history::ReviewLog::open(file, error, kept);
    ASSERT_TRUE(log) << error;
    EXPECT_FALSE(kept.has_value()) << "opening " << opening;
    json answer, rows;
    json withOffset = review(2000 + opening, "adeus", true);
    withOffset["utcOffsetMin"] = -300;
    ASSERT_FALSE(log->append(withOffset, answer));
    ASSERT_FALSE(log->read(0, 10000, false, rows));
    // Each opening adds one answer: two rows after the first and three after the second, with the
    // old row first by time.
    ASSERT_EQ(rows.size(), 2u + opening);
    EXPECT_EQ(rows[0]["word"], "olá");
    EXPECT_EQ(rows[0]["utcOffsetMin"], nullptr) << "an answer from before offsets were kept";
    EXPECT_EQ(rows.back()["utcOffsetMin"], -300);
  }
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  lexivo::history::Connection db(raw);
  sqlite3_stmt* version = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db.get(), "PRAGMA user_version", -1, &version, nullptr), SQLITE_OK);
  lexivo::history::Statement statement(version);
  ASSERT_EQ(sqlite3_step(statement.get()), SQLITE_ROW);
  // After the upgrade, the file's user_version equals the current schema number.
  EXPECT_EQ(sqlite3_column_int(statement.get(), 0), lexivo::history::kReviewLogSchema);
}

TEST(ReviewLog, ALogThatCannotBeMadeFailsTheCommandAndKeepsNothingAside) {
  // A file where the data folder should be: nothing can be made inside it, whoever runs the tests.
  ScratchFolder scratch("review-log-blocked");
  // The data path is a regular file, so no log can be created under it.
  writeFile(scratch / "data", "a file, not a folder");
  std::ostringstream log;
  CommandDispatcher dispatcher{
      CommandEnvironment{[&] { return std::optional<fs::path>(scratch / "data"); }, nullptr, nullptr, &log, nullptr}};
  CommandResult result;
  dispatcher.dispatch("review_log_append", {{"review", review(1, "olá", true)}},
                      [&](CommandResult r) { result = std::move(r); });
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.error.starts_with("review log: open: ")) << result.error;
  EXPECT_EQ(readFile(scratch / "data"), "a file, not a folder");
  // Nothing was set aside: the file is unchanged and the scratch folder still holds only it.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
}

}  // namespace
