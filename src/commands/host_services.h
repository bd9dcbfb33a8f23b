#pragma once
// What the commands need from the platform, as small interfaces: the shell implements them with
// GTK and GLib, the tests with fakes, so the commands run without a display.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_result.h"

namespace lexivo::commands {

class AppWindow {
 public:
  virtual ~AppWindow() = default;
  // Sets the inner size in physical pixels; an error text when the shell cannot deliver it.
  virtual std::optional<std::string> resizeInner(std::uint32_t width, std::uint32_t height) = 0;
};

class WindowLookup {
 public:
  virtual ~WindowLookup() = default;
  virtual AppWindow* findWindow(std::string_view label) = 0;
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Starts the system's opener for `url` and calls `done` once it has exited: with nothing on
  // success, with the reason (after "open: ") on failure.
  virtual void open(const std::string& url, std::function<void(std::optional<std::string>)> done) = 0;
};

// The desktop's own file dialog. The page never names a path: the host asks the learner and reads or
// writes the chosen file itself.
// `openTable`, `saveTable`: a spreadsheet's text (CSV, TSV) rather than a JSON file; `openPackage`: a
// shared flashcard package (.apkg, .colpkg); `folder`: a folder (the sync folder).
enum class FileChoice { save, open, openTable, saveTable, openPackage, folder };
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // Shows the dialog (`title` in the learner's language, `suggestedName` for a save) and calls `done`
  // with the chosen file, or with nothing when the learner cancelled.
  virtual void choose(FileChoice kind, const std::string& title, const std::string& suggestedName,
                      std::function<void(std::optional<std::filesystem::path>)> done) = 0;
};

// Watches the sync folder's device files, so the page hears of another computer's answers when they
// arrive, not at its next timed read. `devices` is <folder>/lexivo/devices (nothing: watch nothing);
// changes in `ownDevice`'s folder (this computer's own writing) are no news.
class SyncFolderWatch {
 public:
  virtual ~SyncFolderWatch() = default;
  virtual void watch(const std::optional<std::filesystem::path>& devices, const std::string& ownDevice) = 0;
};

// Work that would hold up the window (reading a large package): `work` runs on a thread of its own and
// then `done` on the main loop. Where there is none (the tests), the caller runs both at once.
class BackgroundWork {
 public:
  virtual ~BackgroundWork() = default;
  virtual void run(std::function<void()> work, std::function<void()> done) = 0;
};

// The update service. Both calls return at once and answer through `reply` later, on the main loop;
// the work itself runs in the background, so the window stays responsive meanwhile.
class Updates {
 public:
  virtual ~Updates() = default;
  // `headers` go with the request to the update server (an `Accept` among them replaces the default).
  virtual void check(std::vector<std::pair<std::string, std::string>> headers, Reply reply) = 0;
  // Progress events go to the page's channel `channel` as they happen, all before the reply.
  virtual void downloadAndInstall(std::uint32_t rid, std::uint32_t channel, Reply reply) = 0;
};

}  // namespace lexivo::commands
