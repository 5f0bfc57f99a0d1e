// A default browser that records the addresses it is handed instead of opening them, for
// command tests. Thread-safe: commands launch from the blocking pool.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/browser.h"

namespace tellora::test_support {

class RecordingBrowser final : public platform::BrowserLauncher {
 public:
  bool open(const std::string& address) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(address);
    return accept;
  }
  // The addresses handed over so far, refused launches included.
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  // Whether the desktop accepts the next launches.
  std::atomic<bool> accept = true;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

}  // namespace tellora::test_support
