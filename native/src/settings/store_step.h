// The one way the commands of the settings, account, AI and news code reach the settings
// store: a step on the blocking pool that locks the store's mutex, calls one store
// operation, optionally invalidates the AI work in flight (still holding the lock), releases
// the lock and only then the operation guard, so that a close waiting for the running
// settings operations sees the count fall only after the store is free.
//
// A poisoned store mutex, or a step that does not complete, answers the generic AI text.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "base/as_result.h"
#include "platform/runtime.h"
#include "services/ai_backend.h"
#include "settings/settings_store.h"

namespace tellora {

enum class AfterStep { Nothing, InvalidateAiWork };

// Runs `operation(SettingsStore&)` on the blocking pool as described above.
template <class F>
platform::Task<AsResult<std::invoke_result_t<F, SettingsStore&>>> run_store_step(
    AiBackend ai, platform::Runtime& runtime, F operation, AfterStep after,
    std::optional<GateGuard> guard = std::nullopt) {
  using Answer = AsResult<std::invoke_result_t<F, SettingsStore&>>;
  auto step = [ai = std::move(ai), operation = std::move(operation), after,
               guard = std::make_shared<std::optional<GateGuard>>(std::move(guard))]() -> Answer {
    Answer answer = fail(kAiUnavailableMessage);
    {
      auto store = ai.settings->lock();
      if (!store) return answer;
      answer = Answer(operation(**store));
      if (after == AfterStep::InvalidateAiWork) invalidate_ai_work(ai);
    }
    guard->reset();
    return answer;
  };
  try {
    // Built before it is awaited: g++ 12 destroys temporaries of a co_await expression twice.
    auto task = runtime.run_blocking(std::move(step));
    co_return co_await std::move(task);
  } catch (...) {
    co_return Answer(fail(kAiUnavailableMessage));
  }
}

}  // namespace tellora
