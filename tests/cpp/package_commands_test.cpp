// The two steps of a package import as the page calls them: the package read and handed over, its
// recordings kept only for the notes the learner imports, and a refused package named by its problem.
#include "commands/package_commands.h"

#include <gtest/gtest.h>

#include <sstream>

#include "commands/command_dispatcher.h"
#include "history/own_media.h"
#include "support/command_fixture.h"
#include "support/update_fixtures.h"

using namespace lexivo::commands;
using lexivo::testing::readFile;
using lexivo::testing::ScratchFolder;
using lexivo::testing::writeFile;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = LEXIVO_PACKAGE_FIXTURES;

class PackageCommandsTest : public lexivo::testing::CommandTest {
 protected:
  PackageCommandsTest() : CommandTest("package-commands") {}
};

// Reads that wait until the test lets them run, as a reading thread would.
class HeldWork : public BackgroundWork {
 public:
  void run(std::function<void()> work, std::function<void()> done) override {
    held.emplace_back(std::move(work), std::move(done));
  }
  void finishAll() {
    auto all = std::move(held);
    for (auto& [work, done] : all) {
      work();
      done();
    }
  }
  std::vector<std::pair<std::function<void()>, std::function<void()>>> held;
};

void writeDeckNaming(const fs::path& dataDir, const std::string& media) {
  writeFile(dataDir / "deck-abcd.json", json({{"items", {{"casa", {{"de", "Haus"}, {"audio", media}}}}}}).dump());
}

}  // namespace

TEST_F(PackageCommandsTest, APackageIsHandedOverWholeAndOnlyTheChosenRecordingsAreKept) {
  EXPECT_EQ(ok("package_open"), json({{"cancelled", true}}));
  chooser.next = kFixtures / "newer-generation.apkg";
  const json opened = ok("package_open", {{"title", "Paket"}});
  EXPECT_EQ(chooser.kinds.back(), FileChoice::openPackage);
  EXPECT_EQ(opened["name"], "newer-generation.apkg");
  EXPECT_EQ(opened["version"], 3);
  const json& vocabulary = opened["noteTypes"][0];
  EXPECT_EQ(vocabulary["fields"], json({"Português", "Deutsch"}));
  EXPECT_EQ(vocabulary["notes"][0], json({{"fields", {"bom dia", "guten Morgen"}}, {"sound", "bom-dia.wav"}}));
  EXPECT_FALSE(fs::exists(scratch.path() / "media")) << "nothing written before the learner imports";

  // Only recordings the package holds are kept, under their content's name.
  const json kept = ok("package_media_keep", {{"sounds", {"bom-dia.wav", "elsewhere.wav", "../app_data.json", 7}}});
  ASSERT_EQ(kept["kept"].size(), 1u);
  const std::string name = kept["kept"]["bom-dia.wav"];
  EXPECT_TRUE(lexivo::history::isOwnMediaName(name));
  EXPECT_TRUE(name.ends_with(".wav"));
  EXPECT_EQ(readFile(scratch.path() / "media" / name).substr(0, 4), "RIFF");

  // A refused package says why, and the recordings waiting from the one before are dropped.
  writeFile(scratch.path() / "broken.apkg", "PK\x03\x04 cut off");
  chooser.next = scratch.path() / "broken.apkg";
  EXPECT_EQ(ok("package_open")["problem"], "not_a_package");
  EXPECT_EQ(ok("package_media_keep", {{"sounds", {"bom-dia.wav"}}})["kept"], json::object());
}

TEST_F(PackageCommandsTest, OnePackageIsReadAtATimeAndClosingStopsTheRead) {
  HeldWork background;
  CommandEnvironment env{[this] { return std::optional<fs::path>(scratch.path()); }, nullptr, nullptr, &log, nullptr};
  env.files = &chooser;
  env.background = &background;
  dispatcher = std::make_unique<CommandDispatcher>(env);
  chooser.next = kFixtures / "newer-generation.apkg";

  std::vector<json> answers;
  auto open = [&] {
    dispatcher->dispatch("package_open", json::object(), [&](CommandResult r) { answers.push_back(r.value); });
  };
  open();
  ASSERT_EQ(background.held.size(), 1u);
  open();
  EXPECT_EQ(answers, std::vector<json>{json({{"problem", "busy"}})}) << "no second dialog, no second read";
  EXPECT_EQ(chooser.kinds.size(), 1u);

  EXPECT_TRUE(ok("package_close").is_object());
  background.finishAll();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], json({{"cancelled", true}})) << "the read stopped at its next look";

  open();
  background.finishAll();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[2]["version"], 3) << "free again once the read has answered";
}

TEST_F(PackageCommandsTest, ClosingLetsTheRecordingsGoAndRemovesThoseItKeptThatNoDeckNames) {
  chooser.next = kFixtures / "newer-generation.apkg";
  ASSERT_EQ(ok("package_open")["version"], 3);
  const std::string kept = ok("package_media_keep", {{"sounds", {"bom-dia.wav"}}})["kept"]["bom-dia.wav"];
  const fs::path file = scratch.path() / "media" / kept;
  ASSERT_TRUE(fs::exists(file));

  // The deck was not written (the import failed, or was given up): closing takes the recording back.
  ok("package_close");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(ok("package_media_keep", {{"sounds", {"bom-dia.wav"}}})["kept"], json::object()) << "let go";

  // The deck names it: it stays. So does one that was there before the import.
  ASSERT_EQ(ok("package_open")["version"], 3);
  ok("package_media_keep", {{"sounds", {"bom-dia.wav"}}});
  writeDeckNaming(scratch.path(), kept);
  ok("package_close");
  EXPECT_TRUE(fs::exists(file));
  fs::remove(scratch.path() / "deck-abcd.json");
  ASSERT_EQ(ok("package_open")["version"], 3);
  ok("package_media_keep", {{"sounds", {"bom-dia.wav"}}});
  ok("package_close");
  EXPECT_TRUE(fs::exists(file)) << "not written by this import";
}
