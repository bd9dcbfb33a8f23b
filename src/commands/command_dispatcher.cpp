/*
 * Routes a page command by name to its handler and answers through the caller's reply callback.
 * The data-file, window, URL-opening, worker-priority and updater commands are decoded here with
 * CommandArgs. Review-log, safety, package, sync and language commands go to the member handlers
 * built in the constructor. Each call first tries to settle an interrupted data switch, until one
 * attempt succeeds.
 */
#include "commands/command_dispatcher.h"

#include <array>
#include <iostream>

#include "commands/command_args.h"
#include "commands/data_files.h"
#include "commands/os_error.h"
#include "commands/review_log_commands.h"
#include "commands/url_policy.h"
#include "history/data_switch.h"
#include "process/worker_threads.h"

namespace lexivo::commands {

namespace {

constexpr std::string_view kUpdaterCheck = "plugin:updater|check";
constexpr std::string_view kUpdaterInstall = "plugin:updater|download_and_install";

// The fixed names handled directly below; isKnownCommand consults this list after the handler
// classes.
constexpr std::array<std::string_view, 10> kCommands = {
    "read_data_file", "write_data_file", "data_file_read", "data_file_write", "data_file_patch",
    "resize_window",  "open_url",        kUpdaterCheck,    kUpdaterInstall,   "lower_worker_priority"};

// The lowest priority: a worker runs only when the page's thread leaves it a processor.
constexpr int kWorkerNice = 19;

}  // namespace

bool CommandDispatcher::isKnownCommand(std::string_view command) {
  // The updater names count as known even when no update service is set; dispatch then answers
  // with the package-manager failure.
  if (ReviewLogCommands::handles(command) || SafetyCommands::handles(command) || PackageCommands::handles(command) ||
      SyncCommands::handles(command) || LanguageCommands::handles(command))
    return true;
  for (auto known : kCommands) {
    if (known == command) return true;
  }
  return false;
}

void CommandDispatcher::dispatch(std::string_view command, const nlohmann::json& args, const Reply& reply) {
  // Diagnostics go to the environment's stream when one is given, otherwise to standard error.
  std::ostream& log = env_.log ? *env_.log : std::cerr;
  CommandArgs decoded(command, args);
  if (!settled_) {
    // Before the first read: a restore or import that a kill interrupted is completed (or, if it
    // never committed, thrown away), so no file is read from half of a switch.
    if (const auto dataDir = env_.dataDirectory()) {
      if (auto failure = history::settleSwitch(*dataDir))
        log << "[switch] " << *failure << '\n';
      else
        settled_ = true;
    }
  }

  if (command == "read_data_file") {
    auto filename = decoded.string("filename");
    // All arguments are read before one error check; since CommandArgs keeps the first failure,
    // the dereferences below happen only when every value decoded.
    if (decoded.error()) return reply(CommandResult::failure(*decoded.error()));
    return reply(readDataFile(env_.dataDirectory(), *filename, log));
  }
  if (command == "write_data_file") {
    auto filename = decoded.string("filename");
    auto contents = decoded.string("contents");
    if (decoded.error()) return reply(CommandResult::failure(*decoded.error()));
    return reply(writeDataFile(env_.dataDirectory(), *filename, *contents, log));
  }
  if (command == "data_file_read") {
    auto filename = decoded.string("filename");
    auto known = decoded.optionalString("known");
    if (decoded.error()) return reply(CommandResult::failure(*decoded.error()));
    return reply(readDataFileState(env_.dataDirectory(), *filename, known, log));
  }
  if (command == "data_file_write") {
    auto filename = decoded.string("filename");
    auto contents = decoded.string("contents");
    auto keepAside = decoded.optionalBool("keepAside", false);
    // `base` left out: replace whatever is there; null: only when there is no file yet.
    std::optional<std::optional<std::string>> base;
    // Absent leaves `base` empty; null gives an engaged outer optional holding nothing; a string
    // gives both.
    if (decoded.has("base")) base = decoded.optionalString("base");
    if (decoded.error()) return reply(CommandResult::failure(*decoded.error()));
    return reply(replaceDataFile(env_.dataDirectory(), *filename, {*contents, *keepAside, base}, log));
  }
  if (command == "data_file_patch") {
    auto filename = decoded.string("filename");
    auto base = decoded.optionalString("base");
    // The page sends the changes as one JSON text: thousands of them (a sync merge's) handed over as
    // values take the bridge seconds, as text a few milliseconds.
    auto text = decoded.string("changes");
    if (decoded.error()) return reply(CommandResult::failure(*decoded.error()));
    // Parsing without exceptions turns malformed text into a discarded JSON value, which is passed
    // on to patchDataFile rather than answered here.
    const nlohmann::json changes = nlohmann::json::parse(*text, nullptr, false);
    return reply(patchDataFile(env_.dataDirectory(), *filename, base, changes, documents_, log));
  }
  // The review-log handler returns its result for reply here; the other four handlers receive
  // reply and answer it themselves.
  if (ReviewLogCommands::handles(command)) return reply(reviewLog_.run(command, env_.dataDirectory(), args, log));
  if (SafetyCommands::handles(command)) return safety_.run(command, env_.dataDirectory(), args, log, reply);
  if (PackageCommands::handles(command)) return packages_.run(command, env_.dataDirectory(), args, log, reply);
  if (SyncCommands::handles(command)) return sync_.run(command, env_.dataDirectory(), args, log, reply);
  if (LanguageCommands::handles(command)) return language_.run(command, args, log, reply);
  if (command == "resize_window") {
    auto width = decoded.u32("width");
    auto height = decoded.u32("height");
    if (decoded.error()) return reply(CommandResult::failure(*decoded.error()));
    // Only the window named "main" can be resized; without a window lookup the command fails as if
    // that window were absent.
    AppWindow* window = env_.windows ? env_.windows->findWindow("main") : nullptr;
    if (!window) return reply(CommandResult::failure("no main window"));
    if (auto error = window->resizeInner(*width, *height)) return reply(CommandResult::failure("resize: " + *error));
    return reply(CommandResult::success());
  }
  if (command == "lower_worker_priority") {
    const auto result = process::lowerPageWorkerThreads(kWorkerNice);
    // A non-zero error number fails the command; otherwise the reply carries how many threads were
    // lowered.
    if (result.errorNumber != 0)
      return reply(CommandResult::failure("worker priority: " + osErrorText(result.errorNumber)));
    return reply(CommandResult::success({{"lowered", result.lowered}}));
  }
  if (command == "open_url") {
    auto url = decoded.string("url");
    if (decoded.error()) return reply(CommandResult::failure(*decoded.error()));
    if (!isWebAddress(*url)) return reply(CommandResult::failure("open: only http and https addresses are opened"));
    if (!env_.urlOpener) return reply(CommandResult::failure("open: no URL opener"));
    // The reply is copied into the opener's callback, so the answer is sent when the opener
    // reports back, with its error text prefixed by "open: ".
    return env_.urlOpener->open(*url, [reply](std::optional<std::string> error) {
      reply(error ? CommandResult::failure("open: " + *error) : CommandResult::success());
    });
  }
  // Only headers are decoded; with no update service, both updater commands fall through to the
  // failure below.
  if (command == kUpdaterCheck && env_.updates) {
    // `timeout`, `proxy`, `target` and `allowDowngrades` are accepted and have no effect.
    auto headers = decoded.optionalHeaders("headers");
    if (decoded.error()) return reply(CommandResult::failure(*decoded.error()));
    return env_.updates->check(std::move(*headers), reply);
  }
  if (command == kUpdaterInstall && env_.updates) {
    auto rid = decoded.u32("rid");
    auto channel = decoded.u32("onEvent");
    if (decoded.error()) return reply(CommandResult::failure(*decoded.error()));
    return env_.updates->downloadAndInstall(*rid, *channel, reply);
  }
  if (command == kUpdaterCheck || command == kUpdaterInstall) {
    return reply(CommandResult::failure("update: this build is updated by its package manager"));
  }
  // Any name that reaches here is unknown to every branch above.
  reply(CommandResult::failure("Command " + std::string(command) + " not found"));
}

}  // namespace lexivo::commands
