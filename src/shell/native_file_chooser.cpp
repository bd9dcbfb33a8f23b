/*
 * Opens the desktop's file dialog for one kind of choice and hands the chosen path, or nothing, to
 * a callback once the dialog answers. choose picks the action and the filters from the kind, then
 * puts the dialog and the callback into a heap PendingChoice. onResponse takes that over, reads
 * the filename on accept, releases the dialog and calls the callback. Under automation a control
 * file's first line can answer instead, and no dialog shows.
 */
#include "shell/native_file_chooser.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace lexivo::shell {

namespace {

using Done = std::function<void(std::optional<std::filesystem::path>)>;

// Lives from show until the response signal; onResponse frees it.
struct PendingChoice {
  GtkFileChooserNative* dialog;
  Done done;
};

void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Taking ownership here frees the PendingChoice when this call ends, after done has run.
  std::unique_ptr<PendingChoice> pending(static_cast<PendingChoice*>(data));
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // g_autofree frees the string when the block ends; a null filename leaves chosen empty, the
    // same as a cancel.
    g_autofree char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (file) chosen = std::filesystem::path(file);
  }
  // The reference from gtk_file_chooser_native_new is dropped before done runs.
  g_object_unref(pending->dialog);
  pending->done(chosen);
}

// Gives the first line of the file named by LEXIVO_AUTOMATION_CHOOSER; an unset or empty variable,
// or a file that cannot be opened, gives nothing and the real dialog shows. An empty file gives an
// empty line.
std::optional<std::string> automationChoice() {
  const char* control = std::getenv("LEXIVO_AUTOMATION_CHOOSER");
  if (!control || !*control) return std::nullopt;
  std::ifstream in(control);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

void NativeFileChooser::choose(commands::FileChoice kind, const std::string& title, const std::string& suggestedName,
                               Done done) {
  if (automation_) {
    if (auto line = automationChoice()) {
      // An empty line means cancel: done gets nothing, as it would from the dialog.
      return done(line->empty() ? std::nullopt : std::optional<std::filesystem::path>(*line));
    }
  }
  // saveTable counts as both save and table, so it gives a SAVE dialog with the CSV, TSV filter.
  const bool save = kind == commands::FileChoice::save || kind == commands::FileChoice::saveTable;
  const bool table = kind == commands::FileChoice::openTable || kind == commands::FileChoice::saveTable;
  const bool folder = kind == commands::FileChoice::folder;
  const GtkFileChooserAction action = folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                      : save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                             : GTK_FILE_CHOOSER_ACTION_OPEN;
  // An empty title passes null so GTK uses its own; the null labels keep the default button texts.
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent_, action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Folder choices end here, with no overwrite question, suggested name or filters.
  if (folder) {
    // A folder has no kind of file to filter by.
    auto* pending = new PendingChoice{dialog, std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), pending);
    return gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }
  if (save) {
    // Only save dialogs ask before replacing a file and start with suggestedName in the name
    // field.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, suggestedName.c_str());
  }
  GtkFileFilter* filter = gtk_file_filter_new();
  if (kind == commands::FileChoice::openPackage) {
    // The patterns are case-sensitive, so the upper-case spellings are listed too.
    for (const char* pattern : {"*.apkg", "*.colpkg", "*.APKG", "*.COLPKG"})
      gtk_file_filter_add_pattern(filter, pattern);
    gtk_file_filter_set_name(filter, "APKG, COLPKG");
  } else if (table) {
    for (const char* pattern : {"*.csv", "*.tsv", "*.txt", "*.CSV", "*.TSV", "*.TXT"})
      gtk_file_filter_add_pattern(filter, pattern);
    gtk_file_filter_set_name(filter, "CSV, TSV");
  } else {
    gtk_file_filter_add_pattern(filter, "*.json");
    gtk_file_filter_set_name(filter, "JSON");
  }
  gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the filter
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_filter_set_name(all, "*");
  // A second filter matching every name lets the learner pick a file outside the first filter's
  // extensions.
  gtk_file_chooser_add_filter(chooser, all);
  // onResponse takes ownership of pending and frees it.
  auto* pending = new PendingChoice{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace lexivo::shell
