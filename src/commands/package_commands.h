#pragma once
// Importing a shared flashcard package into an own deck, in two steps so that nothing is written
// before the learner has chosen what to import:
//   package_open {title}        → {cancelled: true}
//                                 | {name, problem, detail?}       the package cannot be imported
//                                 | {name, version, noteTypes: [{id, name, cloze, fields, notes:
//                                    [{fields, sound}]}]}          read and checked whole
//   package_media_keep {sounds} → {kept: {<sound>: <media name>}}  the recordings of the chosen
//                                 notes, written into the media folder; the page then writes the deck
// The package's recordings wait in memory between the two; opening another package drops them.
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_result.h"
#include "commands/host_services.h"
#include "packages/package_reader.h"

namespace lexivo::commands {

class PackageCommands {
 public:
  PackageCommands(FileChooser* chooser, BackgroundWork* background) : chooser_(chooser), background_(background) {}

  static bool handles(std::string_view command);
  void run(std::string_view command, const std::optional<std::filesystem::path>& dataDir, const nlohmann::json& args,
           std::ostream& log, const Reply& reply);

  // What package_open answers for `result`, read from `file`; keeps its recordings for the next step.
  nlohmann::json answerFor(const std::filesystem::path& file, packages::PackageResult result, std::ostream& log);

 private:
  FileChooser* chooser_;
  BackgroundWork* background_;
  std::map<std::string, std::vector<std::uint8_t>> pendingMedia_;
};

}  // namespace lexivo::commands
