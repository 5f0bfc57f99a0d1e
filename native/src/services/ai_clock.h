// The monotonic clock of the AI time limits (catalogue 90 s, generation budget, local runtime
// 300 s, probes and billing lookup 5 s): it tells the time and sleeps until an instant.
// Behind an interface so that tests advance it instead of waiting. Safe from any thread; a
// sleep ends early when the awaiting operation is cancelled.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/runtime.h"

namespace tellora {

class AiClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~AiClock() = default;
  virtual TimePoint now() const = 0;
  // Finishes at `deadline` (at once when it has passed).
  virtual platform::Task<void> sleep_until(TimePoint deadline) const = 0;

  // now + limit, or nothing when that instant cannot be represented.
  std::optional<TimePoint> deadline_after(std::chrono::nanoseconds limit) const;
};

// steady_clock and Asio timers.
std::shared_ptr<const AiClock> system_ai_clock();

}  // namespace tellora
