/*
 * Implements the monotonic clock on steady_clock and Asio timers and hands it out as one shared
 * instance; deadlines are derived through the virtual now(), so another clock gets the same range
 * check.
 */
#include "services/ai_clock.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <limits>

namespace tellora {
namespace {

class SystemAiClock final : public AiClock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  platform::Task<void> sleep_until(TimePoint deadline) const override {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    co_await timer.async_wait(asio::use_awaitable);
  }
};

}  // namespace

std::optional<AiClock::TimePoint> AiClock::deadline_after(std::chrono::nanoseconds limit) const {
  auto start = now();
  // Comparing the limit with the room left before the largest time point, instead of adding first,
  // keeps the sum from overflowing.
  auto room = TimePoint::max() - start;
  if (limit > room) return std::nullopt;
  return start + std::chrono::duration_cast<TimePoint::duration>(limit);
}

std::shared_ptr<const AiClock> system_ai_clock() {
  static const auto clock = std::make_shared<const SystemAiClock>();
  return clock;
}

}  // namespace tellora
