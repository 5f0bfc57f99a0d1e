// The cancel signal that a window close fires to end the network work it does not wait for:
// work takes the current signal as it starts; the close fires it, and the abort of that close
// puts a fresh one in its place, so that work started afterwards runs again. Copies share one
// signal; safe from any thread.
#pragma once

#include <memory>
#include <mutex>

#include "platform/runtime.h"

namespace tellora {

class CloseSignal {
 public:
  platform::CancelSource current() const {
    std::lock_guard held(state_->lock);
    return state_->signal;
  }
  void fire() const {
    std::lock_guard held(state_->lock);
    state_->signal.cancel();
  }
  void renew() const {
    std::lock_guard held(state_->lock);
    if (state_->signal.cancelled()) state_->signal = platform::CancelSource();
  }

 private:
  struct State {
    std::mutex lock;
    platform::CancelSource signal;  // guarded by lock
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tellora
