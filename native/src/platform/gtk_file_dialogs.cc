#include "platform/gtk_file_dialogs.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>
#include <vector>

#include "platform/ui_thread.h"
#include "platform/web_window.h"

namespace tellora::platform {

// One dialog from its request until its answer; UI thread only once shown.
struct GtkFileDialogs::Pending {
  std::set<Pending*>* open = nullptr;  // the owner's, which holds it until the answer
  GtkFileChooserNative* chooser = nullptr;
  std::promise<DialogChoice> answer;
};

namespace {

using Pending = GtkFileDialogs::Pending;

// Answers the dialog and lets it go.
void finish(Pending* taken, DialogChoice choice) {
  std::unique_ptr<Pending> pending(taken);
  pending->open->erase(taken);
  if (pending->chooser) g_object_unref(pending->chooser);
  pending->answer.set_value(std::move(choice));
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  DialogChoice choice;
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog));
    if (uri) choice = std::string(uri);
    g_free(uri);
  }
  finish(static_cast<Pending*>(data), std::move(choice));
}

// The calling window's own GTK window; null when it has none or is gone.
GtkWindow* parent_window(const DialogRequest& request) {
  auto* call = dynamic_cast<const WindowCall*>(request.parent);
  return call ? call->window().gtk_window() : nullptr;
}

}  // namespace

// Runs on the UI thread; the dialog is modal to the window that asked for it and does not
// block the main loop while it is open.
void GtkFileDialogs::show(const DialogRequest& request, Pending* pending) {
  pending->open = &open_;
  open_.insert(pending);
  if (ended_.load()) return finish(pending, std::nullopt);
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

namespace {

// Whether a question a file dialog asks of its own (replace the file?) is still open: it
// runs a loop of its own inside the main loop's, which would keep that from ending, and is
// answered "no" here. The dialogs go once that loop has ended.
bool answer_open_questions() {
  bool answered = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    GtkWindow* parent = gtk_window_get_transient_for(window);
    if (GTK_IS_DIALOG(window) && parent != nullptr && GTK_IS_FILE_CHOOSER_DIALOG(parent) &&
        gtk_widget_get_visible(GTK_WIDGET(window))) {
      gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
      answered = true;
    }
  }
  g_list_free(windows);
  return answered;
}

// Rounds of the main loop a question gets to go before its dialog goes anyway.
constexpr int kQuestionRounds = 100;

}  // namespace

// UI thread.
void GtkFileDialogs::dismiss_open(int round) {
  if (open_.empty()) return;
  if (round < kQuestionRounds && answer_open_questions()) {
    dispatch_to_ui([this, round] { dismiss_open(round + 1); });
    return;
  }
  std::vector<Pending*> open(open_.begin(), open_.end());
  for (Pending* pending : open) {
    g_signal_handlers_disconnect_by_func(pending->chooser, reinterpret_cast<gpointer>(on_response),
                                         pending);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(pending->chooser));
    finish(pending, std::nullopt);
  }
}

DialogChoice GtkFileDialogs::ask(const DialogRequest& request) {
  auto pending = new Pending();
  auto answer = pending->answer.get_future();
  dispatch_to_ui([this, request, pending] { show(request, pending); });
  return answer.get();
}

void GtkFileDialogs::end_all() {
  ended_.store(true);
  dispatch_to_ui([this] {
    if (ended_.load()) dismiss_open();
  });
}

void GtkFileDialogs::resume() { ended_.store(false); }

}  // namespace tellora::platform
