// Sync through a folder, the host's side: event lines and their bounds, two and three devices sharing
// one folder (answers arriving once each, lines cut in half, repeated, files out of order, damaged
// files, a copied data folder, a kill before an event was written, a reset from another device).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "commands/command_dispatcher.h"
#include "history/backups.h"
#include "history/own_media.h"
#include "history/review_log.h"
#include "support/command_fixture.h"
#include "support/update_fixtures.h"
#include "sync/event_line.h"
#include "sync/sync_engine.h"
#include "sync/sync_folder.h"
#include "sync/synced_media.h"

using namespace lexivo::sync;
using lexivo::history::ReviewLog;
using lexivo::testing::readFile;
using lexivo::testing::ScratchFolder;
using lexivo::testing::writeFile;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Every Device clock starts here, and each answer moves it on by 1000 ms, so a fresh device's n-th
// answer is at kT0 + n * 1000.
constexpr std::int64_t kT0 = 1767603600000;  // 2026-01-05 09:00 UTC

// One review row in the form the review log takes. dueAfter is a minute after the answer, in
// seconds: at = kT0 gives kT0 / 1000 + 60. Only at, word and correct vary between calls.
json review(std::int64_t at, const std::string& word, bool correct) {
  return {{"at", at},           {"word", word},     {"deck", "a1"},   {"mode", "flash"}, {"session", "s1"},
          {"correct", correct}, {"levelBefore", 0}, {"dueBefore", 0}, {"levelAfter", 1}, {"dueAfter", at / 1000 + 60},
          {"tookMs", 900}};
}

// One device: a data folder with its review log and its sync engine, on a clock the test moves.
struct Device {
  fs::path data;
  // The engine reads time only through the lambda in open(), so moving now moves the engine's
  // clock too.
  std::int64_t now = kT0;
  // log and engine are separate objects over the same data folder; open() replaces both, which is
  // how a test restarts a device.
  std::unique_ptr<ReviewLog> log;
  std::unique_ptr<SyncEngine> engine;

  // turnOn false leaves configure uncalled, for a copied data folder whose sync settings came with
  // the copy.
  Device(fs::path dataDir, const fs::path& folder, bool turnOn = true) : data(std::move(dataDir)) {
    fs::create_directories(data);
    open();
    if (turnOn) {
      // state receives configure's answer, such as deviceName and baselinesWanted, which later
      // checks read.
      EXPECT_TRUE(ok(engine->configure({{"folder", folder.string()}, {"enabled", true}}, state)));
    }
  }
  void open() {
    std::string error;
    std::optional<std::string> kept;
    log = ReviewLog::open(data / "review_log.sqlite3", error, kept);
    ASSERT_TRUE(log) << error;
    // The lambda captures this, so the engine's clock is this Device's now field.
    engine = std::make_unique<SyncEngine>(data, [this] { return now; });
  }
  // Reports a failure to gtest without stopping the test, and returns true when there was none.
  static bool ok(const std::optional<std::string>& failure) {
    if (failure) ADD_FAILURE() << *failure;
    return !failure;
  }
  std::int64_t answer(const std::string& word, bool correct = true) {
    // Each answer is one second after the last, so no two answers share a time.
    now += 1000;
    json answer;
    EXPECT_FALSE(log->append(review(now, word, correct), answer));
    // The id the log gave the row, which setUndone takes later.
    return answer["id"];
  }
  // The request's retention, parameters and events go to the engine unchanged; the answer's
  // appended field counts the events written.
  json append(const json& request = json::object()) {
    json answer;
    ok(engine->append(request, answer));
    return answer;
  }
  json merge() {
    json answer;
    ok(engine->merge(json::object(), answer));
    // The groups come as one JSON text, as the page receives them.
    answer["groups"] = json::parse(answer["groups"].get<std::string>());
    return answer;
  }
  // Reads from time 0 to twice kT0, a window holding every row these tests write; undone rows are
  // included by default.
  json reviews(bool withUndone = true) {
    json rows;
    EXPECT_FALSE(log->read(0, kT0 * 2, withUndone, rows));
    return rows;
  }
  // The id comes from the engine and not from the Device, because it changes when another copy is
  // found writing the same file.
  std::string id() {
    json out;
    ok(engine->state(out));
    return out["deviceId"];
  }
  json state;
};

// Sorting makes comparisons independent of the order in which rows arrive from other devices.
std::vector<std::string> wordsOf(const json& rows) {
  std::vector<std::string> words;
  for (const auto& row : rows) words.push_back(row["word"]);
  std::sort(words.begin(), words.end());
  return words;
}

// Writes an event line as another device would, for tests that put files in the shared folder by
// hand. The key follows the page's form: ["p", mode, word] when the body names a word, with mode
// defaulting to flash, and otherwise [type].
std::string eventLine(const std::string& dev, std::int64_t seq, const std::string& type, const json& body,
                      std::int64_t clockMs) {
  SyncEvent event{dev, seq, {clockMs, 0}, type, "", body};
  if (body.contains("word"))
    event.key = json::array({"p", body.value("mode", "flash"), body["word"]}).dump();
  else
    event.key = json::array({type}).dump();
  return encodeEventLine(event);
}

class SyncTest : public ::testing::Test {
 protected:
  // Each test gets its own scratch folder. Sync is the shared folder that every Device is given,
  // made in SetUp before any Device exists.
  ScratchFolder scratch{"sync"};
  fs::path folder = scratch / "Sync";
  void SetUp() override { fs::create_directories(folder); }
};

}  // namespace

// A line must decode back to the same id, clock and body; each kind of line the decoder refuses is
// then paired with the exact reason it gives.
TEST(SyncEventLines, ARoundTripAndEveryKindOfRefusal) {
  SyncEvent event{"0123456789abcdef",
                  7,
                  {kT0, 2},
                  "review",
                  R"(["p","flash","casa"])",
                  {{"word", "casa"}, {"at", kT0}, {"memory", {{"stability", 2.5}}}}};
  const std::string line = encodeEventLine(event);
  SyncEvent back;
  ASSERT_FALSE(decodeEventLine(line, back));
  // id() joins the device id and the sequence number with a dash: device 0123456789abcdef with
  // sequence 7 gives 0123456789abcdef-7.
  EXPECT_EQ(back.id(), "0123456789abcdef-7");
  EXPECT_EQ(back.clock, (ClockTime{kT0, 2}));
  EXPECT_EQ(back.body, event.body);

  // Encodes a deck event with the given body, so only the body decides which bound a line breaks.
  auto with = [&](json body, std::string type = "deck") {
    return encodeEventLine({"0123456789abcdef", 1, {kT0, 0}, type, R"(["d"])", std::move(body)});
  };
  json deep = json::object();
  // Forty levels of {"a": ...} nesting, deeper than the decoder allows.
  for (int i = 0; i < 40; i++) deep = {{"a", deep}};
  std::string flipped = line;
  // Changes one character while the line's checksum stays as it was: an 'a' at index 10 becomes
  // 'b', and any other character becomes 'a'.
  flipped[10] = flipped[10] == 'a' ? 'b' : 'a';
  // A half line and the altered line fail the checksum. A line one character over kLongestLine is
  // too long. Titles and field values of 201 and 501 characters exceed the bounds of 200 and 500.
  // A malformed device id and sequence number 0 are not events.
  const std::pair<std::string, const char*> refused[] = {
      {line.substr(0, line.size() / 2), "checksum"},
      {flipped, "checksum"},
      {std::string(kLongestLine + 1, 'x'), "too long"},
      {with({{"deep", deep}}), "nested too deeply"},
      {with({{"field", "title"}, {"value", std::string(201, 'a')}}), "text too long"},
      {with({{"title", std::string(150, 'a') + std::string(51, 'x')}}), "text too long"},
      {with({{"pt", std::string(501, 'a')}}), "text too long"},
      {encodeEventLine({"NOT-A-DEVICE-ID!", 1, {kT0, 0}, "x", "k", json::object()}), "not an event"},
      {encodeEventLine({"0123456789abcdef", 0, {kT0, 0}, "x", "k", json::object()}), "not an event"},
  };
  for (const auto& [text, reason] : refused) {
    SyncEvent ignored;
    const auto problem = decodeEventLine(text, ignored);
    // value_or turns an accepted line into the word "accepted", so a line that should have been
    // refused fails with a readable message.
    EXPECT_EQ(problem.value_or("accepted"), reason) << text.substr(0, 80);
  }
  // Within the bounds: 200 characters of a title (counted as characters, not bytes), 500 of a field.
  SyncEvent fine;
  EXPECT_FALSE(decodeEventLine(with({{"field", "title"}, {"value", std::string(200, 'a')}}), fine));
  std::string accents;
  // Each "ç" is two bytes in UTF-8, so 200 of them are 400 bytes but only 200 characters, within
  // the title bound.
  for (int i = 0; i < 200; i++) accents += "ç";
  EXPECT_FALSE(decodeEventLine(with({{"title", accents}, {"pt", std::string(500, 'b')}}), fine));
}

// a writes two answers once, and b keeps them once however often it merges. Their groups are
// offered again until mergeDone names their keys.
TEST_F(SyncTest, AnswersArriveOnceEachAndTheirWordsWaitForTheReplay) {
  Device a(scratch / "a", folder), b(scratch / "b", folder);
  a.answer("casa");
  a.answer("gato", false);
  // The first append writes both answers; the second finds nothing new.
  EXPECT_EQ(a.append({{"retention", 0.9}})["appended"], 2);
  EXPECT_EQ(a.append()["appended"], 0) << "nothing twice";

  json merged = b.merge();
  EXPECT_EQ(wordsOf(b.reviews()), (std::vector<std::string>{"casa", "gato"}));
  // arrived lists the answers that are new to this merge: both of a's.
  EXPECT_EQ(merged["arrived"].size(), 2u);
  const std::string key = R"(["p","flash","casa"])";
  ASSERT_TRUE(merged["groups"].contains(key));
  EXPECT_EQ(merged["groups"][key][0]["type"], "review");
  EXPECT_EQ(merged["groups"][key][0]["dev"], a.id());
  // b knows one other device, a, under the name a's configure answer gave.
  ASSERT_EQ(merged["devices"].size(), 1u);
  EXPECT_EQ(merged["devices"][0]["name"], a.state["deviceName"]);

  merged = b.merge();
  // The second merge reads the same file again, and the log still has one row per event.
  EXPECT_EQ(b.reviews().size(), 2u) << "read again, kept once";
  EXPECT_TRUE(merged["arrived"].empty());
  EXPECT_TRUE(merged["groups"].contains(key)) << "waits until the page has replayed it";
  json keys = json::array();
  for (const auto& [name, events] : merged["groups"].items()) keys.push_back(name);
  // mergeDone is given every key of the groups, as the page sends it after replaying them; after
  // that the next merge offers no group.
  EXPECT_FALSE(b.engine->mergeDone({{"keys", keys}}));
  EXPECT_TRUE(b.merge()["groups"].empty());

  // The page's key for a word is JSON.stringify(["p", mode, word]): the host's is the same text.
  a.answer("a \"b\"\\c ção\t");
  a.append();
  EXPECT_TRUE(b.merge()["groups"].contains("[\"p\",\"flash\",\"a \\\"b\\\"\\\\c ção\\t\"]"));
}

// Every device replays an adaptive answer as the answering one scored it: with its retention and its
// mode's fitted parameters. Ladder answers carry neither.
TEST_F(SyncTest, AdaptiveAnswersCarryWhatTheyWereScoredWith) {
  Device a(scratch / "a", folder), b(scratch / "b", folder);
  json flash = review(a.now, "casa", true);
  // Only rows with a memory object are adaptive; pão gets none below, so it is a ladder answer.
  flash["memory"] = {{"stability", 3.5}, {"difficulty", 5.25}};
  json write = flash;
  write["word"] = "gato";
  write["mode"] = "write";
  json answer;
  for (const json& row : {flash, write, review(a.now, "pão", true)}) ASSERT_FALSE(a.log->append(row, answer));
  // write's parameters are null, so its answers carry no parameters; retention 0.85 goes with
  // every adaptive answer.
  a.append({{"retention", 0.85}, {"parameters", {{"flash", {0.5, 1.25}}, {"write", nullptr}}}});

  const json groups = b.merge()["groups"];
  const auto body = [&](const std::string& mode, const std::string& word) {
    // The first event of the group keyed [p, mode, word]; its body is what b replays.
    return groups[json::array({"p", mode, word}).dump()][0]["body"];
  };
  EXPECT_EQ(body("flash", "casa")["retention"], 0.85);
  EXPECT_EQ(body("flash", "casa")["parameters"], json({0.5, 1.25}));
  EXPECT_EQ(body("write", "gato")["retention"], 0.85);
  EXPECT_FALSE(body("write", "gato").contains("parameters")) << "that mode has the defaults";
  EXPECT_FALSE(body("flash", "pão").contains("retention"));
  EXPECT_FALSE(body("flash", "pão").contains("parameters"));
}

// Files and lines arrive badly ordered: the undo in events-2 comes before its review, then
// events-1 cut mid-line, then events-1 whole but doubled. The end must be one undone review.
TEST_F(SyncTest, CutLinesRepeatsAndFilesOutOfOrder) {
  Device b(scratch / "b", folder);
  // A third device with a 16-character id; its folder under lexivo/devices is made by hand.
  const std::string c = "00000000000000cc";
  const fs::path dir = folder / "lexivo" / "devices" / c;
  fs::create_directories(dir);
  const std::string reviewLine = eventLine(c, 1, "review", review(kT0, "casa", true), kT0);
  // Sequence 2 undoes c-1, the id of the review line with sequence 1; its clock is a millisecond
  // later.
  const std::string undoLine =
      eventLine(c, 2, "undo", {{"review", c + "-1"}, {"word", "casa"}, {"mode", "flash"}, {"undone", true}}, kT0 + 1);
  // The second file arrives first: the undo before the review it undoes.
  writeFile(dir / "events-2.ndjson", undoLine + "\n");
  b.merge();
  // An undo alone makes no row; it is kept, since the review that arrives later shows up as
  // undone.
  EXPECT_TRUE(b.reviews().empty());
  // The first, with its line cut in half: nothing of it counts yet.
  writeFile(dir / "events-1.ndjson", reviewLine.substr(0, 40));
  b.merge();
  EXPECT_TRUE(b.reviews().empty());
  // Whole, and written twice over.
  writeFile(dir / "events-1.ndjson", reviewLine + "\n" + reviewLine + "\n");
  const json merged = b.merge();
  const json rows = b.reviews();
  // The repeated line adds no second row.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0]["undone"]) << "its undo came first";
  EXPECT_TRUE(merged["arrived"].empty()) << "an undone answer counts for no streak";
  // The group holds two events, the review and its undo.
  EXPECT_EQ(merged["groups"][R"(["p","flash","casa"])"].size(), 2u);
  json state;
  ASSERT_FALSE(b.engine->state(state));
  // Duplicates and files out of order are not damage: the device has no problem set.
  EXPECT_TRUE(state["devices"][0]["problem"].is_null());
}

// One file mixes bad lines with one good line; only the good one becomes a row, and the device is
// marked damaged.
TEST_F(SyncTest, DamagedLinesMarkTheirDeviceAndTheRestIsRead) {
  Device b(scratch / "b", folder);
  const std::string c = "00000000000000cc";
  const fs::path dir = folder / "lexivo" / "devices" / c;
  fs::create_directories(dir);
  std::string bad = eventLine(c, 1, "review", review(kT0, "mar", true), kT0);
  // Replacing the character at index 5 with X makes the line fail to decode.
  bad[5] = 'X';
  json tooDeep = json::object();
  for (int i = 0; i < 40; i++) tooDeep = {{"a", tooDeep}};
  // The second and third lines break the title and nesting bounds, the fourth names device …dd
  // inside c's folder, and the fifth is valid.
  writeFile(dir / "events-1.ndjson",
            bad + "\n" + eventLine(c, 2, "deck", {{"field", "title"}, {"value", std::string(300, 't')}}, kT0) + "\n" +
                eventLine(c, 3, "deck", {{"x", tooDeep}}, kT0) + "\n" +
                eventLine("00000000000000dd", 4, "reset", {}, kT0) + "\n" +
                eventLine(c, 5, "review", review(kT0 + 5, "casa", true), kT0 + 5) + "\n");
  // events-2 is one long line, ten characters over kLongestLine and without a newline.
  writeFile(dir / "events-2.ndjson", std::string(kLongestLine + 10, 'x'));
  // Ignored: not this program's files.
  writeFile(dir / "events-01.ndjson", "junk\n");
  writeFile(folder / "lexivo" / "devices" / "notes.txt", "junk\n");
  writeFile(dir / ".syncthing.events-3.ndjson.tmp", "junk\n");
  b.merge();
  EXPECT_EQ(wordsOf(b.reviews()), std::vector<std::string>{"casa"});
  json state;
  ASSERT_FALSE(b.engine->state(state));
  ASSERT_EQ(state["devices"].size(), 1u);
  EXPECT_EQ(state["devices"][0]["id"], c);
  // One damaged line is enough to report a problem for the device, while its valid line is still
  // read.
  EXPECT_EQ(state["devices"][0]["problem"], "damaged");
}

TEST_F(SyncTest, AKillBeforeTheEventIsCaughtUpAndAHalfWrittenLineIsCompleted) {
  Device a(scratch / "a", folder), b(scratch / "b", folder);
  a.answer("casa");
  // Killed before the event was appended: the next merge (at start) sends it.
  a.engine = std::make_unique<SyncEngine>(a.data, [&a] { return a.now; });
  a.merge();
  a.answer("gato");
  a.append();
  // A kill between the record and the write left half of the last line.
  const fs::path file = folder / "lexivo" / "devices" / a.id() / "events-1.ndjson";
  const std::string whole = readFile(file);
  // Cutting the last 30 bytes leaves gato's line unfinished and without its newline.
  fs::resize_file(file, whole.size() - 30);
  b.merge();
  EXPECT_EQ(wordsOf(b.reviews()), std::vector<std::string>{"casa"}) << "the half line is not read";
  // The next append finds the unfinished tail and writes the line again, so the file ends up byte
  // for byte as it was before the cut.
  a.append();
  EXPECT_EQ(readFile(file), whole);
  b.merge();
  EXPECT_EQ(wordsOf(b.reviews()), (std::vector<std::string>{"casa", "gato"}));
}

// The undo and its revoking each become an event, and b's row follows each one: undone, then not
// undone.
TEST_F(SyncTest, UndoAndItsRevokingTravelAsEvents) {
  Device a(scratch / "a", folder), b(scratch / "b", folder);
  const std::int64_t id = a.answer("casa");
  a.append();
  b.merge();
  bool found = false;
  ASSERT_FALSE(a.log->setUndone(id, true, found));
  a.append();
  b.merge();
  EXPECT_TRUE(b.reviews()[0]["undone"]);
  ASSERT_FALSE(a.log->setUndone(id, false, found));
  a.append();
  b.merge();
  EXPECT_FALSE(b.reviews()[0]["undone"]);
}

TEST_F(SyncTest, ACopiedDataFolderTakesANewIdAndLosesNoAnswer) {
  Device a(scratch / "a", folder), b(scratch / "b", folder);
  a.answer("casa");
  a.append();
  const std::string original = a.id();
  // The learner copies the data folder to another computer; both go on under the same id. The folder
  // keeps one version of the file they both write: the copy's (the other is set aside by the engine).
  fs::copy(a.data, scratch / "c", fs::copy_options::recursive);
  // c keeps the copied sync settings: the same shared folder and the same device id.
  Device c(scratch / "c", folder, false);
  const fs::path file = folder / "lexivo" / "devices" / original / "events-1.ndjson";
  // shared is the file as both a and c last knew it, holding only casa.
  const std::string shared = readFile(file);
  a.answer("gato");
  a.append();
  writeFile(file, shared);  // a's version set aside
  c.answer("pão");
  c.append();
  // c writes pão into the file it takes as its own, and c keeps the original id.
  EXPECT_EQ(c.id(), original) << "the copy's file is the one in the folder";
  a.answer("mar");
  a.append();
  // a finds its gato line missing from the file, so it takes a new id and writes under it.
  EXPECT_NE(a.id(), original) << "a found its file written by another";
  b.merge();
  c.merge();
  // All four answers reach b and c, whichever id they travelled under.
  EXPECT_EQ(wordsOf(b.reviews()), (std::vector<std::string>{"casa", "gato", "mar", "pão"}));
  EXPECT_EQ(wordsOf(c.reviews()), (std::vector<std::string>{"casa", "gato", "mar", "pão"}));
  // a's "gato" went out again under its new id: a's log names the new event.
  a.merge();
  // a's log shows gato once, though it was sent under two ids.
  EXPECT_EQ(wordsOf(a.reviews()), (std::vector<std::string>{"casa", "gato", "mar", "pão"}));
}

TEST_F(SyncTest, AResetFromAnotherDeviceIsBackedUpAndEndsWhatCameBefore) {
  Device a(scratch / "a", folder), b(scratch / "b", folder);
  a.answer("casa");
  b.answer("gato");
  a.append();
  b.append();
  b.merge();
  a.merge();
  // The clock moves on so that the reset is later than every answer before it.
  a.now += 1000;
  // clear empties a's own log, and the reset event then carries that to the other devices.
  ASSERT_FALSE(a.log->clear());
  // The page sends a reset as an event with the key ["reset"] and an empty body.
  a.append({{"events", {{{"type", "reset"}, {"key", R"(["reset"])"}, {"body", json::object()}}}}});
  a.answer("mar");
  a.append();
  const json merged = b.merge();
  // resetIsNew: b has not yet confirmed this reset with mergeDone.
  EXPECT_TRUE(merged["resetIsNew"]);
  EXPECT_TRUE(merged["backup"].is_string());
  // b keeps only what came after the reset: mar, and neither casa nor its own gato.
  EXPECT_EQ(wordsOf(b.reviews()), std::vector<std::string>{"mar"});
  EXPECT_TRUE(merged["groups"].contains(R"(["p","flash","mar"])"));
  // The backup taken before the reset holds both earlier rows, casa and gato.
  EXPECT_EQ(lexivo::history::listBackups(b.data).front().reviews, 2);
  // Confirming the reset's id through mergeDone makes the next merge report it as no longer new.
  EXPECT_FALSE(b.engine->mergeDone({{"keys", json::array()}, {"reset", merged["reset"]["id"]}}));
  EXPECT_FALSE(b.merge()["resetIsNew"]);
}

// An import puts another review log in place: the reset the page then sends is followed by every row of
// the new log, then by the page's baselines, and the other device hears what the reset was.
TEST_F(SyncTest, AnImportIsAResetThenTheNewLogWholeThenTheBaselines) {
  Device a(scratch / "a", folder), b(scratch / "b", folder);
  a.answer("casa");
  a.append();
  b.merge();
  // The log is closed before its files are removed; the -wal and -shm files go too, so that
  // opening makes an empty database.
  a.log.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(a.data / (std::string("review_log.sqlite3") + suffix));
  a.open();
  // Two rows of an exported log, both earlier than kT0, are the imported history.
  ASSERT_FALSE(a.log->insertExported(json::array({review(kT0 - 5000, "pao", true), review(kT0 - 4000, "mar", false)})));
  a.now += 1000;
  a.append({{"events", {{{"type", "reset"}, {"key", R"(["reset"])"}, {"body", {{"cause", "import"}}}}}}});
  a.append({{"events",
             {{{"type", "baseline"},
               {"key", R"(["p","flash","pao"])"},
               {"body", {{"word", "pao"}, {"mode", "flash"}, {"entry", {{"lvl", 1}, {"next", 5}}}}}}}}});
  std::vector<std::string> types;
  std::istringstream lines(readFile(folder / "lexivo" / "devices" / a.id() / "events-1.ndjson"));
  for (std::string line; std::getline(lines, line);) {
    SyncEvent event;
    ASSERT_FALSE(decodeEventLine(line, event));
    types.push_back(event.type);
  }
  // device is the first line a device writes; after it come casa, the reset, the two imported rows
  // and the baseline, in that order.
  EXPECT_EQ(types, (std::vector<std::string>{"device", "review", "reset", "review", "review", "baseline"}));
  const json merged = b.merge();
  EXPECT_TRUE(merged["resetIsNew"]);
  EXPECT_EQ(merged["reset"]["body"], json({{"cause", "import"}}));
  // b ends with only the imported rows.
  EXPECT_EQ(wordsOf(b.reviews()), (std::vector<std::string>{"mar", "pao"}));
}

// A card's recording goes into the folder before the line that names it; another device takes it once
// it is there, asking again at each merge until then.
TEST_F(SyncTest, AnOwnCardsRecordingTravelsWithItsEvent) {
  Device a(scratch / "a", folder), b(scratch / "b", folder);
  const std::vector<std::uint8_t> sound(1000, 7);
  // The recording's name is made from its bytes and a file name.
  const std::string name = *lexivo::history::ownMediaNameFor(sound, "faca.mp3");
  ASSERT_FALSE(lexivo::history::keepOwnMedia(a.data, name, sound));
  const json card = {{"type", "card"},
                     {"key", R"(["c","own:abcd","faca"])"},
                     {"body", {{"deck", "own:abcd"}, {"word", "faca"}, {"field", "audio"}, {"value", name}}}};
  a.append({{"events", {card}}});
  // append has put the file into the shared media folder by the time it returns.
  ASSERT_TRUE(fs::exists(mediaFolder(folder) / name));
  fs::rename(mediaFolder(folder) / name, scratch / "later");  // the line arrived, the file not yet
  EXPECT_TRUE(b.merge()["groups"].contains(R"(["c","own:abcd","faca"])"));
  // b has the card's event but not the file, so readOwnMedia finds nothing.
  EXPECT_FALSE(lexivo::history::readOwnMedia(b.data, name));
  fs::rename(scratch / "later", mediaFolder(folder) / name);
  // The next merge asks again and takes the file, which is now there.
  b.merge();
  EXPECT_EQ(*lexivo::history::readOwnMedia(b.data, name), sound);
}

TEST_F(SyncTest, SettingsLiveInTheDataFolderAndThePagesEventsKeepTheBounds) {
  Device a(scratch / "a", folder);
  // sync.json in the data folder holds the chosen shared folder and this device's id.
  const json stored = json::parse(readFile(a.data / "sync.json"));
  EXPECT_EQ(stored["folder"], folder.string());
  EXPECT_EQ(stored["deviceId"], a.id());
  EXPECT_TRUE(a.state["baselinesWanted"]);
  json out;
  // A folder that does not exist is refused with this message.
  EXPECT_EQ(a.engine->configure({{"folder", (scratch / "nowhere").string()}}, out).value_or(""),
            "sync: the folder does not exist");
  EXPECT_EQ(a.engine
                ->append({{"events",
                           {{{"type", "deck"},
                             {"key", R"(["d"])"},
                             {"body", {{"field", "title"}, {"value", std::string(201, 'x')}}}}}}},
                         out)
                .value_or(""),
            "sync: an event is text too long");
  ASSERT_FALSE(a.engine->configure({{"deviceName", "Laptop"}, {"enabled", false}}, out));
  EXPECT_FALSE(out["enabled"]);
  a.answer("casa");
  EXPECT_EQ(a.append()["appended"], 0) << "off: nothing is written";
  // A baseline says what its writer had read of every other device.
  ASSERT_FALSE(a.engine->configure({{"enabled", true}}, out));
  a.append({{"events",
             {{{"type", "baseline"},
               {"key", R"(["p","flash","casa"])"},
               {"body", {{"word", "casa"}, {"mode", "flash"}, {"entry", {{"lvl", 2}, {"next", 5}}}}}}}}});
  const std::string text = readFile(folder / "lexivo" / "devices" / a.id() / "events-1.ndjson");
  // seen is empty because a has read from no other device in this test.
  EXPECT_NE(text.find(R"("seen":{})"), std::string::npos);
  // casa, answered while sync was off, is not sent even after sync is turned back on.
  EXPECT_EQ(text.find(R"("type":"review")"), std::string::npos) << "the answer while off is not sent";
}

TEST_F(SyncTest, RecordingsTravelCheckedAgainstTheirNames) {
  const fs::path a = scratch / "a", b = scratch / "b";
  const std::vector<std::uint8_t> sound(1000, 7);
  const std::string name = *lexivo::history::ownMediaNameFor(sound, "casa.mp3");
  ASSERT_FALSE(lexivo::history::keepOwnMedia(a, name, sound));
  // publishMedia copies from a data folder into the shared folder; takeMedia copies from the
  // shared folder into another data folder.
  ASSERT_FALSE(publishMedia(a, folder, name));
  ASSERT_FALSE(takeMedia(folder, b, name));
  EXPECT_EQ(*lexivo::history::readOwnMedia(b, name), sound);

  const std::vector<std::uint8_t> other(1000, 8);
  const std::string otherName = *lexivo::history::ownMediaNameFor(other, "gato.mp3");
  // The file holds 1000 bytes of 9, but its name was made from 1000 bytes of 8, so the content
  // does not match the name.
  writeFile(mediaFolder(folder) / otherName, std::string(1000, 9));  // not what its name says
  EXPECT_EQ(takeMedia(folder, b, otherName).value_or(""), "damaged");
  const std::vector<std::uint8_t> large(1000, 10);
  const std::string largeName = *lexivo::history::ownMediaNameFor(large, "mar.mp3");
  { std::ofstream out(mediaFolder(folder) / largeName); }
  // One byte over kLargestMedia, under a name that is itself valid.
  fs::resize_file(mediaFolder(folder) / largeName, kLargestMedia + 1);
  EXPECT_EQ(takeMedia(folder, b, largeName).value_or(""), "damaged");
  // The damaged file is not taken into b's data folder.
  EXPECT_FALSE(lexivo::history::readOwnMedia(b, otherName));
}

TEST_F(SyncTest, ThePageReachesItThroughItsCommands) {
  std::ostringstream log;
  const fs::path data = scratch / "page";
  // A dispatcher with no file chooser, over the data folder scratch/page.
  lexivo::commands::CommandDispatcher dispatcher{lexivo::commands::CommandEnvironment{
      [&] { return std::optional<fs::path>(data); }, nullptr, nullptr, &log, nullptr}};
  auto call = [&](const std::string& command, const json& args) {
    lexivo::commands::CommandResult result;
    dispatcher.dispatch(command, args, [&](lexivo::commands::CommandResult r) { result = std::move(r); });
    return result;
  };
  EXPECT_TRUE(lexivo::commands::CommandDispatcher::isKnownCommand("sync_merge_done"));
  // enabled must be a JSON boolean; the string "yes" is refused with this message.
  EXPECT_EQ(call("sync_configure", {{"enabled", "yes"}}).error, "sync: `enabled` must be true or false");
  const auto configured = call("sync_configure", {{"folder", folder.string()}, {"enabled", true}});
  ASSERT_TRUE(configured.ok) << configured.error;
  EXPECT_TRUE(configured.value["baselinesWanted"]);
  EXPECT_TRUE(call("sync_state", json::object()).value["enabled"]);
  const auto merged = call("sync_merge", json::object());
  ASSERT_TRUE(merged.ok) << merged.error;
  // Configuring writes a device-name event keyed ["n", deviceId], which waits among the groups
  // like any other event.
  EXPECT_TRUE(json::parse(merged.value["groups"].get<std::string>())
                  .contains(json::array({"n", configured.value["deviceId"]}).dump()))
      << "its own name waits for the replay like any event";
  EXPECT_TRUE(call("sync_merge_done", {{"keys", json::array()}}).ok);
  fs::remove_all(folder);
  // With the shared folder removed, merge's answer reports the problem "missing".
  EXPECT_EQ(call("sync_merge", json::object()).value["problem"], "missing");
}

TEST_F(SyncTest, TheFolderIsChosenInTheDesktopsFolderDialog) {
  std::ostringstream log;
  lexivo::testing::ChosenFile chooser;
  lexivo::commands::CommandEnvironment env{[&] { return std::optional<fs::path>(scratch / "page"); }, nullptr, nullptr,
                                           &log, nullptr};
  env.files = &chooser;
  lexivo::commands::CommandDispatcher dispatcher{env};
  auto call = [&](const json& args) {
    lexivo::commands::CommandResult result;
    dispatcher.dispatch("sync_choose_folder", args, [&](lexivo::commands::CommandResult r) { result = std::move(r); });
    EXPECT_TRUE(result.ok) << result.error;
    return result.value;
  };
  // chooser.next is empty, so the dialog counts as cancelled.
  EXPECT_EQ(call({{"title", "Sync folder"}}), json({{"cancelled", true}}));
  chooser.next = folder;
  EXPECT_EQ(call(json::object()), json({{"folder", folder.string()}}));
  // Both requests asked the dialog for a folder, not a file.
  EXPECT_EQ(chooser.kinds, std::vector(2, lexivo::commands::FileChoice::folder));
  for (const char* command : {"sync_state", "sync_merge", "sync_append"}) {
    lexivo::commands::CommandResult result;
    dispatcher.dispatch(command, json::object(), [&](lexivo::commands::CommandResult r) { result = std::move(r); });
    // Choosing a folder does not configure it: every sync command still answers with enabled
    // false.
    EXPECT_TRUE(result.ok && result.value["enabled"] == false) << command;
  }
  EXPECT_FALSE(fs::exists(scratch / "page")) << "choosing and asking alone turn nothing on and make no file";
}
