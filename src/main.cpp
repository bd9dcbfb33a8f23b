// Lexivo: a desktop flashcard trainer for European Portuguese. The host opens one window with the
// system web view, serves the compiled-in page to it and answers the page's commands.
#include <cstring>
#include <iostream>

#include "app/app_context.h"
#include "shell/application.h"

int main(int argc, char** argv) {
  lexivo::shell::RunOptions options;
  for (int i = 1; i < argc; ++i) {
    // WebDriver starts the program with this switch; nothing else is read from the command line.
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }

  lexivo::app::ContextOutcome outcome = lexivo::app::buildAppContext();
  if (!outcome.context) {
    std::cerr << outcome.failure << "\n";
    return 101;
  }
  return lexivo::shell::runApplication(*outcome.context, options);
}
