// The two update commands on the command dispatcher: their arguments and where they go.
#include <gtest/gtest.h>

#include <sstream>

#include "commands/command_dispatcher.h"

using lexivo::commands::CommandDispatcher;
using lexivo::commands::CommandEnvironment;
using lexivo::commands::CommandResult;
using lexivo::commands::Reply;
using nlohmann::json;

namespace {

// Records each call's arguments and replies success straight away, inside the call. This lets
// call() read the answer as soon as dispatch returns.
class FakeUpdates : public lexivo::commands::Updates {
 public:
  void check(std::vector<std::pair<std::string, std::string>> headers, Reply reply) override {
    checks.push_back(std::move(headers));
    // A null success payload is what a check sends when there is no update.
    reply(CommandResult::success(nullptr));
  }
  void downloadAndInstall(std::uint32_t rid, std::uint32_t channel, Reply reply) override {
    installs.emplace_back(rid, channel);
    reply(CommandResult::success());
  }
  std::vector<std::vector<std::pair<std::string, std::string>>> checks;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> installs;
};

// Runs one command through a dispatcher whose environment has only a log and the given updates
// object. The answer is preset to a "no reply" failure, so a command that never replies shows up
// as that failure.
CommandResult call(FakeUpdates* updates, const std::string& command, const json& args) {
  std::ostringstream log;
  CommandDispatcher dispatcher(CommandEnvironment{[] { return std::nullopt; }, nullptr, nullptr, &log, updates});
  CommandResult answer = CommandResult::failure("no reply");
  dispatcher.dispatch(command, args, [&](CommandResult r) { answer = std::move(r); });
  return answer;
}

}  // namespace

TEST(UpdaterCommands, ReachTheUpdateServiceWithTheirArguments) {
  FakeUpdates updates;
  // Empty arguments reach the service as an empty header list.
  EXPECT_TRUE(call(&updates, "plugin:updater|check", json::object()).ok);
  // Only headers are forwarded. timeout, target, allowDowngrades and proxy are accepted without
  // error, but only the header map is recorded.
  EXPECT_TRUE(call(&updates, "plugin:updater|check",
                   {{"headers", {{"Accept", "application/vnd.lexivo+json"}}},
                    {"timeout", 30},
                    {"target", "x"},
                    {"allowDowngrades", true},
                    {"proxy", nullptr}})
                  .ok);
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(updates.checks, (std::vector<Headers>{{}, {{"Accept", "application/vnd.lexivo+json"}}}));

  // rid and the onEvent channel number are passed through as the pair (rid, channel).
  EXPECT_TRUE(call(&updates, "plugin:updater|download_and_install", {{"rid", 3}, {"onEvent", 7}}).ok);
  EXPECT_EQ(updates.installs, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 7}}));
}

TEST(UpdaterCommands, RefuseBadArgumentsWithTheirTexts) {
  FakeUpdates updates;
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  // Each error names the offending argument and the command, then the cause. The cases cover a
  // missing key, a wrong type (a string where u32 or a map is expected), and a header name
  // containing CR LF.
  const Case cases[] = {
      {"plugin:updater|download_and_install",
       {{"onEvent", 1}},
       "invalid args `rid` for command `plugin:updater|download_and_install`: command "
       "plugin:updater|download_and_install missing required key rid"},
      {"plugin:updater|download_and_install",
       {{"rid", 1}},
       "invalid args `onEvent` for command `plugin:updater|download_and_install`: command "
       "plugin:updater|download_and_install missing required key onEvent"},
      {"plugin:updater|download_and_install",
       {{"rid", "1"}, {"onEvent", 1}},
       "invalid args `rid` for command `plugin:updater|download_and_install`: invalid type: string \"1\", expected "
       "u32"},
      {"plugin:updater|check",
       {{"headers", "Accept: */*"}},
       "invalid args `headers` for command `plugin:updater|check`: invalid type: string \"Accept: */*\", expected a "
       "map"},
      {"plugin:updater|check",
       {{"headers", {{"X-A\r\nX-B", "1"}}}},
       "invalid args `headers` for command `plugin:updater|check`: invalid header \"X-A\\r\\nX-B\""},
  };
  for (const auto& c : cases) {
    const auto answer = call(&updates, c.command, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, c.error);
  }
  // Argument errors are raised before the service is called, so neither list may grow.
  EXPECT_TRUE(updates.checks.empty() && updates.installs.empty()) << "nothing reached the service";
  // Passing a null updates object makes check answer with the package-manager text.
  EXPECT_EQ(call(nullptr, "plugin:updater|check", json::object()).error,
            "update: this build is updated by its package manager");
}
