// Changes of the progress document sent as the values they set and remove, applied by the host to
// the file as it is now: the shape of a change, key order, and what another window's write means.
#include "commands/document_patch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "commands/data_files.h"

using namespace lexivo::commands;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(DocumentPatch, RefusesWhatIsNoListOfChanges) {
  for (const char* bad : {R"({})", R"([{}])", R"([{"path":[]}])", R"([{"path":["a",1],"value":1}])",
                          R"([{"path":["a"]}])", R"([{"path":["a"],"value":1,"remove":true}])",
                          R"([{"path":["a","b","c","d","e","f","g","h","i"],"value":1}])"}) {
    EXPECT_TRUE(checkChanges(json::parse(bad))) << bad;
  }
  EXPECT_FALSE(checkChanges(json::parse(R"([{"path":["a"],"value":null},{"path":["b"],"remove":true}])")));
}

TEST(DocumentPatch, SetsAndRemovesInOrderKeepingTheOrderOfMembers) {
  Document doc = Document::parse(R"({"zeta":1,"word_progress":{"olá":{"lvl":1,"next":5}},"lx_session:a:10:flash":{}})");
  applyChanges(doc, json::parse(R"([
    {"path": ["word_progress", "bom dia"], "value": {"lvl": 2, "next": 1700000000}},
    {"path": ["word_progress", "olá"], "value": {"lvl": 3, "next": 6}},
    {"path": ["lx_session:a:10:flash"], "remove": true},
    {"path": ["word_progress_write", "ser"], "value": {"lvl": 0, "next": 0.5}},
    {"path": ["nowhere", "deep"], "remove": true}
  ])"));
  EXPECT_EQ(doc.dump(), R"({"zeta":1,"word_progress":{"olá":{"lvl":3,"next":6},"bom dia":{"lvl":2,"next":1700000000}},)"
                        R"("word_progress_write":{"ser":{"lvl":0,"next":0.5}}})");
  Document notObject = Document::parse(R"({"word_progress":[1]})");
  applyChanges(notObject, json::parse(R"([{"path": ["word_progress", "x"], "value": 1}])"));
  EXPECT_EQ(notObject.dump(), R"({"word_progress":{"x":1}})");
}

TEST(DocumentPatch, ManyChangesInOnePatchEndAsTheyWouldOneByOne) {
  // Sets, changes, removals and removals then sets again of the same names, objects replaced by values
  // and values by objects, at two depths: one patch must give what the changes give one at a time.
  std::mt19937 random(11);
  const std::vector<std::string> parents = {"word_progress", "word_progress_write", "lx_deck_order"};
  json changes = json::array();
  for (int i = 0; i < 3000; i++) {
    const std::string parent = parents[random() % parents.size()];
    json path = {parent, "w" + std::to_string(random() % 200)};
    if (random() % 10 == 0) path = {parent};
    if (random() % 10 == 0) path.push_back("deep");
    if (random() % 4 == 0)
      changes.push_back({{"path", path}, {"remove", true}});
    else
      changes.push_back({{"path", path}, {"value", random() % 7 == 0 ? json(i) : json{{"lvl", i % 6}}}});
  }
  Document together = Document::parse(R"({"zeta":1,"word_progress":{"w1":{"lvl":1}}})");
  Document apart = together;
  applyChanges(together, changes);
  for (const auto& change : changes) applyChanges(apart, json::array({change}));
  EXPECT_EQ(together.dump(), apart.dump());
}

TEST(DocumentPatch, TheHostChangesTheFileAsItIsNow) {
  const fs::path dir = fs::temp_directory_path() / ("lexivo-patch-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  std::ostringstream log;
  DocumentCache cache;
  const auto patch = [&](const std::optional<std::string>& base, const char* changes) {
    return patchDataFile(dir, "app_data.json", base, json::parse(changes), cache, log);
  };
  auto first = patch(std::nullopt, R"([{"path":["word_progress","olá"],"value":{"lvl":1,"next":60}}])");
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(slurp(dir / "app_data.json"), R"({"word_progress":{"olá":{"lvl":1,"next":60}}})");
  EXPECT_EQ(first.value["merged"], false);

  const std::string version = first.value["version"];
  auto second = patch(version, R"([{"path":["lx_deck_order"],"value":{"a1":0}}])");
  EXPECT_EQ(second.value["merged"], false);

  // Another window replaced the file: the change is made to what it wrote, and the answer says so.
  std::ofstream(dir / "app_data.json") << R"({"word_progress":{"ser":{"lvl":4,"next":9}}})";
  auto third = patch(second.value["version"], R"([{"path":["word_progress","olá"],"value":{"lvl":2,"next":600}}])");
  EXPECT_EQ(third.value["merged"], true);
  EXPECT_EQ(slurp(dir / "app_data.json"), R"({"word_progress":{"ser":{"lvl":4,"next":9},"olá":{"lvl":2,"next":600}}})");

  // A file that holds no JSON object is left alone; the page then writes the document whole.
  std::ofstream(dir / "app_data.json") << R"({"word_progress":)";
  auto refused = patch(third.value["version"], R"([{"path":["x"],"value":1}])");
  EXPECT_EQ(refused.error, "patch: the file holds no JSON object");
  EXPECT_EQ(slurp(dir / "app_data.json"), R"({"word_progress":)");
  EXPECT_EQ(patch(std::nullopt, R"({"path":["x"]})").error, "patch: the changes are no list");
  fs::remove_all(dir);
}
