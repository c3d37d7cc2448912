/*
 * Shows native file dialogs for command tasks that run off the main thread. Each public call fills
 * a DialogRequest, and run_dialog hands it to the main loop through an idle callback. show_dialog
 * builds and shows the chooser there. on_response later takes back ownership of the request and
 * fulfils its promise. The worker thread blocks on that promise's future until the user answers,
 * getting a path or nullopt.
 */
#include "shell/dialogs.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <future>
#include <memory>

#include "shell/file_filter.h"

namespace qv::shell {
namespace {

// Owned by whichever step runs now: run_dialog releases it into the idle callback, show_dialog
// passes it on as the signal data, and on_response deletes it.
struct DialogRequest {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title;
  std::optional<std::string> start_folder;
  std::string suggested_name;
  std::optional<FileFilter> filter;
  std::promise<std::optional<std::string>> answer;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back the request released in run_dialog, so it is freed once the answer is set.
  std::unique_ptr<DialogRequest> request(static_cast<DialogRequest*>(data));
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      // Invalid byte sequences in the file name are replaced, so the answered path is always valid
      // UTF-8 text.
      gchar* text = g_utf8_make_valid(file, -1);
      chosen = text;
      g_free(text);
      g_free(file);
    }
  }
  // Any response other than ACCEPT, such as cancel or closing the dialog, answers nullopt.
  request->answer.set_value(std::move(chosen));
  // Drops the reference from gtk_file_chooser_native_new; the dialog lives until its response.
  g_object_unref(dialog);
}

gboolean show_dialog(gpointer data) {
  auto* request = static_cast<DialogRequest*>(data);
  // An empty title lets GTK pick its default. Passing no parent leaves the dialog without an owner
  // window.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request->title.empty() ? nullptr : request->title.c_str(),
                                                             nullptr, request->action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (request->start_folder) gtk_file_chooser_set_current_folder(chooser, request->start_folder->c_str());
  if (request->action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request->suggested_name.empty()) gtk_file_chooser_set_current_name(chooser, request->suggested_name.c_str());
  }
  // The dialog filter is built with case-insensitive patterns, so "*.png" also lists SKIN.PNG.
  if (request->filter) gtk_file_chooser_add_filter(chooser, new_dialog_filter(*request->filter));
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return G_SOURCE_REMOVE;
}

std::optional<std::string> run_dialog(std::unique_ptr<DialogRequest> request) {
  // Waiting on the main thread would stop the loop that shows the dialog.
  if (g_main_context_is_owner(g_main_context_default())) return std::nullopt;
  auto answer = request->answer.get_future();
  // The request goes to the main loop at default priority; from here on, only the callbacks touch
  // it.
  g_idle_add_full(G_PRIORITY_DEFAULT, &show_dialog, request.release(), nullptr);
  // Blocks this worker until on_response sets the value.
  return answer.get();
}

}  // namespace

std::optional<std::string> GtkDialogs::pick_folder(const std::optional<PathText>& default_path) {
  auto request = std::make_unique<DialogRequest>();
  request->action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  struct stat info {};
  // A default path that stat cannot reach is dropped, and the chooser opens at its own start
  // folder.
  if (default_path && ::stat(default_path->c_str(), &info) == 0) request->start_folder = default_path->text();
  return run_dialog(std::move(request));
}

std::optional<std::string> GtkDialogs::open_file(const std::string& title, const FileFilter& filter) {
  auto request = std::make_unique<DialogRequest>();
  request->title = title;
  request->filter = filter;
  return run_dialog(std::move(request));
}

std::optional<std::string> GtkDialogs::save_file(const std::string& title, const std::string& suggested_name,
                                                 const FileFilter& filter) {
  auto request = std::make_unique<DialogRequest>();
  request->action = GTK_FILE_CHOOSER_ACTION_SAVE;
  request->title = title;
  request->suggested_name = suggested_name;
  request->filter = filter;
  return run_dialog(std::move(request));
}

}  // namespace qv::shell
