// One top-level window showing a page in a web view, known by its label. What kind of
// window it is comes from its `WindowSetup` alone: the web context and origin its page is
// served from, whether the command channel is attached, its menu bar, and whom its close
// and its end are reported to. The main window and a private window without the channel
// (the print window's kind) are both made by `WebWindow::open`.
//
// Created and changed on the UI thread; `label` and `page_gone` may be used from any thread.
// A command sees its calling window as a `WindowCall`: the window with the address its page
// showed when the call arrived.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/invocation.h"
#include "platform/menu.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace tellora::platform {

class PageChannel;
class WebWindow;

struct WindowSpec {
  std::string label;
  std::string title;
  std::string page = "index.html";  // path of the page file to show, below the origin
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  // Called before every navigation of the window; true lets it happen.
  std::function<bool(std::string_view address)> navigation_filter;
};

struct WindowSetup {
  WebKitWebContext* context = nullptr;  // borrowed; outlives every window made with it
  std::string origin;                   // the window shows origin + "/" + spec.page
  bool automation = false;              // WebDriver may drive the view
  PageChannel* channel = nullptr;       // null: the page reaches no command, hears no event
  const MenuSpec* menu = nullptr;       // null: no menu bar; else outlives the window
  std::function<void(const std::string& id)> on_menu_item;
  std::string_view icon_png;  // PNG bytes that outlive the window; empty: no own icon
  // Asked when the user closes the window; false keeps it open.
  std::function<bool(WebWindow&)> may_close;
  // Told once the window is gone.
  std::function<void(WebWindow&)> destroyed;
  // Told once the process showing its page has ended (crashed, killed or out of memory).
  std::function<void(WebWindow&)> page_gone;
};

class WebWindow final {
 public:
  // Makes the window with its web view, shows it and starts loading its page.
  static std::shared_ptr<WebWindow> open(const WindowSpec& spec, WindowSetup setup);

  WebWindow(std::string label, GtkWindow* window, WebKitWebView* view);

  const std::string& label() const { return label_; }
  // The page's process has ended: the page answers nothing any more. Any thread.
  bool page_gone() const { return page_gone_.load(); }

  // UI thread only below. After `forget`, the window is gone and these do nothing.
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  // Asks to close the window as its close button does (the close request can be prevented).
  void request_close();
  // Closes the window without asking.
  void destroy();
  void forget();
  void mark_page_gone() { page_gone_.store(true); }

  // Event subscriptions of the page; an event is delivered only while the page listens.
  int listen(const std::string& event);
  void unlisten(const std::string& event, int id);
  void deliver(const std::string& event, const std::string& payload_json);

 private:
  const std::string label_;
  std::atomic<bool> page_gone_ = false;
  GtkWindow* window_;                               // UI thread only
  WebKitWebView* view_;                             // UI thread only
  int next_listener_ = 1;                           // UI thread only
  std::map<std::string, std::set<int>> listeners_;  // UI thread only
};

// One call's window: taken on the UI thread when the call arrives, read from any thread.
class WindowCall final : public CallingWindow {
 public:
  WindowCall(std::shared_ptr<WebWindow> window, std::optional<std::string> address)
      : window_(std::move(window)), address_(std::move(address)) {}

  const std::string& label() const override { return window_->label(); }
  std::optional<std::string> page_address() const override { return address_; }
  WebWindow& window() const { return *window_; }

 private:
  std::shared_ptr<WebWindow> window_;
  std::optional<std::string> address_;
};

}  // namespace tellora::platform
