// One top-level window showing the page in a web view, with the command channel attached.
// Created and changed on the UI thread; `label` and `current_url` may be used from any
// thread (the latter asks the UI thread).
#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/invocation.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace tellora::platform {

class WebWindow final : public CallingWindow {
 public:
  WebWindow(std::string label, GtkWindow* window, WebKitWebView* view);

  const std::string& label() const override { return label_; }
  std::optional<std::string> current_url() const override;

  // UI thread only below. After `forget`, the window is gone and these do nothing.
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  // Asks to close the window as its close button does (the close request can be prevented).
  void request_close();
  // Closes the window without asking.
  void destroy();
  void forget();

  // Event subscriptions of the page; an event is delivered only while the page listens.
  int listen(const std::string& event);
  void unlisten(const std::string& event, int id);
  void deliver(const std::string& event, const std::string& payload_json);

 private:
  const std::string label_;
  GtkWindow* window_;                               // UI thread only
  WebKitWebView* view_;                             // UI thread only
  int next_listener_ = 1;                           // UI thread only
  std::map<std::string, std::set<int>> listeners_;  // UI thread only
};

// True for an address of the program's own origin (any path).
bool is_own_page(std::string_view address);

}  // namespace tellora::platform
