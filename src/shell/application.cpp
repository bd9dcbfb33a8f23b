#include "shell/application.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <memory>
#include <string>

#include "app/app_config.h"
#include "assets/asset_server.h"
#include "commands/command_dispatcher.h"
#include "commands/data_directory.h"
#include "commands/file_replace.h"
#include "history/own_media.h"
#include "morphology/portuguese_morphology.h"
#include "shell/automation.h"
#include "shell/background_threads.h"
#include "shell/command_bridge.h"
#include "shell/main_window.h"
#include "shell/native_file_chooser.h"
#include "shell/page_scheme.h"
#include "shell/sync_folder_monitor.h"
#include "shell/system_url_opener.h"
#include "shell/updater_host.h"
#include "speech/speech_synthesizer.h"

namespace lexivo::shell {

namespace {

constexpr int kStartFailure = 101;

// The web view keeps its own storage (the page's small preferences) beside the data files.
WebKitWebContext* newWebContext() {
  const std::string identifier(app::kIdentifier);
  g_autofree char* dataDir = g_build_filename(g_get_user_data_dir(), identifier.c_str(), "webview", nullptr);
  g_autofree char* cacheDir = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr);
  g_autoptr(WebKitWebsiteDataManager) manager =
      webkit_website_data_manager_new("base-data-directory", dataDir, "base-cache-directory", cacheDir, nullptr);
  return webkit_web_context_new_with_website_data_manager(manager);
}

// The page's navigator.language comes from the environment's locale; "C" or "POSIX" is no language
// tag, and Intl (and the chart library with it) throws on it. The first real locale named, as a tag
// ("de_DE.UTF-8" → "de-DE"), or English when there is none.
void setPageLanguages(WebKitWebContext* context) {
  std::string tag = "en-US";
  for (const char* const* name = g_get_language_names(); *name; name++) {
    std::string locale(*name);
    if (locale == "C" || locale == "POSIX" || locale.starts_with("C.")) continue;
    locale = locale.substr(0, locale.find_first_of(".@"));
    for (char& c : locale) {
      if (c == '_') c = '-';
    }
    if (!locale.empty()) {
      tag = locale;
      break;
    }
  }
  const char* languages[] = {tag.c_str(), nullptr};
  webkit_web_context_set_preferred_languages(context, languages);
}

}  // namespace

int runApplication(const app::AppContext& context, const RunOptions& options) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "running the application failed: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n";
    return kStartFailure;
  }
  g_set_application_name(std::string(app::kProductName).c_str());
  // What writers killed mid-write left behind (another running instance's files stay).
  if (const auto dataDir = commands::dataDirectory(app::kIdentifier)) commands::removeStaleTemporaryFiles(*dataDir);

  // Own cards are spoken into the cache folder, and conjugated by the morphology packages where
  // they are installed; the children these run start on first use.
  std::shared_ptr<speech::SpeechSynthesizer> speech;
  std::filesystem::path speechFolder;
  if (const auto cacheDir = commands::cacheDirectory(app::kIdentifier)) {
    speechFolder = *cacheDir / "speech";
    speech =
        std::make_shared<speech::SpeechSynthesizer>(speech::SpeechCache(speechFolder), speech::SynthesisSettings{});
  }
  std::shared_ptr<morphology::PortugueseMorphology> morphology;
  if (auto installed = morphology::installedMorphology()) {
    morphology = std::make_shared<morphology::PortugueseMorphology>(std::move(*installed));
  }

  const std::string origin(app::kPageOrigin);
  assets::AssetServer assetServer(
      *context.files, origin,
      [](std::string_view name) {
        const auto dataDir = commands::dataDirectory(app::kIdentifier);
        return dataDir ? history::readOwnMedia(*dataDir, name) : std::nullopt;
      },
      assets::SecurityPolicies::compiledIn(),
      [speechFolder](std::string_view name) {
        return speechFolder.empty() ? std::nullopt : speech::SpeechCache::read(speechFolder, name);
      });
  SystemUrlOpener opener;

  g_autoptr(WebKitWebContext) webContext = newWebContext();
  setPageLanguages(webContext);
  registerPageScheme(webContext, std::string(app::kPageScheme).c_str(), assetServer);
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();

  MainWindowOptions windowOptions{
      std::string(app::kProductName),           app::kWindowWidth, app::kWindowHeight, origin, options.automation,
      commands::dataDirectory(app::kIdentifier)};
  auto window = std::make_unique<MainWindow>(windowOptions, webContext, content, opener);

  UpdaterHost updates(context.updates, window->webView(), origin);
  NativeFileChooser fileChooser(window->gtkWindow(), options.automation);
  BackgroundThreads background;
  SyncFolderMonitor syncMonitor(window->webView(), origin);
  commands::CommandDispatcher dispatcher(commands::CommandEnvironment{
      [] { return commands::dataDirectory(app::kIdentifier); }, window.get(), &opener, &std::cerr,
      app::kSelfUpdate ? &updates : nullptr, &fileChooser, &background, speech, morphology, &syncMonitor});
  CommandBridge bridge(dispatcher, origin);
  bridge.attach(content, window->webView());

  if (options.automation) allowAutomation(webContext, window->webView());

  window->load(origin + "/");
  window->show();
  gtk_main();
  return 0;
}

}  // namespace lexivo::shell
