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
#include <vector>

#include "commands/data_files.h"
#include "commands/file_replace.h"
#include "commands/kept_copies.h"
#include "commands/window_fit.h"

using namespace lexivo::commands;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary; a file that cannot be opened gives an empty string.
std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates or truncates the file and writes the bytes unchanged in binary mode.
void put(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// A set, so folder contents compare without regard to order.
std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Keeps the permission and special bits (07777); the stat result is not checked, so a missing file
// yields 0 from the zeroed struct.
mode_t modeOf(const fs::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  return info.st_mode & 07777;
}

// Unlike the command tests, dataDir exists before each test starts.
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

  // What data_file_read answers, without the version (tested on its own below).
  json state(const std::string& name) {
    auto result = readDataFileState(dataDir, name, std::nullopt, log);
    EXPECT_TRUE(result.ok) << result.error;
    // The version changes with every write, so it is dropped here and checked separately.
    result.value.erase("version");
    return result.value;
  }

  // keepAside asks that a damaged existing file be copied aside first; base absent means no
  // version check, an empty inner value means write only if no file exists, and a string means
  // write only if the file still has that version.
  CommandResult write(const std::string& name, const std::string& contents, bool keepAside = false,
                      std::optional<std::optional<std::string>> base = std::nullopt) {
    return replaceDataFile(dataDir, name, {contents, keepAside, base}, log);
  }

  fs::path root, dataDir;
  std::ostringstream log;
};

}  // namespace

TEST_F(DataFiles, TheStructuredReadTellsMissingFromDamagedFromUnreadable) {
  EXPECT_EQ(state("app_data.json"), json({{"state", "missing"}}));
  put(dataDir / "app_data.json", "{\"a\":1}");
  EXPECT_EQ(state("app_data.json"), json({{"state", "ok"}, {"text", "{\"a\":1}"}}));
  // Bytes that are not valid UTF-8 give "damaged" and no text.
  put(dataDir / "app_data.json", std::string("{\"caf\xE9\":1}"));
  EXPECT_EQ(state("app_data.json"), json({{"state", "damaged"}}));
  fs::create_directory(dataDir / "folder.json");
  EXPECT_EQ(state("folder.json"), json({{"state", "unreadable"}, {"error", "read: Is a directory (os error 21)"}}));
  const json missing = {{"state", "missing"}, {"version", nullptr}};
  // A missing folder, and a folder path that is a regular file, both answer "missing" with a null
  // version.
  EXPECT_EQ(readDataFileState(root / "no-folder" / "x", "a.json", std::nullopt, log).value, missing);
  EXPECT_EQ(readDataFileState(dataDir / "app_data.json", "a.json", std::nullopt, log).value, missing)
      << "a data folder that is a file holds no data file";
}

TEST_F(DataFiles, ADamagedFileIsKeptUnderANameOfItsOwnBeforeItIsReplaced) {
  const std::string damaged = std::string("{\"word_progress\":{\"ol\xE1\":{\"lvl\":5}}}");
  put(dataDir / "app_data.json", damaged);
  auto first = write("app_data.json", "{}", true);
  ASSERT_TRUE(first.ok) << first.error;
  // The kept name starts with the stem and ".corrupt-", keeps ".json", and sits in the same
  // folder.
  const std::string firstName = first.value["kept"]["name"];
  EXPECT_TRUE(firstName.starts_with("app_data.corrupt-") && firstName.ends_with(".json")) << firstName;
  EXPECT_EQ(first.value["kept"]["path"], (dataDir / firstName).string());
  EXPECT_EQ(slurp(dataDir / firstName), damaged);
  EXPECT_EQ(slurp(dataDir / "app_data.json"), "{}");

  // A second incident, within the same second or not, keeps the first copy.
  put(dataDir / "app_data.json", "second damage \xFF");
  // A second incident gets a different name, so the first kept copy is never overwritten.
  auto second = write("app_data.json", "{\"b\":1}", true);
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_NE(second.value["kept"]["name"], firstName);
  EXPECT_EQ(slurp(dataDir / firstName), damaged);
  EXPECT_EQ(slurp(dataDir / std::string(second.value["kept"]["name"])), "second damage \xFF");

  // Nothing to keep: no file at all.
  auto fresh = write("user_custom.json", "[]", true);
  // With no existing file there is nothing to keep, and kept is null.
  EXPECT_EQ(fresh.value["kept"], nullptr);
  // The name is the stem, ".corrupt-", a time part built from the seconds value, a dash and the
  // counter 3, then the original extension.
  EXPECT_EQ(keptCopyName("user_custom.json", 1765807954, 3), "user_custom.corrupt-20251215-141234-3.json");
}

TEST_F(DataFiles, WhenTheBytesCannotBeKeptNothingIsReplaced) {
  // A file that exists but whose bytes cannot be read, even by root, on another file system.
  fs::create_symlink("/proc/self/mem", dataDir / "app_data.json");
  // keepAside is set, so a failure to copy the old bytes must stop the replace.
  auto refused = write("app_data.json", "{}", true);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "keep aside: Input/output error (os error 5)");
  // The link stays a link and only the lock file was added: no temporary file and no kept copy.
  EXPECT_TRUE(fs::is_symlink(dataDir / "app_data.json"));
  EXPECT_EQ(namesIn(dataDir), (std::set<std::string>{".app_data.json.lock", "app_data.json"}));
}

TEST_F(DataFiles, AWriteReplacesOnlyTheVersionItsChangeWasMadeTo) {
  auto created = write("app_data.json", "{\"a\":1}", false, std::optional<std::string>());  // only if there is none
  ASSERT_TRUE(created.ok) << created.error;
  // The version a write returns must equal the one a later read reports.
  const std::string first = created.value["version"];
  auto read = readDataFileState(dataDir, "app_data.json", std::nullopt, log).value;
  EXPECT_EQ(read["version"], first) << "the version a writer gets is the one readers see";
  // Passing the current version to a read returns "unchanged" without the text.
  EXPECT_EQ(readDataFileState(dataDir, "app_data.json", first, log).value,
            json({{"state", "unchanged"}, {"version", first}}));

  auto second = write("app_data.json", "{\"a\":2}", false, first);
  ASSERT_TRUE(second.ok);
  EXPECT_NE(second.value["version"], first);
  // A writer still holding the first version gets what is there now, and nothing is written.
  auto stale = write("app_data.json", "{\"a\":3}", false, first);
  EXPECT_EQ(stale.value,
            json({{"conflict", true},
                  {"current", {{"state", "ok"}, {"text", "{\"a\":2}"}, {"version", second.value["version"]}}}}));
  // An empty inner base conflicts once the file exists, and the file keeps the second write.
  auto notNew = write("app_data.json", "{}", false, std::optional<std::string>());
  EXPECT_EQ(notNew.value["conflict"], true);
  EXPECT_EQ(slurp(dataDir / "app_data.json"), "{\"a\":2}");
  EXPECT_TRUE(namesIn(dataDir).contains(".app_data.json.lock"));
}

// The page's own loop, in several processes at once: read, change, write against the version read,
// and on a conflict change what is there now. Not one change may be lost.
TEST_F(DataFiles, WritersInSeveralProcessesLoseNoChange) {
  // Four writers with forty changes each must leave 160 distinct keys in the file.
  constexpr int kWriters = 4;
  constexpr int kChanges = 40;
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The parent only records each child's pid; the children run the loop below.
    if (child > 0) {
      children.push_back(child);
      continue;
    }
    std::ostringstream quiet;
    for (int change = 0; change < kChanges; ++change) {
      json file = readDataFileState(dataDir, "app_data.json", std::nullopt, quiet).value;
      for (;;) {
        // A missing or damaged file starts from an empty object.
        json doc = file["state"] == "ok" ? json::parse(std::string(file["text"])) : json::object();
        doc[std::to_string(writer) + "-" + std::to_string(change)] = true;
        std::optional<std::string> base;
        // A null version (no file yet) leaves base empty, which asks for a write only if no file
        // exists.
        if (!file["version"].is_null()) base = std::string(file["version"]);
        auto answer = replaceDataFile(dataDir, "app_data.json", {doc.dump(), false, base}, quiet);
        // The child leaves with _exit so it never returns into the test, whose TearDown would
        // remove the shared folder; status 2 marks a failed write.
        if (!answer.ok) ::_exit(2);
        // Without a conflict the change is stored; on a conflict the loop redoes it on the current
        // state returned.
        if (!answer.value.contains("conflict")) break;
        file = answer.value["current"];
      }
    }
    ::_exit(0);
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    // Each child must end normally with status 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(json::parse(slurp(dataDir / "app_data.json")).size(), static_cast<std::size_t>(kWriters * kChanges));
}

TEST_F(DataFiles, ALinkedDataFileIsWrittenWhereTheLinkPoints) {
  const fs::path synced = root / "synced";
  fs::create_directories(synced);
  put(synced / "app_data.json", "{\"old\":1}");
  // A relative link is resolved from the link's own folder, so the target is
  // root/synced/app_data.json.
  fs::create_symlink("../synced/app_data.json", dataDir / "app_data.json");
  // This link points nowhere yet, so the write must create its absolute target.
  fs::create_symlink(synced / "list-target.json", dataDir / "user_custom.json");  // dangling, absolute

  ASSERT_TRUE(writeDataFile(dataDir, "app_data.json", "{\"new\":1}", log).ok);
  ASSERT_TRUE(write("user_custom.json", "[\"Olá\"]").ok);
  EXPECT_TRUE(fs::is_symlink(dataDir / "app_data.json"));
  EXPECT_TRUE(fs::is_symlink(dataDir / "user_custom.json"));
  EXPECT_EQ(slurp(synced / "app_data.json"), "{\"new\":1}");
  EXPECT_EQ(slurp(synced / "list-target.json"), "[\"Olá\"]");
  EXPECT_EQ(readDataFile(dataDir, "app_data.json", log).value, "{\"new\":1}");
  // Writing through links leaves no temporary files beside the targets.
  EXPECT_EQ(namesIn(synced), (std::set<std::string>{"app_data.json", "list-target.json"}));

  fs::create_symlink("loop.json", dataDir / "loop.json");
  // A link to itself fails with the too-many-links error under the "write: " prefix.
  EXPECT_EQ(writeDataFile(dataDir, "loop.json", "{}", log).error,
            "write: Too many levels of symbolic links (os error 40)");
}

TEST_F(DataFiles, AWriteKeepsThePermissionBitsOfTheFileItReplaces) {
  // umask 022 makes the mode of a new file predictable: 0666 masked by 022 gives 0644.
  const mode_t previous = ::umask(022);
  for (mode_t mode : {0666, 0640, 0600}) {
    put(dataDir / "app_data.json", "{}");
    fs::permissions(dataDir / "app_data.json", static_cast<fs::perms>(mode));
    ASSERT_TRUE(writeDataFile(dataDir, "app_data.json", "{\"a\":1}", log).ok);
    EXPECT_EQ(modeOf(dataDir / "app_data.json"), mode) << std::oct << mode;
  }
  // A file that did not exist gets 0644 under this umask.
  ASSERT_TRUE(writeDataFile(dataDir, "new.json", "{}", log).ok);
  EXPECT_EQ(modeOf(dataDir / "new.json"), 0644u);
  ::umask(previous);
}

TEST_F(DataFiles, OnlyTheTemporaryFilesOfWritersThatAreGoneAreRemoved) {
  // This child exits and is reaped at once, so its pid belongs to no living process.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  // A writer killed but not yet reaped by its parent still has a process id, and can write nothing.
  const pid_t unreaped = ::fork();
  if (unreaped == 0) ::_exit(0);
  siginfo_t ended{};
  ::waitid(P_PID, static_cast<id_t>(unreaped), &ended, WEXITED | WNOWAIT);
  const std::string self = std::to_string(::getpid());
  // Kept: this process's own temporary file, one for pid 1, one whose pid is not a number, one
  // whose name has no leading dot, and the data file itself.
  const std::set<std::string> kept = {".app_data.json.tmp-" + self + "-3", ".app_data.json.tmp-1-0",  // init runs
                                      ".app_data.json.tmp-x-1", "notes.tmp-" + std::to_string(gone) + "-1",
                                      "app_data.json"};
  for (const auto& name : kept) put(dataDir / name, "{}");
  // Files of the gone writer are removed whatever their size and for whichever data file they were
  // made.
  put(dataDir / (".app_data.json.tmp-" + std::to_string(gone) + "-7"), std::string(1000, 'x'));
  put(dataDir / (".user_custom.json.tmp-" + std::to_string(gone) + "-0"), "[]");
  // The unreaped child has ended but is still waited for, so its temporary file is removed as
  // well.
  put(dataDir / (".app_data.json.tmp-" + std::to_string(unreaped) + "-8"), "{}");
  removeStaleTemporaryFiles(dataDir);
  ::waitpid(unreaped, nullptr, 0);
  // The unreaped child is reaped only after the cleanup, so during it that pid still existed;
  // afterwards only the kept names remain.
  EXPECT_EQ(namesIn(dataDir), kept);
}

TEST(WindowFit, AskedSizesAreFittedIntoTheWorkArea) {
  struct Case {
    std::uint32_t width, height;
    LogicalSize area;
    int scale;
    LogicalSize expected;
  };
  // Sizes that fit stay as asked; a scale of 2 halves them (1280x720 to 640x360); oversized asks
  // shrink to the area; a side never drops below 1; with no area and no scale a side is capped at
  // kLargestWindowSide.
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
