#include "platform/gtk_file_dialogs.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "platform/ui_thread.h"
#include "platform/web_window.h"

namespace tellora::platform {
namespace {

struct PendingDialog {
  GtkFileChooserNative* chooser = nullptr;
  std::promise<DialogChoice> answer;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  DialogChoice choice;
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog));
    if (uri) choice = std::string(uri);
    g_free(uri);
  }
  g_object_unref(pending->chooser);
  pending->answer.set_value(std::move(choice));
}

// The calling window's own GTK window; null when it has none or is gone.
GtkWindow* parent_window(const DialogRequest& request) {
  auto* call = dynamic_cast<const WindowCall*>(request.parent);
  return call ? call->window().gtk_window() : nullptr;
}

// Runs on the UI thread; the dialog is modal to the window that asked for it and does not
// block the main loop while it is open.
void show(const DialogRequest& request, PendingDialog* pending) {
  bool save = request.kind == DialogKind::Save;
  pending->chooser = gtk_file_chooser_native_new(
      request.title.c_str(), parent_window(request),
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  auto chooser = GTK_FILE_CHOOSER(pending->chooser);
  gtk_file_chooser_set_local_only(chooser, FALSE);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, request.filter.name.c_str());
  for (const auto& extension : request.filter.extensions) {
    std::string pattern = "*." + extension;
    gtk_file_filter_add_pattern(filter, pattern.c_str());
  }
  gtk_file_chooser_add_filter(chooser, filter);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(pending->chooser), TRUE);
  g_signal_connect(pending->chooser, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->chooser));
}

}  // namespace

DialogChoice GtkFileDialogs::ask(const DialogRequest& request) {
  auto pending = new PendingDialog();
  auto answer = pending->answer.get_future();
  dispatch_to_ui([request, pending] { show(request, pending); });
  return answer.get();
}

}  // namespace tellora::platform
