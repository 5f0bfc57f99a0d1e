// An in-memory stand-in for the platform's secret storage, for unit tests only. It counts
// every call (so a test can prove that a refused name never reached the platform) and can
// be told to fail the next call. Thread-safe.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/secret_backend.h"

namespace tellora::test_support {

class MemorySecretBackend final : public platform::SecretBackend {
 public:
  platform::SecretStoreStatus store(std::string_view service, std::string_view entry,
                                    std::string_view secret) override;
  platform::SecretLookup lookup(std::string_view service, std::string_view entry) override;
  platform::SecretClearStatus clear(std::string_view service, std::string_view entry) override;

  // The next call, whichever it is, fails without touching the stored secrets.
  void fail_next_call();
  // Calls made so far, failed ones included.
  std::size_t call_count() const;
  // What is stored under the pair, for tests that check what reached the platform.
  std::optional<std::string> stored(std::string_view service, std::string_view entry) const;

 private:
  using Key = std::pair<std::string, std::string>;

  // Counts the call; answers true when it must fail. Caller holds mutex_.
  bool begin_call();

  mutable std::mutex mutex_;
  std::map<Key, std::string> secrets_;  // guarded by mutex_
  std::size_t calls_ = 0;               // guarded by mutex_
  bool fail_next_ = false;              // guarded by mutex_
};

}  // namespace tellora::test_support
