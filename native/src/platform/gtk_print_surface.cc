/*
 * Runs the single print window: a document held in memory is shown in a locked-down WebKit view,
 * then printed through GTK's dialog or to a PDF file. Control passes through GTK and WebKit
 * callbacks that share one PrintWindow state, used on the UI thread. The expected order is
 * create_window, start_load, start_output and destroy_window. Loading compiles a content filter
 * first, and only its completion starts the navigation that on_scheme_request answers. An outcome
 * is given by calling the stored PrintAnswer, while dropping it unanswered counts as failure.
 * Destroying the window resets the state for the next print.
 */
#include "platform/gtk_print_surface.h"

#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/application.h"
#include "platform/filter_folder.h"
#include "platform/ui_thread.h"
#include "platform/web_window.h"

namespace tellora::platform {
namespace {

constexpr char kScheme[] = "tellora-print";
// Compared as an exact string when a navigation is allowed and when the scheme is served.
// kFilterRules repeats it with the dots escaped, so the two have to change together or the filter
// blocks the document.
constexpr char kDocumentAddress[] = "tellora-print://document.invalid/document";
constexpr int kWidth = 794;
constexpr int kHeight = 680;
constexpr double kMarginMillimetres = 20;
// Content-blocker rules: every load is blocked except the document itself.
constexpr char kFilterRules[] =
    R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},)"
    R"({"trigger":{"url-filter":"^tellora-print://document\\.invalid/document$"},)"
    R"("action":{"type":"ignore-previous-rules"}}])";

// The one print window and its view. UI thread only.
struct PrintWindow {
  // Not an owning reference: on_window_destroyed sets it to null, so null means that no print
  // window exists and a new one may be created.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;  // a child of `window`
  // The context and the content manager below are references held by this struct and released in
  // on_window_destroyed.
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::optional<FilterFolder> filter_store;  // removed with the window
  unsigned generation = 0;                   // tells a late filter compile that its window is gone
  // An owned reference to the document's bytes, and null until start_load has filled it. Requests
  // are refused while it is null.
  GBytes* html = nullptr;
  // Set by the first served request and cleared only with the window, so one window serves its
  // document once.
  bool served = false;
  bool navigated = false;
  bool load_failed = false;
  // Set once a PDF printer was chosen, so that the end of the enumeration is not taken for a
  // failure.
  bool pdf_started = false;
  PrintStage stage;
  // Non-null while the load result is owed. It is moved out before it is called, so it is answered
  // at most once; `output` below follows the same rule for the PDF.
  std::shared_ptr<PrintAnswer> loaded;
  std::shared_ptr<PrintAnswer> output;
  std::optional<std::string> pdf_uri;
};

PrintWindow& print_window() {
  static PrintWindow state;
  return state;
}

// Passes progress to the current stage callback and does nothing when none is set, as after the
// window was destroyed.
void report(std::string_view message, std::optional<int> code = std::nullopt) {
  if (print_window().stage) print_window().stage(message, code);
}

// A loopback port that nothing listens on: bound, read and closed again.
int closed_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 9 is also what remains when bind or getsockname fails, so the caller gets a usable number
  // in every case.
  if (fd < 0) return 9;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 from the zeroed address lets the kernel pick a free port, which getsockname then reads
  // back in network byte order.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 9;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// Answers one scheme request from `body`. The stream takes its own reference to the bytes, so the
// caller may release its own afterwards, and the document outlives a window closed in
// mid-transfer.
void finish_request(WebKitURISchemeRequest* request, GBytes* body, int status, const char* reason,
                    bool document) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (document) {
    webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
    soup_message_headers_append(headers, "Content-Type", "text/html; charset=utf-8");
  }
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (document) soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Serves the document once, to a GET of its exact address; everything else gets 403.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  PrintWindow& state = print_window();
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // The checks also cover a missing document, address or method. A second GET of the right address
  // fails on `served` and gets 403 like a foreign one.
  bool document = !state.served && state.html != nullptr && uri != nullptr &&
                  std::strcmp(uri, kDocumentAddress) == 0 && method != nullptr &&
                  std::strcmp(method, "GET") == 0;
  if (document) {
    state.served = true;
    finish_request(request, state.html, 200, "OK", true);
    return;
  }
  GBytes* empty = g_bytes_new_static("", 0);
  finish_request(request, empty, 403, "Forbidden", false);
  g_bytes_unref(empty);
}

// Decides what the view may open. Returning TRUE means the decision was made here; FALSE leaves it
// to WebKit's default handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  PrintWindow& state = print_window();
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Only the first navigation passes. A reload of the same address finds `navigated` set and
    // falls through to the ignore below.
    if (!state.navigated && uri != nullptr && std::strcmp(uri, kDocumentAddress) == 0) {
      state.navigated = true;
      webkit_policy_decision_use(decision);
      return TRUE;
    }
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
  }
  // Reached by refused navigations, by requests for a new window and by responses of a type the
  // view cannot show.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  // TRUE tells WebKit the signal was handled, which keeps the menu from appearing.
  return TRUE;
}

// Returning no widget refuses the new view.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

// WebKit still emits the finished event after a failure, so the failure is only noted here and
// on_load_changed gives the answer.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) {
  print_window().load_failed = true;
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  PrintWindow& state = print_window();
  if (event != WEBKIT_LOAD_FINISHED || !state.loaded) return;
  // A finished event alone proves nothing, since a failed load finishes too: the document must
  // have been served and no failure noted.
  bool loaded = state.served && !state.load_failed;
  report(loaded ? "local document loaded" : "local document could not be loaded");
  // Moved out first, so a further finished event finds `loaded` empty and returns early.
  auto answer = std::move(state.loaded);
  (*answer)(loaded);
}

// The one place where the window's state is taken down, whether the window was closed by the user,
// by destroy_window or along with its parent.
void on_window_destroyed(GtkWidget* widget, gpointer) {
  PrintWindow& state = print_window();
  // Only the window currently recorded may clear the state.
  if (state.window != widget) return;
  state.window = nullptr;
  state.view = nullptr;
  if (state.context != nullptr) g_object_unref(state.context);
  state.context = nullptr;
  if (state.content != nullptr) g_object_unref(state.content);
  state.content = nullptr;
  state.filter_store.reset();
  // Filter compiles and delayed closes started for this window carry the old number. With 3
  // captured and 4 stored here, they see the mismatch and leave a later window alone.
  ++state.generation;
  if (state.html != nullptr) g_bytes_unref(state.html);
  state.html = nullptr;
  // Answers still owed are dropped, which the driver reads as a failure.
  state.loaded.reset();
  state.output.reset();
  state.stage = nullptr;
  state.served = state.navigated = state.load_failed = state.pdf_started = false;
  state.pdf_uri.reset();
}

// Builds the context that keeps the print view apart from the program's other web views. The
// caller owns the returned reference, or gets null.
WebKitWebContext* private_context() {
  // Ephemeral, so the context writes no website data to disk.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  std::string proxy = "http://127.0.0.1:" + std::to_string(closed_loopback_port());
  // The null list of ignored hosts means that no host bypasses the proxy.
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                         settings);
  webkit_network_proxy_settings_free(settings);
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
  // The context keeps its own reference to the data manager.
  g_object_unref(data);
  if (context == nullptr) return nullptr;
  // The scheme is known to this context alone; views of other contexts cannot fetch the document
  // through it.
  webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, nullptr, nullptr);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  return context;
}

// Creates the view with a floating reference, which the window takes over when the view is added
// to it. Every handler is connected before a load can start.
WebKitWebView* private_view(WebKitWebContext* context, WebKitUserContentManager* content) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_print_backgrounds(settings, TRUE);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                   settings, "user-content-manager", content, nullptr));
  g_object_unref(settings);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  return view;
}

// ---- content filter ----

void filter_failed(std::optional<int> code) {
  report("WebKit document setup failed", code.value_or(0));
  print_window().loaded.reset();  // never load unfiltered: the driver hears a failure
}

// Ends the compile begun in load_filtered and starts the document's load. The window may have been
// destroyed or replaced meanwhile, so nothing of the state is used before that is checked.
void on_filter_saved(GObject* store, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  // Releases the reference that load_filtered created and left for this callback.
  g_object_unref(store);
  PrintWindow& state = print_window();
  bool current = GPOINTER_TO_UINT(data) == state.generation && state.view != nullptr;
  if (filter == nullptr || !current) {
    // The error is reported only for the window that asked; for a window that is gone, the result
    // is just freed.
    if (current) filter_failed(error != nullptr ? std::optional(error->code) : std::nullopt);
    if (error != nullptr) g_error_free(error);
    if (filter != nullptr) webkit_user_content_filter_unref(filter);
    return;
  }
  // The manager takes its own reference to the filter. Adding it has to come before the load
  // below, or the document would start unfiltered.
  webkit_user_content_manager_add_filter(state.content, filter);
  webkit_user_content_filter_unref(filter);
  webkit_web_view_load_uri(state.view, kDocumentAddress);
}

// Compiles the blocking rules into a store of this window's own; the document is loaded
// only once the filter is in place.
void load_filtered() {
  PrintWindow& state = print_window();
  // Drops an earlier folder before a new one is made.
  state.filter_store.reset();
  auto folder = FilterFolder::make(g_get_tmp_dir());
  if (!folder) {
    filter_failed(std::nullopt);
    return;
  }
  state.filter_store.emplace(std::move(*folder));
  WebKitUserContentFilterStore* store =
      webkit_user_content_filter_store_new(state.filter_store->path().c_str());
  // The size leaves out the string's closing NUL, which is not part of the JSON.
  GBytes* rules = g_bytes_new_static(kFilterRules, sizeof kFilterRules - 1);
  // Returns at once and finishes in on_filter_saved. The generation travels inside the pointer
  // value itself, so there is nothing to free.
  webkit_user_content_filter_store_save(store, "tellora-print", rules, nullptr, on_filter_saved,
                                        GUINT_TO_POINTER(state.generation));
  g_bytes_unref(rules);
}

// ---- printing ----

// GTK's print dialog is a window of its own, so the print window has no use once the dialog
// has ended or its job was handed to the printer; left open, it would refuse the next print.
void close_print_window_later() {
  // Queued instead of done at once because the callers are still inside signal handlers of the
  // dialog or the print operation, and destroying the window takes its dialog along. The
  // generation keeps the delayed task from closing a newer window.
  dispatch_to_ui([generation = print_window().generation] {
    PrintWindow& state = print_window();
    if (state.window != nullptr && state.generation == generation) {
      gtk_widget_destroy(state.window);
    }
  });
}

// Runs after success and after failure alike, since WebKit emits "finished" after "failed" too.
// The failure is therefore read from the mark on the operation. `data` is non-null for a PDF job.
void on_print_finished(WebKitPrintOperation* operation, gpointer data) {
  bool failed = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(operation), "tellora-failed")) != 0;
  bool to_pdf = data != nullptr;
  // When the window was destroyed during the job, `output` is already empty and nothing is
  // answered.
  if (to_pdf && print_window().output) {
    report(failed ? "PrintToPdf callback reported no PDF"
                  : "PrintToPdf callback confirmed the PDF");
    auto answer = std::move(print_window().output);
    (*answer)(!failed);
  }
  if (!to_pdf) close_print_window_later();
  // Balances webkit_print_operation_new in print_view.
  g_object_unref(operation);
}

void on_print_failed(WebKitPrintOperation* operation, GError* error, gpointer data) {
  // The mark sits on the operation, so it belongs to this job and vanishes with it.
  g_object_set_data(G_OBJECT(operation), "tellora-failed", GINT_TO_POINTER(1));
  if (data != nullptr) report("PrintToPdf callback failed", error ? error->code : 0);
}

// Prints the view with the given settings; `to_pdf` marks the job whose end is awaited.
void print_view(GtkPrintSettings* settings, GtkPageSetup* setup, bool to_pdf) {
  // Needs a live view, which both callers check first.
  WebKitPrintOperation* operation = webkit_print_operation_new(print_window().view);
  webkit_print_operation_set_print_settings(operation, settings);
  webkit_print_operation_set_page_setup(operation, setup);
  gpointer marker = to_pdf ? GINT_TO_POINTER(1) : nullptr;
  g_signal_connect(operation, "failed", G_CALLBACK(on_print_failed), marker);
  g_signal_connect(operation, "finished", G_CALLBACK(on_print_finished), marker);
  webkit_print_operation_print(operation);  // the operation is released when it finished
}

void on_dialog_response(GtkDialog* dialog, gint response, gpointer) {
  auto* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  // Cancelling, closing the dialog or any other response goes to the else branch, as does OK when
  // the view is gone.
  if (response == GTK_RESPONSE_OK && print_window().view != nullptr) {
    GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(print_dialog);
    // Without a selected printer, the dialog's settings are used as they are.
    if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(print_dialog)) {
      gtk_print_settings_set_printer(settings, gtk_printer_get_name(printer));
    }
    // The page setup belongs to the dialog, unlike the settings, which are released below. It has
    // to be used before the dialog is destroyed.
    print_view(settings, gtk_print_unix_dialog_get_page_setup(print_dialog), false);
    g_object_unref(settings);
  } else {
    close_print_window_later();
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Returns true once the dialog is on screen, not when something was printed; the response arrives
// later in on_dialog_response.
bool show_print_dialog() {
  PrintWindow& state = print_window();
  gtk_widget_show_all(state.window);
  gtk_window_present(GTK_WINDOW(state.window));
  GtkWidget* dialog = gtk_print_unix_dialog_new("Yazdır", GTK_WINDOW(state.window));
  if (dialog == nullptr) return false;
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), nullptr);
  gtk_widget_show(dialog);
  return true;
}

// Returns a new reference that the caller releases. A4 is 210 × 297 mm, so margins of 20 mm on
// each side leave 170 × 257 mm for the content.
GtkPageSetup* a4_page_setup() {
  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  gtk_page_setup_set_paper_size(setup, a4);
  gtk_paper_size_free(a4);
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_top_margin(setup, kMarginMillimetres, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, kMarginMillimetres, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, kMarginMillimetres, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, kMarginMillimetres, GTK_UNIT_MM);
  return setup;
}

// GTK's file printer has a translated name: it is the virtual printer that takes PDF.
gboolean on_printer_found(GtkPrinter* printer, gpointer) {
  PrintWindow& state = print_window();
  // TRUE ends the enumeration: a printer was already chosen, or the window went away and no one
  // waits for the PDF.
  if (state.pdf_started || state.view == nullptr || !state.output || !state.pdf_uri) return TRUE;
  // FALSE moves on to the next printer. The test goes by abilities because a comparison by name
  // would fail in other languages.
  if (!gtk_printer_is_virtual(printer) || !gtk_printer_accepts_pdf(printer)) return FALSE;
  // Set before printing starts, so that on_printers_listed, which runs when the enumeration ends,
  // does not drop the answer still awaited.
  state.pdf_started = true;
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, gtk_printer_get_name(printer));
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, state.pdf_uri->c_str());
  GtkPageSetup* setup = a4_page_setup();
  print_view(settings, setup, true);
  g_object_unref(setup);
  g_object_unref(settings);
  report("PrintToPdf started");
  return TRUE;
}

// Called by GTK when the enumeration is over, whether or not a printer was taken.
void on_printers_listed(gpointer) {
  PrintWindow& state = print_window();
  if (state.pdf_started || !state.output) return;
  report("PrintToPdf could not start", 0);
  state.output.reset();  // no file printer: the driver hears a failure
}

// Turns the PrintSurface calls into work on the UI thread. It holds no print state itself; that
// lives in print_window().
class GtkPrintSurface final : public PrintSurface {
 public:
  explicit GtkPrintSurface(Application& app) : app_(app) {}

  // Returns whether a print window existed, so the caller can tell a window brought forward from
  // none at all.
  bool focus_open_window() override {
    return call_on_ui([] {
      GtkWidget* window = print_window().window;
      if (window != nullptr) gtk_window_present(GTK_WINDOW(window));
      return window != nullptr;
    });
  }

  // Returns false without a usable main window or while another print window exists. The new
  // window stays hidden until show_print_dialog shows it.
  bool create_window(PrintStage) override {
    return call_on_ui([this] {
      auto main = app_.window("main");
      if (main == nullptr || main->gtk_window() == nullptr || print_window().window != nullptr) {
        return false;
      }
      GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_window_set_title(GTK_WINDOW(window), "Tellora · Yazdırma");
      gtk_window_set_role(GTK_WINDOW(window), "tellora-print");
      gtk_window_set_transient_for(GTK_WINDOW(window), main->gtk_window());
      // Closing the main window destroys this one too, which runs on_window_destroyed and drops
      // the answers still owed.
      gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
      // A non-resizable GTK window takes its child's natural size, which a web view sets by
      // its document; equal minimum and maximum sizes keep it at 794 × 680 instead.
      GdkGeometry size{};
      size.min_width = size.max_width = kWidth;
      size.min_height = size.max_height = kHeight;
      gtk_window_set_geometry_hints(
          GTK_WINDOW(window), nullptr, &size,
          static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
      gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
      gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
      g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), nullptr);
      // Recorded last, after the destroy handler that clears it is connected.
      print_window().window = window;
      return true;
    });
  }

  // True only says that the work was queued. The real result comes through `loaded`, called with
  // true or false, or dropped.
  bool start_load(std::string html, PrintStage stage,
                  std::shared_ptr<PrintAnswer> loaded) override {
    dispatch_to_ui([html = std::move(html), stage = std::move(stage), loaded]() mutable {
      PrintWindow& state = print_window();
      // Set before the first check, so that the failures reported below reach the caller.
      state.stage = std::move(stage);
      if (state.window == nullptr) {
        report("WebKit controller startup failed", 0);
        return;  // `loaded` is dropped: a failure
      }
      state.context = private_context();
      if (state.context == nullptr) {
        report("private WebKit controller creation failed", 0);
        return;
      }
      state.content = webkit_user_content_manager_new();
      state.view = private_view(state.context, state.content);
      gtk_container_add(GTK_CONTAINER(state.window), GTK_WIDGET(state.view));
      report("private WebKit controller created");
      // The string moves to the heap and the GBytes borrows its memory, which avoids a second copy
      // of the document. The last release of the bytes deletes the string.
      auto* copy = new std::string(std::move(html));
      state.html = g_bytes_new_with_free_func(
          copy->data(), copy->size(),
          [](gpointer owned) { delete static_cast<std::string*>(owned); }, copy);
      // Has to be stored before load_filtered, whose failure path answers by dropping it.
      state.loaded = std::move(loaded);
      load_filtered();
    });
    return true;
  }

  // Without a path it opens the print dialog; with one it writes a PDF there. True again only says
  // that the work was queued.
  bool start_output(std::optional<std::filesystem::path> pdf, PrintStage stage,
                    std::shared_ptr<PrintAnswer> done) override {
    dispatch_to_ui([pdf = std::move(pdf), stage = std::move(stage), done]() mutable {
      PrintWindow& state = print_window();
      state.stage = std::move(stage);
      if (state.view == nullptr) {
        if (pdf) report("WebKit controller closed before PrintToPdf");
        return;
      }
      // The dialog's answer is given at once, for whether it opened. A PDF's answer waits until
      // the print operation has finished.
      if (!pdf) {
        (*done)(show_print_dialog());
        return;
      }
      // GTK's file printer takes its target as a URI. The conversion fails for a path that is not
      // absolute, and `done` is then dropped.
      gchar* uri = g_filename_to_uri(pdf->c_str(), nullptr, nullptr);
      if (uri == nullptr) {
        report("PrintToPdf could not start", 0);
        return;
      }
      state.pdf_uri = uri;
      g_free(uri);
      // Both `pdf_uri` and `output` must be set before the enumeration, because on_printer_found
      // stops at once when either is missing.
      state.output = std::move(done);
      // FALSE means do not wait: printers may be reported after this call has returned.
      gtk_enumerate_printers(on_printer_found, nullptr, on_printers_listed, FALSE);
    });
    return true;
  }

  // Does nothing when no window is open; otherwise the destroy handler clears the state.
  void destroy_window() override {
    call_on_ui([] {
      if (print_window().window != nullptr) gtk_widget_destroy(print_window().window);
    });
  }

 private:
  Application& app_;
};

}  // namespace

// The surface is built on the first call and keeps that call's `app`, which therefore has to
// outlive its use; the argument of later calls is ignored.
PrintSurface& gtk_print_surface(Application& app) {
  static GtkPrintSurface surface(app);
  return surface;
}

// Harmless when no folder is held, so it may follow a window that was already destroyed.
void remove_print_window_files() { print_window().filter_store.reset(); }

// Searches the same temporary directory in which load_filtered makes its folders; the two have to
// stay in step.
void remove_stale_print_window_files() { remove_stale_filter_folders(g_get_tmp_dir()); }

}  // namespace tellora::platform
