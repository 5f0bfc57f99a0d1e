// Keys typed into a web view wait in WebKit's queue until the page has taken each one before
// them, which on a loaded machine takes seconds. A step that must see the page with all of
// them (a close asks the page to store its text, then locks it) waits for them first.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

namespace tellora::platform {

class WebWindow;

// How long a wait for typed keys may last. A page still taking keys is waited for, a page that
// has taken none for `kQuiet` is not; `kLongest` bounds a page that keeps busy without ever
// reaching the end of the keys.
struct TypedKeysLimit {
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kQuiet{10};
  static constexpr std::chrono::seconds kLongest{60};

  Clock::time_point began;

  // Whether a wait that began at `began`, whose page last took keys at `progress` (any time
  // before `began` when it has not since), is over at `now`.
  bool over(Clock::time_point now, Clock::time_point progress) const {
    return now - began >= kLongest || now - std::max(began, progress) >= kQuiet;
  }
};

// Runs `then` on the UI thread once every key `window` received so far has reached its page:
// a key the page leaves alone follows them through the queue, and WebKit hands it back, also
// while a menu or dialog holds the keyboard. At once when the page is gone or hangs, and when
// `TypedKeysLimit` ends the wait.
// Dropped, not run, when the window is destroyed meanwhile. UI thread only.
void after_typed_keys(const WebWindow& window, std::function<void()> then);

}  // namespace tellora::platform
