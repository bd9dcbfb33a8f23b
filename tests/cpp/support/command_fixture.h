#pragma once
// A dispatcher over a scratch data folder, with the learner's answers to the file dialog chosen
// beforehand: what the tests of the file-dialog commands share.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "commands/command_dispatcher.h"
#include "support/update_fixtures.h"

namespace lexivo::testing {

// Answers with the file in `next` (nothing: cancelled) and records what was asked.
class ChosenFile : public commands::FileChooser {
 public:
  std::optional<std::filesystem::path> next;
  std::vector<commands::FileChoice> kinds;
  std::vector<std::string> suggested;
  void choose(commands::FileChoice kind, const std::string&, const std::string& name,
              std::function<void(std::optional<std::filesystem::path>)> done) override {
    kinds.push_back(kind);
    suggested.push_back(name);
    done(next);
  }
};

class CommandTest : public ::testing::Test {
 protected:
  explicit CommandTest(const std::string& folder) : scratch(folder), dispatcher(newDispatcher()) {}

  ScratchFolder scratch;
  std::ostringstream log;
  ChosenFile chooser;
  std::unique_ptr<commands::CommandDispatcher> dispatcher;

  std::unique_ptr<commands::CommandDispatcher> newDispatcher() {
    commands::CommandEnvironment env{[this] { return std::optional<std::filesystem::path>(scratch.path()); }, nullptr,
                                     nullptr, &log, nullptr};
    env.files = &chooser;
    return std::make_unique<commands::CommandDispatcher>(env);
  }
  commands::CommandResult call(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
    commands::CommandResult result;
    dispatcher->dispatch(command, args, [&](commands::CommandResult r) { result = std::move(r); });
    return result;
  }
  nlohmann::json ok(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
    commands::CommandResult result = call(command, args);
    EXPECT_TRUE(result.ok) << command << ": " << result.error;
    return result.value;
  }
  std::filesystem::path data(const std::string& name) { return scratch.path() / name; }
};

}  // namespace lexivo::testing
