#include "platform/ui_thread.h"

#include <glib.h>

#include <atomic>
#include <memory>
#include <thread>

namespace tellora::platform {
namespace {

std::atomic<std::thread::id> ui_thread_id{};

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_ui_thread() { ui_thread_id = std::this_thread::get_id(); }

bool on_ui_thread() { return ui_thread_id.load() == std::this_thread::get_id(); }

void dispatch_to_ui(std::function<void()> work) {
  // GLib owns the heap copy and frees it after the one run.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(work)),
                  free_work);
}

}  // namespace tellora::platform
