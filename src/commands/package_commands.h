#pragma once
// Importing a shared flashcard package into an own deck, in two steps so that nothing is written
// before the learner has chosen what to import:
//   package_open {title}        → {cancelled: true}
//                                 | {problem: "busy"}              another package is being read
//                                 | {name, problem, detail?}       the package cannot be imported
//                                 | {name, version, noteTypes: [{id, name, cloze, fields, notes:
//                                    [{fields, sound}]}]}          read and checked whole
//   package_media_keep {sounds} → {kept: {<sound>: <media name>}}  the recordings of the chosen
//                                 notes, written into the media folder; the page then writes the deck
//   package_close               → {}                               the import is done or given up: a
//                                 read still going stops, the package's recordings are let go, and
//                                 those kept for it that no deck names are removed again
// The package's recordings wait in memory between the steps; opening another package drops them.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_result.h"
#include "commands/host_services.h"
#include "packages/package_reader.h"

namespace lexivo::commands {

class PackageCommands {
 public:
  PackageCommands(FileChooser* chooser, BackgroundWork* background, packages::PackageLimits limits = {})
      : chooser_(chooser), background_(background), limits_(limits) {}
  ~PackageCommands();
  PackageCommands(const PackageCommands&) = delete;
  PackageCommands& operator=(const PackageCommands&) = delete;

  static bool handles(std::string_view command);
  void run(std::string_view command, const std::optional<std::filesystem::path>& dataDir, const nlohmann::json& args,
           std::ostream& log, const Reply& reply);

  // What package_open answers for `result`, read from `file`; keeps its recordings for the next step.
  nlohmann::json answerFor(const std::filesystem::path& file, packages::PackageResult result, std::ostream& log);

 private:
  void open(const nlohmann::json& args, std::ostream& log, const Reply& reply);
  void keepMedia(const std::filesystem::path& dataDir, const nlohmann::json& args, std::ostream& log,
                 const Reply& reply);
  void close(const std::optional<std::filesystem::path>& dataDir, std::ostream& log);

  FileChooser* chooser_;
  BackgroundWork* background_;
  packages::PackageLimits limits_;
  // One package is read at a time: each can take the read's whole memory budget. Set while one is
  // chosen or read; the reading thread holds its own reference.
  std::shared_ptr<std::atomic<bool>> reading_;
  std::map<std::string, std::vector<std::uint8_t>> pendingMedia_;
  std::set<std::string> keptForPackage_;  // media files this import wrote that were not there before
};

}  // namespace lexivo::commands
