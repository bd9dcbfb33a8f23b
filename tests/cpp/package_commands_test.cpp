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
