/*
 * Runs the two-step package import. open asks the chooser for a file, reads it through
 * BackgroundWork, and answerFor turns the result into the page's answer while holding the
 * recordings in pendingMedia_. keepMedia then writes the recordings the page names into the data
 * folder and notes in keptForPackage_ the files it created. close stops a read, drops the pending
 * recordings and removes the noted files that no deck names. reading_ is the shared flag that
 * allows one read at a time and cancels it.
 */
#include "commands/package_commands.h"

#include <memory>

#include "commands/log_quote.h"
#include "history/own_media.h"

namespace lexivo::commands {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kOpen = "package_open";
constexpr std::string_view kKeepMedia = "package_media_keep";
constexpr std::string_view kClose = "package_close";

// Each note keeps its field values and its sound name as the reader gives them; the recording
// bytes are not part of this answer.
json noteTypesJson(const packages::Package& package) {
  json types = json::array();
  for (const auto& type : package.noteTypes) {
    json notes = json::array();
    for (const auto& note : type.notes) notes.push_back({{"fields", note.fields}, {"sound", note.sound}});
    types.push_back({{"id", type.id},
                     {"name", type.name},
                     {"cloze", type.cloze},
                     {"fields", type.fields},
                     {"notes", std::move(notes)}});
  }
  return types;
}

}  // namespace

PackageCommands::~PackageCommands() {
  // The reading thread outlives the commands; it stops at its next look at the flag.
  if (reading_) *reading_ = true;
}

bool PackageCommands::handles(std::string_view command) {
  return command == kOpen || command == kKeepMedia || command == kClose;
}

json PackageCommands::answerFor(const fs::path& file, packages::PackageResult result, std::ostream& log) {
  // This is cleared first, so that a failed read leaves no recordings of an earlier package
  // waiting.
  pendingMedia_.clear();
  const std::string name = file.filename().string();
  if (auto* error = std::get_if<packages::PackageError>(&result)) {
    log << "[package] " << quoteForLog(file.c_str()) << ": " << error->code << " " << quoteForLog(error->detail.c_str())
        << '\n';
    // An error coded "cancelled" answers like a cancelled dialog, without the file's name.
    if (error->code == "cancelled") return {{"cancelled", true}};
    json answer = {{"name", name}, {"problem", error->code}};
    // Only the version is shown, as the number it is.
    if (error->code == "version") answer["detail"] = error->detail;
    return answer;
  }
  auto& package = std::get<packages::Package>(result);
  log << "[package] " << quoteForLog(file.c_str()) << ": version " << package.version << ", "
      << package.noteTypes.size() << " note types\n";
  json answer = {{"name", name}, {"version", package.version}, {"noteTypes", noteTypesJson(package)}};
  // The recordings move out of the package only after the answer is built from its note types.
  pendingMedia_ = std::move(package.media);
  return answer;
}

void PackageCommands::run(std::string_view command, const std::optional<fs::path>& dataDir, const json& args,
                          std::ostream& log, const Reply& reply) {
  if (command == kOpen) return open(args, log, reply);
  if (command == kClose) {
    close(dataDir, log);
    return reply(CommandResult::success(json::object()));
  }
  // Only package_media_keep is left at this point, and it needs a `sounds` array.
  if (!args.is_object() || !args.contains("sounds") || !args["sounds"].is_array()) {
    return reply(CommandResult::failure("invalid args `sounds` for command `package_media_keep`"));
  }
  if (!dataDir) return reply(CommandResult::failure("media: no data folder"));
  keepMedia(*dataDir, args, log, reply);
}

void PackageCommands::open(const json& args, std::ostream& log, const Reply& reply) {
  if (!chooser_) return reply(CommandResult::failure("file dialog: not available"));
  // While a package is being chosen or read, a second open answers "busy" rather than start
  // another read.
  if (reading_) return reply(CommandResult::success({{"problem", "busy"}}));
  reading_ = std::make_shared<std::atomic<bool>>(false);
  const std::string title =
      args.is_object() && args.contains("title") && args["title"].is_string() ? args["title"].get<std::string>() : "";
  chooser_->choose(FileChoice::openPackage, title, {}, [this, reply, &log](std::optional<fs::path> chosen) {
    // A package_close during the dialog has set the flag, so the choice is dropped as if
    // cancelled.
    if (!chosen || *reading_) {
      reading_.reset();
      return reply(CommandResult::success({{"cancelled", true}}));
    }
    // A new import forgets the earlier package's recordings and its list of kept files.
    pendingMedia_.clear();
    keptForPackage_.clear();
    // A package of hundreds of megabytes takes seconds to read and check: the window stays live.
    auto result = std::make_shared<packages::PackageResult>();
    // The work gets its own copies of the file, the limits and the flag's shared pointer, so it
    // can still check the flag after reading_ is reset.
    auto work = [result, file = *chosen, limits = limits_, cancelled = reading_] {
      *result = packages::answerWithoutThrowing([&] { return packages::readPackage(file, limits, cancelled.get()); });
    };
    auto done = [this, result, file = *chosen, reply, &log] {
      // The flag is reset before answering, so the page can open another package as soon as it
      // hears of this one.
      reading_.reset();
      reply(CommandResult::success(answerFor(file, std::move(*result), log)));
    };
    if (!background_) {
      work();
      return done();
    }
    background_->run(std::move(work), std::move(done));
  });
}

void PackageCommands::keepMedia(const fs::path& dataDir, const json& args, std::ostream& log, const Reply& reply) {
  json kept = json::object();
  std::set<std::string> written;
  for (const auto& sound : args["sounds"]) {
    if (!sound.is_string()) continue;
    // A sound that is not in the package, like one that is not a string, is skipped without a
    // word.
    const auto pending = pendingMedia_.find(sound.get<std::string>());
    if (pending == pendingMedia_.end()) continue;
    // A recording of a kind the page cannot play, or too long to play, is left behind; its card has none.
    const auto name = history::ownMediaNameFor(pending->second, pending->first);
    if (!name || pending->second.size() > history::kLargestOwnMedia) continue;
    bool created = false;
    if (auto failure = history::keepOwnMedia(dataDir, *name, pending->second, &created)) {
      // When a write fails, the files this call created go through removeUnnamedOwnMedia before
      // the failure is answered.
      history::removeUnnamedOwnMedia(dataDir, written);
      return reply(CommandResult::failure(*failure));
    }
    // Only files that did not exist before are noted, so close never removes a recording that was
    // already there.
    if (created) written.insert(*name);
    // The answer maps each package sound name to the media name it was kept under.
    kept[pending->first] = *name;
  }
  keptForPackage_.insert(written.begin(), written.end());
  log << "[package] kept " << kept.size() << " recordings\n";
  reply(CommandResult::success({{"kept", std::move(kept)}}));
}

void PackageCommands::close(const std::optional<fs::path>& dataDir, std::ostream& log) {
  // A read still going sees the flag at its next check and stops. reading_ itself is reset by that
  // read's done callback.
  if (reading_) *reading_ = true;
  pendingMedia_.clear();
  std::size_t removed = 0;
  // Without a data folder nothing is removed, but the list is still cleared.
  if (dataDir) removed = history::removeUnnamedOwnMedia(*dataDir, keptForPackage_);
  keptForPackage_.clear();
  log << "[package] closed, " << removed << " kept recordings that no deck names removed\n";
}

}  // namespace lexivo::commands
