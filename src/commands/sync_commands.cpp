/*
 * Runs the page's folder-sync commands against one SyncEngine per data folder. Folder choice goes
 * to the chooser alone and never creates an engine. For the others, `work` runs the engine call
 * and stores its result in a CommandResult that `work` and `done` share. `done` then logs
 * failures, points the folder watch and replies. With a BackgroundWork the two run through it, and
 * without one both run inline in order.
 */
#include "commands/sync_commands.h"

#include <array>

#include "sync/sync_folder.h"

namespace lexivo::commands {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kChooseFolder = "sync_choose_folder";
// The array's size, 6, must match the number of names listed.
constexpr std::array<std::string_view, 6> kCommands = {"sync_state", "sync_configure",  "sync_append",
                                                       "sync_merge", "sync_merge_done", kChooseFolder};

}  // namespace

bool SyncCommands::handles(std::string_view command) {
  for (auto known : kCommands) {
    if (known == command) return true;
  }
  return false;
}

void SyncCommands::run(std::string_view command, const std::optional<fs::path>& dataDir, const json& args,
                       std::ostream& log, const Reply& reply) {
  if (!dataDir) return reply(CommandResult::failure("sync: no data folder"));
  if (command == kChooseFolder) {
    if (!chooser_) return reply(CommandResult::failure("sync: no folder dialog here"));
    const std::string title =
        args.is_object() && args.value("title", json()).is_string() ? args["title"].get<std::string>() : "";
    return chooser_->choose(FileChoice::folder, title, {}, [reply](std::optional<fs::path> chosen) {
      if (!chosen) return reply(CommandResult::success({{"cancelled", true}}));
      reply(CommandResult::success({{"folder", chosen->string()}}));
    });
  }
  // The engine is rebuilt whenever the data folder differs from the one it was made for.
  if (!engine_ || engineDir_ != *dataDir) {
    engine_ = std::make_shared<sync::SyncEngine>(*dataDir);
    engineDir_ = *dataDir;
  }
  auto result = std::make_shared<CommandResult>();
  // Each capture is a copy, including the engine's shared pointer, so a rebuild during the work
  // does not destroy the engine in use.
  auto work = [engine = engine_, name = std::string(command), args, result] {
    json answer = json::object();
    std::optional<std::string> failure;
    // An exception in the reading thread is an answer, never the end of the program.
    try {
      // Any name not matched here goes to mergeDone; handles() lets only the six names reach run.
      if (name == "sync_state")
        failure = engine->state(answer);
      else if (name == "sync_configure")
        failure = engine->configure(args, answer);
      else if (name == "sync_append")
        failure = engine->append(args, answer);
      else if (name == "sync_merge")
        failure = engine->merge(args, answer);
      else
        failure = engine->mergeDone(args);
    } catch (const std::exception& e) {
      failure = std::string("sync: ") + e.what();
    }
    *result = failure ? CommandResult::failure(*failure) : CommandResult::success(std::move(answer));
  };
  auto done = [result, reply, &log, watch = watch_] {
    if (!result->ok) log << "[sync] " << result->error << '\n';
    // Only answers carrying "enabled" are state answers that steer the watch.
    if (watch && result->ok && result->value.contains("enabled")) {
      const json& state = result->value;
      // value() returns null for a missing problem, so an absent problem counts as none. With
      // enabled true and a problem, the watch is left unchanged.
      const bool reading = state["enabled"] == true && state.value("problem", json()).is_null() &&
                           state.value("folder", json()).is_string();
      if (reading)
        watch->watch(sync::devicesFolder(state["folder"].get<std::string>()), state.value("deviceId", std::string()));
      else if (state["enabled"] == false)
        watch->watch(std::nullopt, {});
    }
    reply(std::move(*result));
  };
  if (!background_) {
    work();
    return done();
  }
  background_->run(std::move(work), std::move(done));
}

}  // namespace lexivo::commands
