// The learner's files under what goes wrong in practice: a file that is damaged or cannot be read,
// a data file that is a link into a synced folder, writers killed mid-write, permission bits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "commands/data_files.h"
#include "commands/file_replace.h"
#include "commands/kept_copies.h"
#include "commands/window_fit.h"

using namespace lexivo::commands;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

mode_t modeOf(const fs::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  return info.st_mode & 07777;
}

class DataFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("lexivo-safety-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    dataDir = root / "data";
    fs::create_directories(dataDir);
  }
  void TearDown() override { fs::remove_all(root); }

  json state(const std::string& name) {
    auto result = readDataFileState(dataDir, name, log);
    EXPECT_TRUE(result.ok) << result.error;
    return result.value;
  }

  fs::path root, dataDir;
  std::ostringstream log;
};

}  // namespace

TEST_F(DataFiles, TheStructuredReadTellsMissingFromDamagedFromUnreadable) {
  EXPECT_EQ(state("app_data.json"), json({{"state", "missing"}}));
  put(dataDir / "app_data.json", "{\"a\":1}");
  EXPECT_EQ(state("app_data.json"), json({{"state", "ok"}, {"text", "{\"a\":1}"}}));
  put(dataDir / "app_data.json", std::string("{\"caf\xE9\":1}"));
  EXPECT_EQ(state("app_data.json"), json({{"state", "damaged"}}));
  fs::create_directory(dataDir / "folder.json");
  EXPECT_EQ(state("folder.json"), json({{"state", "unreadable"}, {"error", "read: Is a directory (os error 21)"}}));
  EXPECT_EQ(readDataFileState(root / "no-folder" / "x", "a.json", log).value, json({{"state", "missing"}}));
  EXPECT_EQ(readDataFileState(dataDir / "app_data.json", "a.json", log).value, json({{"state", "missing"}}))
      << "a data folder that is a file holds no data file";
}

TEST_F(DataFiles, ADamagedFileIsKeptUnderANameOfItsOwnBeforeItIsReplaced) {
  const std::string damaged = std::string("{\"word_progress\":{\"ol\xE1\":{\"lvl\":5}}}");
  put(dataDir / "app_data.json", damaged);
  auto first = replaceDataFile(dataDir, "app_data.json", "{}", true, log);
  ASSERT_TRUE(first.ok) << first.error;
  const std::string firstName = first.value["kept"]["name"];
  EXPECT_TRUE(firstName.starts_with("app_data.corrupt-") && firstName.ends_with(".json")) << firstName;
  EXPECT_EQ(first.value["kept"]["path"], (dataDir / firstName).string());
  EXPECT_EQ(slurp(dataDir / firstName), damaged);
  EXPECT_EQ(slurp(dataDir / "app_data.json"), "{}");

  // A second incident, within the same second or not, keeps the first copy.
  put(dataDir / "app_data.json", "second damage \xFF");
  auto second = replaceDataFile(dataDir, "app_data.json", "{\"b\":1}", true, log);
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_NE(second.value["kept"]["name"], firstName);
  EXPECT_EQ(slurp(dataDir / firstName), damaged);
  EXPECT_EQ(slurp(dataDir / std::string(second.value["kept"]["name"])), "second damage \xFF");

  // Nothing to keep: no file at all.
  auto fresh = replaceDataFile(dataDir, "user_custom.json", "[]", true, log);
  EXPECT_EQ(fresh.value, json({{"kept", nullptr}}));
  EXPECT_EQ(keptCopyName("user_custom.json", 1765807954, 3), "user_custom.corrupt-20251215-141234-3.json");
}

TEST_F(DataFiles, WhenTheBytesCannotBeKeptNothingIsReplaced) {
  // A file that exists but whose bytes cannot be read, even by root, on another file system.
  fs::create_symlink("/proc/self/mem", dataDir / "app_data.json");
  auto refused = replaceDataFile(dataDir, "app_data.json", "{}", true, log);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "keep aside: Input/output error (os error 5)");
  EXPECT_TRUE(fs::is_symlink(dataDir / "app_data.json"));
  EXPECT_EQ(namesIn(dataDir), std::set<std::string>{"app_data.json"});
}

TEST_F(DataFiles, ALinkedDataFileIsWrittenWhereTheLinkPoints) {
  const fs::path synced = root / "synced";
  fs::create_directories(synced);
  put(synced / "app_data.json", "{\"old\":1}");
  fs::create_symlink("../synced/app_data.json", dataDir / "app_data.json");
  fs::create_symlink(synced / "list-target.json", dataDir / "user_custom.json");  // dangling, absolute

  ASSERT_TRUE(writeDataFile(dataDir, "app_data.json", "{\"new\":1}", log).ok);
  ASSERT_TRUE(replaceDataFile(dataDir, "user_custom.json", "[\"Olá\"]", false, log).ok);
  EXPECT_TRUE(fs::is_symlink(dataDir / "app_data.json"));
  EXPECT_TRUE(fs::is_symlink(dataDir / "user_custom.json"));
  EXPECT_EQ(slurp(synced / "app_data.json"), "{\"new\":1}");
  EXPECT_EQ(slurp(synced / "list-target.json"), "[\"Olá\"]");
  EXPECT_EQ(readDataFile(dataDir, "app_data.json", log).value, "{\"new\":1}");
  EXPECT_EQ(namesIn(synced), (std::set<std::string>{"app_data.json", "list-target.json"}));

  fs::create_symlink("loop.json", dataDir / "loop.json");
  EXPECT_EQ(writeDataFile(dataDir, "loop.json", "{}", log).error,
            "write: Too many levels of symbolic links (os error 40)");
}

TEST_F(DataFiles, AWriteKeepsThePermissionBitsOfTheFileItReplaces) {
  const mode_t previous = ::umask(022);
  for (mode_t mode : {0666, 0640, 0600}) {
    put(dataDir / "app_data.json", "{}");
    fs::permissions(dataDir / "app_data.json", static_cast<fs::perms>(mode));
    ASSERT_TRUE(writeDataFile(dataDir, "app_data.json", "{\"a\":1}", log).ok);
    EXPECT_EQ(modeOf(dataDir / "app_data.json"), mode) << std::oct << mode;
  }
  ASSERT_TRUE(writeDataFile(dataDir, "new.json", "{}", log).ok);
  EXPECT_EQ(modeOf(dataDir / "new.json"), 0644u);
  ::umask(previous);
}

TEST_F(DataFiles, OnlyTheTemporaryFilesOfWritersThatAreGoneAreRemoved) {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string self = std::to_string(::getpid());
  const std::set<std::string> kept = {".app_data.json.tmp-" + self + "-3", ".app_data.json.tmp-1-0",  // init runs
                                      ".app_data.json.tmp-x-1", "notes.tmp-" + std::to_string(gone) + "-1",
                                      "app_data.json"};
  for (const auto& name : kept) put(dataDir / name, "{}");
  put(dataDir / (".app_data.json.tmp-" + std::to_string(gone) + "-7"), std::string(1000, 'x'));
  put(dataDir / (".user_custom.json.tmp-" + std::to_string(gone) + "-0"), "[]");
  removeStaleTemporaryFiles(dataDir);
  EXPECT_EQ(namesIn(dataDir), kept);
}

TEST(WindowFit, AskedSizesAreFittedIntoTheWorkArea) {
  struct Case {
    std::uint32_t width, height;
    LogicalSize area;
    int scale;
    LogicalSize expected;
  };
  const Case cases[] = {
      {1280, 720, {1600, 960}, 1, {1280, 720}},
      {1280, 720, {1600, 960}, 2, {640, 360}},  // physical pixels on a doubled screen
      {2147483647u, 4294967295u, {1600, 960}, 1, {1600, 960}},
      {1920, 1080, {1366, 738}, 1, {1366, 738}},
      {1, 1, {1600, 960}, 2, {1, 1}},                          // never below one pixel
      {4294967295u, 10, {0, 0}, 0, {kLargestWindowSide, 10}},  // no monitor known, no scale
  };
  for (const auto& c : cases) {
    const auto fitted = fitWindowSize(c.width, c.height, c.area, c.scale);
    EXPECT_EQ(fitted.width, c.expected.width) << c.width << "x" << c.height;
    EXPECT_EQ(fitted.height, c.expected.height) << c.width << "x" << c.height;
  }
}
