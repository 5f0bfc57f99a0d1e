/* The start-up references: a bare GTK window with a web view that loads one page from a
 * custom scheme. Without arguments it serves one small page and exits once it has loaded.
 * Given a folder, it serves that folder's files (by base name only) and exits when the page
 * sets its title to "ready": the bench's page that builds an editor with the editor library
 * alone. It prints the phases it shares with the program (entry, display, the web process's
 * first request, the loaded page, the ready page) as "phase nanoseconds" on CLOCK_MONOTONIC
 * (the clock the start-up benchmark reads when it starts a program). */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
    "<body><p>bare</p></body></html>";

static const char* folder;

static void phase(const char* name) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  printf("%s %lld\n", name, (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  fflush(stdout);
}

static const char* type_of(const char* name) {
  if (g_str_has_suffix(name, ".js")) return "text/javascript";
  if (g_str_has_suffix(name, ".css")) return "text/css";
  return "text/html";
}

static void serve_file(WebKitURISchemeRequest* request) {
  gchar* name = g_path_get_basename(webkit_uri_scheme_request_get_path(request));
  gchar* path = g_build_filename(folder, name, NULL);
  gchar* contents = NULL;
  gsize length = 0;
  GError* error = NULL;
  if (name[0] == '.' || !g_file_get_contents(path, &contents, &length, &error)) {
    if (error == NULL) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, name);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  } else {
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, length, g_free);
    webkit_uri_scheme_request_finish(request, stream, length, type_of(name));
    g_object_unref(stream);
  }
  g_free(path);
  g_free(name);
}

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  static gboolean served = FALSE;
  if (!served) phase("web-process");
  served = TRUE;
  if (folder != NULL) {
    serve_file(request);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, NULL);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  phase("page-loaded");
  if (folder == NULL) gtk_main_quit();
}

static void on_title_changed(GObject* view, GParamSpec* property, gpointer data) {
  (void)property;
  (void)data;
  const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
  if (title == NULL || strcmp(title, "ready") != 0) return;
  phase("page-ready");
  gtk_main_quit();
}

int main(int argc, char** argv) {
  phase("entry");
  gtk_init(&argc, &argv);
  phase("display");
  if (argc > 1) folder = argv[1];
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", serve, NULL, NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 960);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, NULL));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title_changed), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
