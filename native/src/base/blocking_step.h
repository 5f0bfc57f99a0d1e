// `run_blocking`: how a command hands one step that touches files, the credential store
// or the default browser to the run time's blocking pool and awaits it. A step that does
// not complete (it threw, or the pool dropped it) answers "Yerel dosya işlemi
// tamamlanamadı." instead of ending the command.
//
// Called from tasks on the worker pool; the step runs on a blocking-pool thread.
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>

#include "base/as_result.h"
#include "platform/runtime.h"

namespace tellora {

inline constexpr std::string_view kStepFailedMessage = "Yerel dosya işlemi tamamlanamadı.";

// Runs `step` on the blocking pool; its answer comes back as AsResult of it.
template <class F>
platform::Task<AsResult<std::invoke_result_t<F>>> run_blocking(platform::Runtime& runtime, F step) {
  using Answer = AsResult<std::invoke_result_t<F>>;
  try {
    // Built before it is awaited: g++ 12 destroys temporaries of a co_await expression twice.
    auto task = runtime.run_blocking(std::move(step));
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
      co_await std::move(task);
      co_return Answer();
    } else {
      co_return Answer(co_await std::move(task));
    }
  } catch (...) {
    co_return Answer(fail(kStepFailedMessage));
  }
}

}  // namespace tellora
