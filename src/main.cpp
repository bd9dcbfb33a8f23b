// Lexivo: a desktop flashcard trainer for European Portuguese. The host opens one window with the
// system web view, serves the compiled-in page to it and answers the page's commands.
#include <gtk/gtk.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/app_config.h"
#include "app/app_context.h"
#include "shell/application.h"
#include "updater/executable_install.h"

namespace {

constexpr int kUsageError = 2;

}  // namespace

int main(int argc, char** argv) {
  // The update service starts the installed program through the rights prompt (pkexec) in this mode
  // to replace it in a folder the user cannot write; it opens no window and does nothing else. A
  // build that its package manager updates has no such mode.
  if (lexivo::app::kSelfUpdate && argc >= 2 && argv[1] == lexivo::updater::kInstallHelperSwitch) {
    return lexivo::updater::runInstallHelper(std::vector<std::string>(argv + 2, argv + argc));
  }

  // Read before GTK starts, so --version and --help work without a display; GTK's own options
  // (--display, --class, …) are parsed here too and take effect when GTK starts.
  gboolean version = FALSE;
  gboolean automation = FALSE;
  GOptionEntry entries[] = {
      {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Print the version and exit", nullptr},
      {"automation", 0, 0, G_OPTION_ARG_NONE, &automation,
       "Let a WebDriver session control the window (for tests); the file dialog may be answered by "
       "LEXIVO_AUTOMATION_CHOOSER",
       nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  g_autoptr(GOptionContext) options = g_option_context_new(nullptr);
  g_option_context_set_summary(options, "A flashcard trainer for European-Portuguese words and phrases.");
  g_option_context_add_main_entries(options, entries, nullptr);
  g_option_context_add_group(options, gtk_get_option_group(FALSE));
  g_autoptr(GError) error = nullptr;
  if (!g_option_context_parse(options, &argc, &argv, &error)) {
    std::cerr << "lexivo: " << error->message << " (see lexivo --help)\n";
    return kUsageError;
  }
  if (argc > 1) {
    std::cerr << "lexivo: unexpected argument " << argv[1] << " (see lexivo --help)\n";
    return kUsageError;
  }
  if (version) {
    std::cout << lexivo::app::kProductName << ' ' << lexivo::app::kVersion << '\n';
    return 0;
  }

  lexivo::shell::RunOptions run;
  run.automation = automation;
  lexivo::app::ContextOutcome outcome = lexivo::app::buildAppContext();
  if (!outcome.context) {
    std::cerr << outcome.failure << "\n";
    return 101;
  }
  return lexivo::shell::runApplication(*outcome.context, run);
}
