/*
 * Store, lookup and clear each take the mutex, pass through begin_call, and only then touch a map
 * keyed by the service and entry pair. The inspection methods take the same mutex but bypass
 * begin_call, so checking the state neither raises the count nor uses up a pending failure.
 */
#include "support/memory_secret_backend.h"

namespace tellora::test_support {

using platform::SecretClearStatus;
using platform::SecretLookup;
using platform::SecretLookupStatus;
using platform::SecretStoreStatus;

bool MemorySecretBackend::begin_call() {
  ++calls_;
  // Reading and disarming in one step makes the failure one-shot: the call after the failed one
  // works again.
  return std::exchange(fail_next_, false);
}

SecretStoreStatus MemorySecretBackend::store(std::string_view service, std::string_view entry,
                                             std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (begin_call()) return SecretStoreStatus::Failed;
  // Overwrites an earlier secret under the same pair, where emplace would keep the old one.
  secrets_[Key(service, entry)] = secret;
  return SecretStoreStatus::Stored;
}

SecretLookup MemorySecretBackend::lookup(std::string_view service, std::string_view entry) {
  std::lock_guard lock(mutex_);
  if (begin_call()) return {SecretLookupStatus::Failed, {}};
  auto found = secrets_.find(Key(service, entry));
  if (found == secrets_.end()) return {SecretLookupStatus::Missing, {}};
  return {SecretLookupStatus::Found, found->second};
}

SecretClearStatus MemorySecretBackend::clear(std::string_view service, std::string_view entry) {
  std::lock_guard lock(mutex_);
  if (begin_call()) return SecretClearStatus::Failed;
  // Keys are unique, so erase gives 1 or 0: clearing a pair twice answers Removed, then Missing.
  return secrets_.erase(Key(service, entry)) > 0 ? SecretClearStatus::Removed
                                                 : SecretClearStatus::Missing;
}

void MemorySecretBackend::fail_next_call() {
  std::lock_guard lock(mutex_);
  // A flag, not a counter: arming it twice before a call still fails just one.
  fail_next_ = true;
}

std::size_t MemorySecretBackend::call_count() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::optional<std::string> MemorySecretBackend::stored(std::string_view service,
                                                       std::string_view entry) const {
  std::lock_guard lock(mutex_);
  auto found = secrets_.find(Key(service, entry));
  if (found == secrets_.end()) return std::nullopt;
  return found->second;
}

}  // namespace tellora::test_support
