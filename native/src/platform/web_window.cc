#include "platform/web_window.h"

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "platform/application.h"
#include "platform/ui_thread.h"

namespace tellora::platform {

bool is_own_page(std::string_view address) {
  return address == kPageOrigin || (address.substr(0, kPageOrigin.size()) == kPageOrigin &&
                                    address.substr(kPageOrigin.size(), 1) == "/");
}

WebWindow::WebWindow(std::string label, GtkWindow* window, WebKitWebView* view)
    : label_(std::move(label)), window_(window), view_(view) {}

std::optional<std::string> WebWindow::current_url() const {
  return call_on_ui([this]() -> std::optional<std::string> {
    if (!view_) return std::nullopt;
    const gchar* uri = webkit_web_view_get_uri(view_);
    if (!uri) return std::nullopt;
    return std::string(uri);
  });
}

void WebWindow::request_close() {
  if (window_) gtk_window_close(window_);
}

void WebWindow::destroy() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void WebWindow::forget() {
  window_ = nullptr;
  view_ = nullptr;
  listeners_.clear();
}

int WebWindow::listen(const std::string& event) {
  int id = next_listener_++;
  listeners_[event].insert(id);
  return id;
}

void WebWindow::unlisten(const std::string& event, int id) {
  auto found = listeners_.find(event);
  if (found == listeners_.end()) return;
  found->second.erase(id);
  if (found->second.empty()) listeners_.erase(found);
}

void WebWindow::deliver(const std::string& event, const std::string& payload_json) {
  if (!view_ || !listeners_.contains(event)) return;
  // The relay of the isolated world hands it to the page; the arguments travel as values,
  // never pasted into script text.
  std::string text =
      "{\"event\":" + nlohmann::json(event).dump() + ",\"payload\":" + payload_json + "}";
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "text", "s", text.c_str());
  webkit_web_view_call_async_javascript_function(view_, "telloraDeliver(text);", -1,
                                                 g_variant_dict_end(&arguments), "tellora-bridge",
                                                 nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tellora::platform
