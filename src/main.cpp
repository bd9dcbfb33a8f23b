// Lexivo: a desktop flashcard trainer for European Portuguese. The host opens one window with the
// system web view, serves the compiled-in page to it and answers the page's commands.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "shell/application.h"
#include "updater/executable_install.h"

int main(int argc, char** argv) {
  // The update service starts the installed program through the rights prompt (pkexec) in this mode
  // to replace it in a folder the user cannot write; it opens no window and does nothing else.
  if (argc >= 2 && argv[1] == lexivo::updater::kInstallHelperSwitch) {
    return lexivo::updater::runInstallHelper(std::vector<std::string>(argv + 2, argv + argc));
  }

  lexivo::shell::RunOptions options;
  for (int i = 1; i < argc; ++i) {
    // WebDriver starts the program with this switch; nothing else is read from the command line
    // (apart from the install-helper mode above).
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }

  lexivo::app::ContextOutcome outcome = lexivo::app::buildAppContext();
  if (!outcome.context) {
    std::cerr << outcome.failure << "\n";
    return 101;
  }
  return lexivo::shell::runApplication(*outcome.context, options);
}
