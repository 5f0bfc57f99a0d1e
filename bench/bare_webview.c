/* The start-up reference: a bare GTK window with a web view that loads one small page from
 * a custom scheme and exits once it has loaded. It prints the phases it shares with the
 * program (entry, display, the web process's first request, the loaded page) as
 * "phase nanoseconds" on CLOCK_MONOTONIC (the clock the start-up benchmark reads when it
 * starts a program). */
#include <gtk/gtk.h>
#include <stdio.h>
#include <time.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
    "<body><p>bare</p></body></html>";

static void phase(const char *name) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  printf("%s %lld\n", name, (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  fflush(stdout);
}

static void serve(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  static gboolean served = FALSE;
  if (!served) phase("web-process");
  served = TRUE;
  GInputStream *stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, NULL);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  phase("page-loaded");
  gtk_main_quit();
}

int main(int argc, char **argv) {
  phase("entry");
  gtk_init(&argc, &argv);
  phase("display");
  WebKitWebContext *context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", serve, NULL, NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 960);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, NULL));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
