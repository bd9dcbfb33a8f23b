#pragma once
// The desktop's own file dialog (GtkFileChooserNative: through the portal inside a sandbox, GTK's
// dialog elsewhere), for export, import and the sync folder.
//
// Under --automation only, a stand-in may answer instead, so tests need no dialog: when
// LEXIVO_AUTOMATION_CHOOSER names a file that exists, each choice reads its first line as the chosen
// path (an empty line: cancelled) and shows nothing; without that file the real dialog opens.
#include <gtk/gtk.h>

#include "commands/host_services.h"

namespace lexivo::shell {

class NativeFileChooser final : public commands::FileChooser {
 public:
  NativeFileChooser(GtkWindow* parent, bool automation) : parent_(parent), automation_(automation) {}

  void choose(commands::FileChoice kind, const std::string& title, const std::string& suggestedName,
              std::function<void(std::optional<std::filesystem::path>)> done) override;

 private:
  GtkWindow* parent_;
  bool automation_;
};

}  // namespace lexivo::shell
