// The platform's secret storage, addressed by (service name, entry name). Each pair is one
// stored secret; storing replaces an earlier secret of the same pair.
//
// The platform's own error texts never leave an implementation: a failure is reported only
// as a failure kind, and callers turn it into their own Turkish message. Calls block and
// are made from the blocking pool; implementations are safe to use from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tellora::platform {

enum class SecretStoreStatus { Stored, Failed };
enum class SecretLookupStatus { Found, Missing, Failed };
enum class SecretClearStatus { Removed, Missing, Failed };

struct SecretLookup {
  SecretLookupStatus status = SecretLookupStatus::Failed;
  std::string secret;  // the stored bytes when `status` is Found, else empty
};

class SecretBackend {
 public:
  virtual ~SecretBackend() = default;

  // Stores `secret` under the pair, replacing any earlier secret.
  virtual SecretStoreStatus store(std::string_view service, std::string_view entry,
                                  std::string_view secret) = 0;
  // Missing only when the platform confirms that no secret exists for the pair; a secret
  // that exists but cannot be read (a keyring left locked, say) is a failure.
  virtual SecretLookup lookup(std::string_view service, std::string_view entry) = 0;
  // Removes the pair's secret. Missing only when no secret existed; a secret that exists
  // but could not be removed is a failure.
  virtual SecretClearStatus clear(std::string_view service, std::string_view entry) = 0;
};

}  // namespace tellora::platform
