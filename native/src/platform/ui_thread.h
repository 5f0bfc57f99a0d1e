// The one way onto the GTK main loop. Every GTK and WebKit call happens on the UI thread;
// code on the worker or blocking pools hands such work over with `dispatch_to_ui` (fire and
// forget) or `call_on_ui` (waits for the answer).
//
// `call_on_ui` must never be called from a thread that the UI thread is waiting on.
#pragma once

#include <functional>
#include <future>
#include <type_traits>

namespace tellora::platform {

// Marks the calling thread as the UI thread; called once by the application at start.
void mark_ui_thread();
bool on_ui_thread();

// Queues `work` to run on the UI thread in a later iteration of the main loop.
void dispatch_to_ui(std::function<void()> work);

// Runs `work` on the UI thread and answers its result; runs it at once when already there.
// An exception thrown by `work` is rethrown to the caller.
template <class F>
auto call_on_ui(F&& work) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_ui_thread()) return work();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
  auto result = task->get_future();
  dispatch_to_ui([task] { (*task)(); });
  return result.get();
}

}  // namespace tellora::platform
