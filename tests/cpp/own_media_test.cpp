// A package's recordings in the data folder: the names they are kept and served under, and their way
// through backups and the progress file, where none may be lost and no bytes may stand in for others.
#include "history/own_media.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <sstream>

#include "assets/asset_server.h"
#include "commands/command_dispatcher.h"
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

// Copies the characters of a string into a byte vector, the form the own-media functions take.
std::vector<std::uint8_t> bytesOf(const std::string& text) {
  return {text.begin(), text.end()};
}
// Ten fixed leading bytes and then readable text. The explicit length keeps the embedded zero
// bytes, which a plain string literal would cut off at the first zero.
const std::string kMp3 = std::string("ID3\x04\x00\x00\x00\x00\x00\x00", 10) + "a recording of olá";

// CommandTest supplies the scratch data folder and the call() helper for commands. keep() is the
// shared way to store one recording.
class OwnMediaTest : public lexivo::testing::CommandTest {
 protected:
  OwnMediaTest() : CommandTest("own-media") {}
  // Names the bytes from their content and the original name, then stores them. An empty optional
  // from keepOwnMedia means success, so the second check fails on any returned error. Returns the
  // content name, used to build paths and URLs.
  std::string keep(const std::string& bytes, const std::string& original = "olá.mp3") {
    auto name = ownMediaNameFor(bytesOf(bytes), original);
    EXPECT_TRUE(name.has_value());
    EXPECT_FALSE(keepOwnMedia(scratch.path(), *name, bytesOf(bytes)).has_value());
    return *name;
  }
};

}  // namespace

// A media name is exactly 32 lowercase characters plus a lowercase audio extension, with no folder
// part. Upper case, a wrong length, a trailing path, a leading ../, another extension and the
// empty string are all refused.
TEST(OwnMediaNames, OnlyContentNamesWithAnAudioExtensionAreMediaNames) {
  const std::string hex(32, 'a');
  for (const auto& [name, media] : std::vector<std::pair<std::string, bool>>{{hex + ".mp3", true},
                                                                             {hex + ".ogg", true},
                                                                             {hex + ".MP3", false},
                                                                             {hex + ".exe", false},
                                                                             {hex + ".mp3/x", false},
                                                                             {std::string(31, 'a') + ".mp3", false},
                                                                             {std::string(32, 'A') + ".mp3", false},
                                                                             {"../" + hex + ".mp3", false},
                                                                             {"app_data.json", false},
                                                                             {"", false}}) {
    EXPECT_EQ(isOwnMediaName(name), media) << name;
  }
  const auto bytes = bytesOf(kMp3);
  // The extension comes from the original name but is lowercased: Olá.MP3 gives a name ending in
  // .mp3.
  const auto name = ownMediaNameFor(bytes, "Olá.MP3");
  ASSERT_TRUE(name);
  EXPECT_TRUE(isOwnMediaName(*name));
  EXPECT_TRUE(name->ends_with(".mp3"));
  // The same bytes under another original name give the same name, and one added byte gives
  // another, so identical recordings end up under one name.
  EXPECT_EQ(ownMediaNameFor(bytes, "other name.mp3"), name) << "the name follows the content";
  EXPECT_NE(ownMediaNameFor(bytesOf(kMp3 + "!"), "olá.mp3"), name);
  // Names whose last extension is not audio are refused, including x.mp3.html, where .mp3 is only
  // in the middle.
  for (const char* refused : {"picture.jpg", "script.js", "noextension", "x.mp3.html"})
    EXPECT_FALSE(ownMediaNameFor(bytes, refused)) << refused;
}

TEST_F(OwnMediaTest, TheHostServesAKeptRecordingUnderTheMediaPrefixAndNothingElseThere) {
  const std::string name = keep(kMp3);
  writeFile(scratch.path() / "app_data.json", "{}");
  writeFile(scratch.path() / "media" / (std::string(32, 'b') + ".mp3.json"), "{}");
  const lexivo::assets::FileTable table({}, {});
  // The third argument resolves names under media/. Here it reads from the scratch folder, so what
  // is served depends only on readOwnMedia.
  const lexivo::assets::AssetServer server(table, "lexivo://localhost",
                                           [&](std::string_view n) { return readOwnMedia(scratch.path(), n); });
  const auto served = server.serve("lexivo://localhost/media/" + name);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.contentType, "audio/mpeg");
  EXPECT_EQ(std::string(served.body.begin(), served.body.end()), kMp3);
  for (const std::string& path : std::vector<std::string>{
           "media/../app_data.json", "media/%2E%2E/app_data.json", "media/app_data.json",
           "media/" + std::string(32, 'b') + ".mp3.json", "media/" + std::string(32, 'c') + ".mp3", "media/"}) {
    // Every one of these answers 500: a traversal, written plainly or percent-encoded; a non-media
    // name; a media name with a suffix; a well-formed name that was never kept; and the bare
    // prefix.
    EXPECT_EQ(server.serve("lexivo://localhost/" + path).status, 500) << path;
  }
}

TEST_F(OwnMediaTest, RecordingsTravelWithBackupsAndTheProgressFileAndAreNeverLost) {
  const std::string first = keep(kMp3);
  const json made = call("backup_make", {{"reason", "manual"}}).value;
  // backup_make answers with the set's folder name, and the kept recording must be copied into
  // that set's media folder.
  const fs::path inSet = scratch.path() / "backups" / made["name"].get<std::string>() / "media" / first;
  EXPECT_EQ(readFile(inSet), kMp3);

  // Gone from the media folder (by hand), back with the restore; one kept since stays.
  fs::remove(scratch.path() / "media" / first);
  // This recording is kept after the backup, so the set lacks it. The restore must bring back the
  // first without deleting this one.
  const std::string second = keep("RIFF....WAVEfmt ", "b.wav");
  ASSERT_TRUE(call("backup_restore", {{"name", made["name"]}}).ok);
  EXPECT_EQ(readFile(scratch.path() / "media" / first), kMp3);
  EXPECT_TRUE(fs::exists(scratch.path() / "media" / second));

  // The progress file carries every recording; an import puts back what is missing.
  chooser.next = scratch.path() / "out.json";
  ASSERT_TRUE(call("progress_export").ok);
  const json file = json::parse(readFile(*chooser.next));
  // One entry per kept recording, keyed by media name.
  ASSERT_EQ(file["ownMedia"].size(), 2u);
  fs::remove_all(scratch.path() / "media");
  // The other parts are given empty, so ownMedia is what the replace acts on.
  const json parts = {{"progress", nullptr}, {"personalList", nullptr}, {"reviews", json::array()}};
  json import = parts;
  import["ownMedia"] = file["ownMedia"];
  // The streamed error re-runs the call, but gtest evaluates it only when the assertion fails.
  ASSERT_TRUE(call("progress_replace", import).ok) << call("progress_replace", import).error;
  EXPECT_EQ(readFile(scratch.path() / "media" / first), kMp3);

  // Bytes that do not give their name, a name that is no media name, or not base64: refused whole.
  fs::remove_all(scratch.path() / "media");
  // Four refusals: the first name paired with the second's bytes beside a correct second entry; a
  // non-media name; text that is not base64; and an array where an object belongs.
  for (const json& bad : {json{{first, file["ownMedia"][second]}, {second, file["ownMedia"][second]}},
                          json{{"app_data.json", "e30="}}, json{{first, "not base64!"}}, json::array()}) {
    import["ownMedia"] = bad;
    EXPECT_FALSE(call("progress_replace", import).ok) << bad.dump();
    // In the first case the entry for second is valid on its own. Its absence shows that every
    // entry is checked before any is written.
    EXPECT_FALSE(fs::exists(scratch.path() / "media" / second)) << "nothing written: " << bad.dump();
  }
}

TEST_F(OwnMediaTest, ARecordingIsServedAsTheAudioItsNameSaysAndNeverAsAPage) {
  // Bytes a browser would take for a page, kept under an audio name.
  const std::string page = "<!doctype html><script>alert(1)</script>";
  // The name ends in .m4a, so the content type follows the extension, not the bytes.
  const std::string name = keep(page, "trap.m4a");
  const lexivo::assets::FileTable table({}, {});
  const lexivo::assets::AssetServer server(table, "lexivo://localhost",
                                           [&](std::string_view n) { return readOwnMedia(scratch.path(), n); });
  const auto served = server.serve("lexivo://localhost/media/" + name);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.contentType, "audio/mp4");
  // nosniff is the only extra header. It tells the browser to keep to audio/mp4 rather than guess
  // from the bytes.
  EXPECT_EQ(served.headers, (std::vector<std::pair<std::string, std::string>>{{"X-Content-Type-Options", "nosniff"}}));
}

TEST_F(OwnMediaTest, ARecordingLongerThanPlaybackTakesIsNeverKept) {
  // This is one byte past kLargestOwnMedia. Naming still succeeds, so the size limit sits in
  // keepOwnMedia, which returns an error and writes nothing.
  const std::vector<std::uint8_t> tooLong(kLargestOwnMedia + 1, 'x');
  const auto name = ownMediaNameFor(tooLong, "long.mp3");
  ASSERT_TRUE(name);
  EXPECT_TRUE(keepOwnMedia(scratch.path(), *name, tooLong).has_value());
  EXPECT_FALSE(fs::exists(scratch.path() / "media" / *name));

  // sodium_base64_ENCODED_LEN counts a terminating zero, which bin2base64 writes. The string is
  // then cut at the first zero, leaving only the base64 text.
  std::string text(sodium_base64_ENCODED_LEN(tooLong.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), tooLong.data(), tooLong.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.find('\0'));
  const json import = {
      {"progress", nullptr}, {"personalList", nullptr}, {"reviews", json::array()}, {"ownMedia", {{*name, text}}}};
  // The same over-long recording is refused on the import path as well, and no file appears.
  EXPECT_FALSE(call("progress_replace", import).ok);
  EXPECT_FALSE(fs::exists(scratch.path() / "media" / *name));
}

TEST_F(OwnMediaTest, ARefusedImportTakesBackOnlyTheRecordingsItWroteThatNoDeckNames) {
  // This one is kept before the import, so undoing the import must leave it.
  const std::string before = keep(kMp3);
  chooser.next = scratch.path() / "out.json";
  const std::string named = keep("RIFF....WAVEfmt named", "n.wav");
  const std::string fresh = keep("RIFF....WAVEfmt fresh", "f.wav");
  ASSERT_TRUE(call("progress_export").ok);
  const json file = json::parse(readFile(*chooser.next));
  // `named` is missing from the folder but a deck (off the index: undo may bring it back) names it.
  fs::remove(scratch.path() / "media" / named);
  fs::remove(scratch.path() / "media" / fresh);
  // A deck in the data folder names `named` in an audio field, which protects it from removal
  // after the refused import.
  writeFile(scratch.path() / "deck-abcd.json", json({{"items", {{"casa", {{"audio", named}}}}}}).dump());

  // The recordings are checked and kept first; the own decks' wrong shape refuses the import after.
  const json import = {{"progress", nullptr},
                       {"personalList", nullptr},
                       {"reviews", json::array()},
                       {"ownDecks", "not a list"},
                       {"ownMedia", file["ownMedia"]}};
  // The ownMedia entries are written before ownDecks is checked. The refusal removes only what the
  // import wrote and no deck names.
  EXPECT_FALSE(call("progress_replace", import).ok);
  EXPECT_TRUE(fs::exists(scratch.path() / "media" / before)) << "there before the import";
  EXPECT_TRUE(fs::exists(scratch.path() / "media" / named)) << "a deck names it";
  EXPECT_FALSE(fs::exists(scratch.path() / "media" / fresh)) << "written by the refused import, named by nothing";
}
