// The clocks of the account session: UTC seconds for expiry, a monotonic instant for poll
// timing. Behind an interface so that tests can set the time; the system clock is safe from
// any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace tellora::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current UTC time in whole Unix seconds (the fraction dropped).
  virtual std::int64_t utc_seconds() const = 0;
  virtual std::chrono::steady_clock::time_point monotonic() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t utc_seconds() const override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  std::chrono::steady_clock::time_point monotonic() const override {
    return std::chrono::steady_clock::now();
  }
};

inline std::shared_ptr<const Clock> system_clock() {
  static const auto clock = std::make_shared<const SystemClock>();
  return clock;
}

}  // namespace tellora::platform
