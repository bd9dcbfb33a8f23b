#pragma once
#include <memory>
#include <optional>
#include <string>

#include "assets/file_table.h"
#include "updater/update_service.h"

namespace lexivo::app {

// Everything the running program needs that is fixed before the window opens.
struct AppContext {
  const assets::FileTable* files = nullptr;
  std::shared_ptr<updater::UpdateService> updates;
};

// Builds the context on a dedicated thread with an 8 MiB stack and waits for it. On failure the
// text to print before exiting with status 101.
struct ContextOutcome {
  std::optional<AppContext> context;
  std::string failure;
};
ContextOutcome buildAppContext();

}  // namespace lexivo::app
