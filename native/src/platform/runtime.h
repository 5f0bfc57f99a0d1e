// The asynchronous run time: a pool of worker threads for tasks (commands, the close
// protocol, network requests) and a separate blocking pool for steps that touch files, the
// credential store or the default browser. Tasks are Asio coroutines.
//
// Asio has no "dropping the future cancels the work": cancellation is explicit through
// `CancelSource`, and waiting for it is raced against the work with `race_cancel`.
// Everything here is safe to call from any thread; nothing here touches GTK.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace tellora::platform {

template <class T>
using Task = asio::awaitable<T>;

// Suspends the calling task for `duration` on its own executor.
Task<void> sleep_for(std::chrono::steady_clock::duration duration);

// A one-shot cancel signal that any number of tasks can wait for. Copies share the signal.
class CancelSource {
 public:
  CancelSource();
  // Fires the signal; later waits finish at once. Safe from any thread, any number of times.
  void cancel() const;
  bool cancelled() const;
  // Finishes when the signal fires.
  Task<void> wait() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class Runtime {
 public:
  Runtime(std::size_t workers, std::size_t blocking_threads);
  ~Runtime();  // Stops both pools and joins their threads.
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::thread_pool::executor_type workers() { return workers_.get_executor(); }
  asio::thread_pool::executor_type blocking() { return blocking_.get_executor(); }

  // Starts `task` on the worker pool and does not wait for it. An exception that escapes
  // the task ends it; it is reported on standard error and never crosses threads.
  void spawn(Task<void> task);

  // Runs `step` on the blocking pool and resumes the caller with its result; an exception
  // thrown by the step is rethrown to the caller.
  template <class F>
  Task<std::invoke_result_t<F>> run_blocking(F step);

  // Fires `stopping()`, then stops both pools.
  void stop();
  // Fires when the run time stops: transfers that carry it end instead of holding the exit.
  const CancelSource& stopping() const { return stopping_; }

 private:
  CancelSource stopping_;
  asio::thread_pool workers_;
  asio::thread_pool blocking_;
};

// Runs `task` on a strand of the caller's executor. Asio's awaitable operators (`||`) start
// each branch on the executor they are awaited on and cancel the others from the thread of
// the branch that finished first; on the worker pool a branch finishing at that moment frees
// what the cancellation still uses. Awaited in turn, the branches and their cancellation take
// turns. Every `||` of tasks goes through it.
template <class T>
Task<T> in_turn(Task<T> task);

// Runs `work` until it finishes or `cancel` fires, whichever comes first; answers nothing
// when cancelled (the work is then abandoned at its next suspension point).
template <class T>
Task<std::optional<T>> race_cancel(Task<T> work, const CancelSource& cancel);

// Runs `work` for at most `limit`; answers nothing when the time ran out.
template <class T>
Task<std::optional<T>> with_timeout(Task<T> work, std::chrono::steady_clock::duration limit);

}  // namespace tellora::platform

#include "platform/runtime_inl.h"
