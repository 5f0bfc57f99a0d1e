// Runs a task on a run time's worker pool and waits for its answer, for tests that drive
// asynchronous code from the test's own thread.
#pragma once

#include <future>
#include <utility>

#include "platform/runtime.h"

namespace tellora::test {

template <class T>
T run_task(platform::Runtime& runtime, platform::Task<T> task) {
  std::promise<T> result;
  auto future = result.get_future();
  runtime.spawn([](platform::Task<T> inner, std::promise<T> out) -> platform::Task<void> {
    out.set_value(co_await std::move(inner));
  }(std::move(task), std::move(result)));
  return future.get();
}

}  // namespace tellora::test
