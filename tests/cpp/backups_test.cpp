// Backups, restore, export and import through the page's commands: what a set holds, which sets are
// kept, a restore or import that switches all three files or none (also when killed half-way), and
// the progress file written and read through the file dialog.
#include "history/backups.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

#include "commands/command_dispatcher.h"
#include "history/data_switch.h"
#include "history/review_log.h"
#include "support/command_fixture.h"
#include "support/update_fixtures.h"

using namespace lexivo::commands;
using namespace lexivo::history;
using lexivo::testing::readFile;
using lexivo::testing::ScratchFolder;
using lexivo::testing::writeFile;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

json review(std::int64_t at, const std::string& word) {
  return {{"at", at},        {"word", word},    {"deck", "a1"},     {"mode", "flash"},
          {"session", "s1"}, {"correct", true}, {"levelBefore", 0}, {"dueBefore", 0},
          {"levelAfter", 1}, {"dueAfter", 60},  {"tookMs", 900}};
}

class BackupsTest : public lexivo::testing::CommandTest {
 protected:
  BackupsTest() : CommandTest("backups") {}
  std::size_t reviewCount() { return ok("review_log_read", {{"withUndone", true}}).size(); }
};

const std::string kProgress = R"({"word_progress":{"Olá":{"lvl":2,"next":9},"Adeus":{"lvl":0,"next":0}}})";

TEST_F(BackupsTest, ARestoreBringsBackAllThreeFilesAndBacksUpWhatWasThere) {
  writeFile(data("app_data.json"), kProgress);
  writeFile(data("user_custom.json"), R"(["Olá"])");
  ok("review_log_append", {{"review", review(1000, "Olá")}});
  ok("review_log_append", {{"review", review(2000, "Adeus")}});
  const json daily = ok("backup_daily");
  ASSERT_TRUE(daily["made"].is_object());
  EXPECT_EQ(daily["made"]["words"], 1);
  EXPECT_EQ(daily["made"]["reviews"], 2);
  EXPECT_TRUE(ok("backup_daily")["made"].is_null()) << "one a day";

  // Later that day: more answers, and the list file is gone.
  writeFile(data("app_data.json"), R"({"word_progress":{}})");
  fs::remove(data("user_custom.json"));
  ok("review_log_append", {{"review", review(3000, "Sim")}});
  ok("backup_restore", {{"name", daily["made"]["name"]}});

  EXPECT_EQ(readFile(data("app_data.json")), kProgress);
  EXPECT_EQ(readFile(data("user_custom.json")), R"(["Olá"])");
  EXPECT_EQ(reviewCount(), 2u);
  EXPECT_FALSE(fs::exists(data(kSwitchMarker)));
  EXPECT_FALSE(fs::exists(data(kSwitchStage)));
  const json sets = ok("backups_list");
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0]["reason"], "restore");
  EXPECT_EQ(sets[0]["reviews"], 3) << "the state before the restore is a backup itself";
  EXPECT_FALSE(call("backup_restore", {{"name", "../elsewhere"}}).ok);
}

TEST_F(BackupsTest, ThePagesPreferencesComeBackFromASetThatHasThemAndStayFromOneThatHasNot) {
  // The settings record with fitted parameters, as the page mirrors it into the data folder.
  const std::string fitted = R"({"lx_settings":"{\"schedule\":\"adaptive\",\"parameters\":{\"flash\":[0.1]}}"})";
  writeFile(data("app_data.json"), kProgress);
  const json old = ok("backup_make", {{"reason", "reset"}});  // before the page kept its preferences
  writeFile(data("preferences.json"), fitted);
  const json made = ok("backup_make", {{"reason", "reset"}});
  EXPECT_EQ(readFile(data("backups") / made["name"].get<std::string>() / "preferences.json"), fitted);

  writeFile(data("preferences.json"), R"({})");  // the reset took them
  ok("backup_restore", {{"name", made["name"]}});
  EXPECT_EQ(readFile(data("preferences.json")), fitted);
  ok("backup_restore", {{"name", old["name"]}});
  EXPECT_EQ(readFile(data("preferences.json")), fitted) << "a set without them leaves the page's own";
}

TEST_F(BackupsTest, SevenDailyAndFourWeeklySetsAreKeptAndAllOfToday) {
  const std::time_t now = 1765800000;  // 2025-12-15, a Monday
  std::vector<BackupSet> sets;
  for (int day = 0; day < 60; day++) {
    sets.push_back({"d" + std::to_string(day), (static_cast<std::int64_t>(now) - day * 86400) * 1000, "daily", 0, 0});
  }
  sets.insert(sets.begin() + 1, {"today-earlier", (static_cast<std::int64_t>(now) - 60) * 1000, "restore", 0, 0});
  const auto keep = backupsToKeep(sets, now);
  EXPECT_EQ(keep.size(), 12u) << "today twice, six more days, four weeks";
  for (const char* name : {"d0", "today-earlier", "d1", "d6", "d8", "d15", "d22", "d29"}) {
    EXPECT_NE(std::find(keep.begin(), keep.end(), name), keep.end()) << name;
  }
  for (const char* name : {"d7", "d9", "d36", "d59"})
    EXPECT_EQ(std::find(keep.begin(), keep.end(), name), keep.end()) << name;
  EXPECT_TRUE(dailyBackupDue({}, now));
  EXPECT_FALSE(dailyBackupDue(sets, now));
}

TEST_F(BackupsTest, ASwitchKilledAfterItsCommitIsCompletedAndOneKilledBeforeIsThrownAway) {
  writeFile(data("app_data.json"), "old");
  writeFile(data("user_custom.json"), "old list");

  // Killed while staging: no marker, the live files were never touched.
  fs::path stage;
  ASSERT_FALSE(beginSwitch(scratch.path(), stage));
  writeFile(stage / "app_data.json", "new");
  dispatcher = newDispatcher();
  ok("backups_list");
  EXPECT_EQ(readFile(data("app_data.json")), "old");
  EXPECT_FALSE(fs::exists(stage));

  // Killed after the commit, with one file switched: the next start completes the switch.
  ASSERT_FALSE(beginSwitch(scratch.path(), stage));
  writeFile(stage / "app_data.json", "new");
  writeFile(stage / "user_custom.json", "new list");
  writeFile(data(kSwitchMarker),
            json{{"replace", {"app_data.json", "user_custom.json"}}, {"remove", json::array()}}.dump());
  writeFile(data("app_data.json"), "new");
  dispatcher = newDispatcher();
  ok("backups_list");
  EXPECT_EQ(readFile(data("app_data.json")), "new");
  EXPECT_EQ(readFile(data("user_custom.json")), "new list");
  EXPECT_FALSE(fs::exists(data(kSwitchMarker)));
}

TEST_F(BackupsTest, AnExportImportedAfterAResetGivesBackEveryFileAndReview) {
  writeFile(data("app_data.json"), kProgress);
  writeFile(data("user_custom.json"), R"(["Olá","Sim"])");
  ok("review_log_append", {{"review", review(1000, "Olá")}});
  const json second = ok("review_log_append", {{"review", review(2000, "Olá")}});
  ok("review_log_undo", {{"id", second["id"]}});

  chooser.next = scratch.path() / "out" / "progress.json";
  fs::create_directories(chooser.next->parent_path());
  EXPECT_EQ(ok("progress_export", {{"preferences", {{"lx_lang", "fr"}}}}),
            json({{"saved", true}, {"name", "progress.json"}}));
  EXPECT_TRUE(chooser.suggested.back().starts_with("lexivo-progress-"));
  const json file = json::parse(readFile(*chooser.next));
  EXPECT_EQ(file["format"], "lexivo-progress");
  EXPECT_EQ(file["version"], 1);
  EXPECT_EQ(file["progress"], json::parse(kProgress));
  EXPECT_EQ(file["preferences"]["lx_lang"], "fr");
  ASSERT_EQ(file["reviews"].size(), 2u);
  EXPECT_TRUE(file["reviews"][1]["undone"]);

  // The full reset, then the import of what the page read from the chosen file.
  ok("backup_make", {{"reason", "reset"}});
  writeFile(data("app_data.json"), "{}");
  ok("review_log_clear");
  EXPECT_EQ(reviewCount(), 0u);
  const json opened = ok("progress_file_open");
  ASSERT_EQ(json::parse(opened["text"].get<std::string>()), file);
  ok("progress_replace",
     {{"progress", file["progress"]}, {"personalList", file["personalList"]}, {"reviews", file["reviews"]}});

  EXPECT_EQ(json::parse(readFile(data("app_data.json"))), json::parse(kProgress));
  EXPECT_EQ(json::parse(readFile(data("user_custom.json"))), json::parse(R"(["Olá","Sim"])"));
  const json rows = ok("review_log_read", {{"withUndone", true}});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0]["first"]);
  EXPECT_TRUE(rows[1]["undone"]);
  EXPECT_EQ(ok("backups_list")[0]["reason"], "import") << "an import is backed up first";

  chooser.next.reset();
  EXPECT_EQ(ok("progress_file_open"), json({{"cancelled", true}}));
  EXPECT_EQ(ok("progress_export"), json({{"saved", false}}));
  // A malformed review changes nothing.
  EXPECT_FALSE(
      call("progress_replace", {{"progress", nullptr}, {"personalList", nullptr}, {"reviews", {{{"at", "x"}}}}}).ok);
  EXPECT_EQ(json::parse(readFile(data("app_data.json"))), json::parse(kProgress));
  EXPECT_EQ(reviewCount(), 2u);
}

// Own decks are the learner's content: a backup and the progress file carry the index and the deck
// files; a restore or import brings them back, and a deck made since stays on disk, off the index.
TEST_F(BackupsTest, OwnDecksTravelWithBackupsAndTheProgressFileAndNoDeckFileIsEverLost) {
  const std::string kitchen = R"({"_metadata":{"titles":{"de":"Küche"}},"items":{"a faca":{"de":"das Messer"}}})";
  writeFile(data("app_data.json"), kProgress);
  writeFile(data("own_decks.json"), R"({"decks":[{"id":"own:kitchen01"}]})");
  writeFile(data("deck-kitchen01.json"), kitchen);
  writeFile(data("deck-notes.txt"), "not a deck file");
  const json made = ok("backup_make", {{"reason", "manual"}});

  // Later: the deck is emptied and another made; then the backup comes back.
  writeFile(data("deck-kitchen01.json"), R"({"items":{}})");
  writeFile(data("deck-garden01.json"), R"({"items":{"a flor":{"en":"the flower"}}})");
  writeFile(data("own_decks.json"), R"({"decks":[{"id":"own:kitchen01"},{"id":"own:garden01"}]})");
  ok("backup_restore", {{"name", made["name"]}});
  EXPECT_EQ(readFile(data("deck-kitchen01.json")), kitchen);
  EXPECT_EQ(readFile(data("own_decks.json")), R"({"decks":[{"id":"own:kitchen01"}]})");
  EXPECT_TRUE(fs::exists(data("deck-garden01.json"))) << "a deck made since stays on disk";
  EXPECT_FALSE(fs::exists(scratch.path() / "backups" / made["name"].get<std::string>() / "deck-notes.txt"));

  // The progress file carries the listed decks in index order; importing it brings them back.
  chooser.next = scratch.path() / "out.json";
  ok("progress_export");
  const json file = json::parse(readFile(*chooser.next));
  EXPECT_EQ(file["ownDecks"], json::parse(R"([{"id":"own:kitchen01","deck":)" + kitchen + "}]"));
  fs::remove(data("own_decks.json"));
  fs::remove(data("deck-kitchen01.json"));
  ok("progress_replace", {{"progress", file["progress"]},
                          {"personalList", nullptr},
                          {"reviews", json::array()},
                          {"ownDecks", file["ownDecks"]}});
  EXPECT_EQ(readFile(data("deck-kitchen01.json")), json::parse(kitchen).dump());
  EXPECT_EQ(json::parse(readFile(data("own_decks.json"))), json::parse(R"({"decks":[{"id":"own:kitchen01"}]})"));

  // A file from before own decks leaves them alone; own decks of the wrong shape change nothing.
  ok("progress_replace", {{"progress", nullptr}, {"personalList", nullptr}, {"reviews", json::array()}});
  EXPECT_TRUE(fs::exists(data("own_decks.json")));
  for (const json& bad :
       {json::parse(R"([{"id":"../x","deck":{"items":{}}}])"),
        json::parse(R"([{"id":"own:ok01","deck":{"items":[]}}])"), json::parse(R"({"x":1})"),
        json::parse(R"([{"id":"own:ok01","deck":{"items":{}}},{"id":"own:ok01","deck":{"items":{}}}])")}) {
    EXPECT_FALSE(call("progress_replace",
                      {{"progress", nullptr}, {"personalList", nullptr}, {"reviews", json::array()}, {"ownDecks", bad}})
                     .ok)
        << bad.dump();
  }
  EXPECT_EQ(readFile(data("deck-kitchen01.json")), json::parse(kitchen).dump());
}

// An own deck's metadata is data the page shows as text: whatever else a file from outside puts there
// (an info text the deck list would show as markup) is dropped on import, on restore and on export.
TEST_F(BackupsTest, AnOwnDeckKeepsOnlyItsTitlesAndCreatedWhereverItComesIn) {
  const std::string hostile = R"({"_metadata":{"titles":{"de":"Küche","xx":"?","en":)" +
                              json(std::string(201, 'e')).dump() +
                              R"(},"created":"2026-01-02","info":"<img src=x onerror=alert(1)>","sort":-1},)"
                              R"("items":{"a faca":{"de":"das Messer"}}})";
  const json clean = json::parse(R"({"_metadata":{"titles":{"de":"Küche","en":")" + std::string(200, 'e') +
                                 R"("},"created":"2026-01-02"},"items":{"a faca":{"de":"das Messer"}}})");
  auto deckOnDisk = [&] { return json::parse(readFile(data("deck-kitchen01.json"))); };

  ok("progress_replace", {{"progress", nullptr},
                          {"personalList", nullptr},
                          {"reviews", json::array()},
                          {"ownDecks", json::array({{{"id", "own:kitchen01"}, {"deck", json::parse(hostile)}}})}});
  EXPECT_EQ(deckOnDisk(), clean) << "import";

  const json made = ok("backup_make", {{"reason", "manual"}});
  writeFile(scratch.path() / "backups" / made["name"].get<std::string>() / "deck-kitchen01.json", hostile);
  ok("backup_restore", {{"name", made["name"]}});
  EXPECT_EQ(deckOnDisk(), clean) << "restore";

  writeFile(data("deck-kitchen01.json"), hostile);
  chooser.next = scratch.path() / "out.json";
  ok("progress_export");
  EXPECT_EQ(json::parse(readFile(*chooser.next))["ownDecks"][0]["deck"], clean) << "export";
}

// A spreadsheet that is not UTF-8 reaches the page as its bytes, which tells the encodings apart; a
// progress file that is no text reaches it empty, which the page reports as no progress file.
TEST_F(BackupsTest, ASpreadsheetInAnotherEncodingReachesThePageAsItsBytes) {
  struct Case {
    std::string bytes;
    json table, progress;
  };
  const std::vector<Case> cases = {
      {"pt;de\r\nol\xC3\xA1;hallo", {{"text", "pt;de\r\nol\xC3\xA1;hallo"}}, {{"text", "pt;de\r\nol\xC3\xA1;hallo"}}},
      {"pt;de\r\nol\xE1;hallo", {{"bytes", "cHQ7ZGUNCm9s4TtoYWxsbw=="}}, {{"text", ""}}},
      {std::string("\xFF\xFEp\0t\0", 6), {{"bytes", "//5wAHQA"}}, {{"text", ""}}},
  };
  for (const auto& c : cases) {
    chooser.next = scratch.path() / "words.csv";
    writeFile(*chooser.next, c.bytes);
    json table = ok("progress_file_open", {{"kind", "table"}});
    json progress = ok("progress_file_open");
    table.erase("name");
    progress.erase("name");
    EXPECT_EQ(table, c.table);
    EXPECT_EQ(progress, c.progress);
  }
}

// A deck the page exports: written where the learner chose, under the name the page suggested.
TEST_F(BackupsTest, AnExportedDeckIsWrittenWhereTheLearnerChoseOrNowhere) {
  chooser.next = scratch.path() / "Kitchen.csv";
  EXPECT_EQ(
      ok("text_file_save", {{"text", "pt,de\r\na faca,das Messer\r\n"}, {"name", "Küche.csv"}, {"kind", "table"}}),
      json({{"saved", true}, {"name", "Kitchen.csv"}}));
  EXPECT_EQ(chooser.suggested.back(), "Küche.csv");
  EXPECT_EQ(readFile(*chooser.next), "pt,de\r\na faca,das Messer\r\n");
  chooser.next.reset();
  EXPECT_EQ(ok("text_file_save", {{"text", "x"}, {"name", "x.csv"}}), json({{"saved", false}}));
  EXPECT_FALSE(call("text_file_save", {{"name", "x.csv"}}).ok);
}

}  // namespace
