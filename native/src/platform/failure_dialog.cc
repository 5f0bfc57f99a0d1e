/*
 * Runs a message box without a parent in a nested GTK loop.
 */
#include "platform/failure_dialog.h"

#include <gtk/gtk.h>

namespace tellora::platform {

void show_failure_dialog(const std::string& title, const std::string& text) {
  if (!gtk_init_check(nullptr, nullptr)) return;
  // The text is passed through "%s" so that a percent sign in it is not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace tellora::platform
