// The page commands and their exact answers: results, error prefixes, "(os error N)" texts, the
// rejection texts for unknown commands and bad arguments, and the standard-error lines.
#include "commands/command_dispatcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

using lexivo::commands::AppWindow;
using lexivo::commands::CommandDispatcher;
using lexivo::commands::CommandEnvironment;
using lexivo::commands::CommandResult;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// FakeWindow serves as both the window and the lookup that finds it, so a resize reaching it shows
// that the dispatcher looked the window up first; every asked size is recorded and the resize
// always reports success.
class FakeWindow : public AppWindow, public lexivo::commands::WindowLookup {
 public:
  std::optional<std::string> resizeInner(uint32_t w, uint32_t h) override {
    sizes.emplace_back(w, h);
    return std::nullopt;
  }
  // Answers only for the label "main" and only while present is true; with present false the
  // lookup gives nullptr, which the resize test expects to come back as "no main window".
  AppWindow* findWindow(std::string_view label) override { return present && label == "main" ? this : nullptr; }
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  bool present = true;
};

// FakeOpener records each address it is handed and calls the completion at once with failWith, so
// setting failWith makes every later open fail with that text.
class FakeOpener : public lexivo::commands::UrlOpener {
 public:
  void open(const std::string& url, std::function<void(std::optional<std::string>)> done) override {
    opened.push_back(url);
    done(failWith);
  }
  std::vector<std::string> opened;
  std::optional<std::string> failWith;
};

// Each test gets its own folder under the system temp directory, named by process id and test
// name, so runs of different tests never share files.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("lexivo-commands-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes leftovers of an earlier run with the same name; dataDir itself is not created, so a
    // test sees it missing until a write makes it.
    fs::remove_all(root);
    dataDir = root / "share" / "app.test";
  }
  void TearDown() override { fs::remove_all(root); }

  // Builds a fresh dispatcher for every call, wired to the fixture's fake window, opener and log
  // stream, and returns the result the dispatcher hands to its callback.
  CommandResult call(const std::string& command, const json& args) {
    // While unknownHome is set the resolver gives nullopt, which both file commands report as
    // "path: unknown path".
    CommandDispatcher dispatcher(CommandEnvironment{[this]() -> std::optional<fs::path> {
                                                      if (unknownHome) return std::nullopt;
                                                      return dataDir;
                                                    },
                                                    &window, &opener, &log});
    // Preset so that a dispatcher that never calls back yields the failure "no reply" instead of a
    // result that looks valid.
    CommandResult answer = CommandResult::failure("no reply");
    // The answer is captured by reference, so the callback must run before dispatch returns or the
    // test sees "no reply".
    dispatcher.dispatch(command, args, [&](CommandResult r) { answer = std::move(r); });
    return answer;
  }

  fs::path root, dataDir;
  bool unknownHome = false;
  FakeWindow window;
  FakeOpener opener;
  std::ostringstream log;
};

// Sorted so that comparisons do not depend on the order in which the directory is iterated.
std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Checks both that the call failed and that its error text matches exactly.
void expectError(const CommandResult& r, const std::string& text) {
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, text);
}

}  // namespace

TEST_F(Commands, WriteThenReadRoundTripsAndLogsEachAccess) {
  auto written = call("write_data_file", {{"filename", "app_data.json"}, {"contents", "{\"a\":\"olá\"}"}});
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_TRUE(written.value.is_null());
  auto read = call("read_data_file", {{"filename", "app_data.json"}});
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.value, "{\"a\":\"olá\"}");

  // Each access appends one line holding the full path in double quotes, in call order.
  const std::string path = (dataDir / "app_data.json").string();
  EXPECT_EQ(log.str(), "[write_data_file] path: \"" + path + "\"\n[read_data_file] path: \"" + path + "\"\n");
  // No temporary file is left beside the document (only the writers' lock).
  EXPECT_EQ(filesIn(dataDir), (std::vector<std::string>{".app_data.json.lock", "app_data.json"}));

  // Empty contents are accepted and read back as the empty string.
  ASSERT_TRUE(call("write_data_file", {{"filename", "app_data.json"}, {"contents", ""}}).ok);
  EXPECT_EQ(call("read_data_file", {{"filename", "app_data.json"}}).value, "");
}

TEST_F(Commands, FileFailuresCarryTheSystemText) {
  // No write has run yet, so the data folder is absent and the read fails with the system text
  // followed by "(os error N)".
  expectError(call("read_data_file", {{"filename", "app_data.json"}}), "read: No such file or directory (os error 2)");

  fs::create_directories(dataDir);
  // The byte after "caf" is not valid UTF-8, and this rejection carries no os error number.
  std::ofstream(dataDir / "latin1.json", std::ios::binary) << "\"caf\xE9\"";
  expectError(call("read_data_file", {{"filename", "latin1.json"}}), "read: stream did not contain valid UTF-8");

  fs::create_directories(dataDir / "folder.json");
  expectError(call("read_data_file", {{"filename", "folder.json"}}), "read: Is a directory (os error 21)");

  // The data folder cannot be made where a file stands.
  fs::remove_all(root);
  // A plain file now stands where the data folder belongs, so creating the folder during the write
  // fails with the not-a-directory error.
  fs::create_directories(root / "share");
  std::ofstream(dataDir) << "x";
  expectError(call("write_data_file", {{"filename", "a.json"}, {"contents", "1"}}),
              "create dir: Not a directory (os error 20)");

  // With no home known, both commands fail before any path is built.
  unknownHome = true;
  expectError(call("read_data_file", {{"filename", "a.json"}}), "path: unknown path");
  expectError(call("write_data_file", {{"filename", "a.json"}, {"contents", "1"}}), "path: unknown path");
}

TEST_F(Commands, WriteOverAFolderReportsWriteAndLeavesNoTemporaryFile) {
  fs::create_directories(dataDir / "app_data.json" / "inside");
  expectError(call("write_data_file", {{"filename", "app_data.json"}, {"contents", "{}"}}),
              "write: Is a directory (os error 21)");
  EXPECT_EQ(filesIn(dataDir), (std::vector<std::string>{".app_data.json.lock", "app_data.json"}));
}

TEST_F(Commands, NamesWithAPathAreRefusedBeforeAnythingIsTouched) {
  fs::create_directories(root);
  std::ofstream(root / "outside.json") << "secret";
  // std::string("a\0b", 3) keeps the embedded NUL; a plain literal would end at "a".
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "../outside.json", "/etc/passwd",
                                                          "sub/app_data.json", std::string("a\0b", 3)}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(call("read_data_file", {{"filename", name}}).ok);
    EXPECT_FALSE(call("write_data_file", {{"filename", name}, {"contents", "x"}}).ok);
  }
  // An empty log, no data folder and an untouched outside file together show that each refusal
  // happens before a path is resolved or logged.
  EXPECT_EQ(log.str(), "");
  EXPECT_FALSE(fs::exists(dataDir));
  std::ifstream in(root / "outside.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "secret");
}

TEST_F(Commands, LogLinesQuoteStrangeNames) {
  call("read_data_file", {{"filename", "we\"ird\\na\tme\x01.json"}});
  EXPECT_EQ(log.str(), "[read_data_file] path: \"" + dataDir.string() + "/we\\\"ird\\\\na\\tme\\u{1}.json\"\n");
}

TEST_F(Commands, ArgumentsAreCheckedByNameAndType) {
  struct Case {
    std::string command;
    json args;
    std::string error;
  };
  // Covers a missing key, a key in the wrong case, wrong JSON types, -1 and 4294967296 (one above
  // the largest u32), a fractional number, a numeric string, null, an unknown command and the
  // updater command, which has its own refusal.
  const std::vector<Case> cases = {
      {"read_data_file", json::object(),
       "invalid args `filename` for command `read_data_file`: command read_data_file missing required key filename"},
      {"read_data_file",
       {{"fileName", "a.json"}},
       "invalid args `filename` for command `read_data_file`: command read_data_file missing required key filename"},
      {"read_data_file",
       {{"filename", 5}},
       "invalid args `filename` for command `read_data_file`: invalid type: integer `5`, expected a string"},
      {"write_data_file",
       {{"filename", "a.json"}},
       "invalid args `contents` for command `write_data_file`: command write_data_file missing required key "
       "contents"},
      {"write_data_file",
       {{"filename", "a.json"}, {"contents", json::object()}},
       "invalid args `contents` for command `write_data_file`: invalid type: map, expected a string"},
      {"resize_window",
       {{"width", -1}, {"height", 900}},
       "invalid args `width` for command `resize_window`: invalid value: integer `-1`, expected u32"},
      {"resize_window",
       {{"width", 1280.5}, {"height", 900}},
       "invalid args `width` for command `resize_window`: invalid type: floating point `1280.5`, expected u32"},
      {"resize_window",
       {{"width", "1280"}, {"height", 900}},
       "invalid args `width` for command `resize_window`: invalid type: string \"1280\", expected u32"},
      {"resize_window",
       {{"width", 1280}, {"height", 4294967296ull}},
       "invalid args `height` for command `resize_window`: invalid value: integer `4294967296`, expected u32"},
      {"resize_window",
       {{"width", 1280}},
       "invalid args `height` for command `resize_window`: command resize_window missing required key height"},
      {"open_url",
       {{"url", nullptr}},
       "invalid args `url` for command `open_url`: invalid type: null, expected a string"},
      {"delete_everything", json::object(), "Command delete_everything not found"},
      {"plugin:updater|check", json::object(), "update: this build is updated by its package manager"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    expectError(call(c.command, c.args), c.error);
  }
  // No rejected case may reach the window or the opener.
  EXPECT_TRUE(window.sizes.empty());
  EXPECT_TRUE(opener.opened.empty());
}

TEST_F(Commands, ResizeWindowAsksTheMainWindow) {
  auto r = call("resize_window", {{"width", 1280}, {"height", 800}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value.is_null());
  ASSERT_EQ(window.sizes.size(), 1u);
  // The fake received exactly one resize, with the asked width and height.
  EXPECT_EQ(window.sizes[0], std::make_pair(1280u, 800u));

  window.present = false;
  expectError(call("resize_window", {{"width", 1280}, {"height", 800}}), "no main window");
}

TEST_F(Commands, OpenUrlOpensOnlyWebAddresses) {
  for (const std::string url : {"https://lexivo.app/faq.php?lang=de", "http://example.org/", "HTTPS://x.y"}) {
    SCOPED_TRACE(url);
    auto r = call("open_url", {{"url", url}});
    EXPECT_TRUE(r.ok) << r.error;
  }
  EXPECT_EQ(opener.opened.size(), 3u);
  // Refused: other schemes, a text that starts like an option, a single slash, no host, a space in
  // the address and a custom scheme.
  for (const std::string url : {"file:///etc/passwd", "javascript:alert(1)", "--help", "https:/one-slash", "https://",
                                "https://a b", "mailto:x@y.z", "lexivo://localhost/"}) {
    SCOPED_TRACE(url);
    expectError(call("open_url", {{"url", url}}), "open: only http and https addresses are opened");
  }
  // Refused addresses never reach the opener, so the count stays at the three accepted ones.
  EXPECT_EQ(opener.opened.size(), 3u);

  // A failure reported by the opener comes back with "open: " in front of its text.
  opener.failWith = "xdg-open exited with status 4";
  expectError(call("open_url", {{"url", "https://lexivo.app/"}}), "open: xdg-open exited with status 4");
}
