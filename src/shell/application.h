#pragma once
#include "app/app_context.h"

namespace lexivo::shell {

struct RunOptions {
  bool automation = false;
};

// Opens the window `main` with the page and runs the event loop until the window closes.
// Returns the process exit status: 0 after a normal end, 101 when the application cannot run.
int runApplication(const app::AppContext& context, const RunOptions& options);

}  // namespace lexivo::shell
