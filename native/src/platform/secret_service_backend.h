// Secret storage in the desktop's Secret Service (gnome-keyring, KWallet and others) through
// libsecret. Each (service, entry) pair is one item of the default collection, found by two
// string attributes; its label names both so that a user can recognise it in a keyring
// manager. There is no fallback: when the Secret Service cannot be reached, every call
// fails, and no secret is ever written anywhere else or logged.
//
// All calls are synchronous D-Bus round trips that may wait for an unlock prompt; run them
// on the blocking pool, never on the UI thread. Safe to use from any thread.
#pragma once

#include "platform/secret_backend.h"

namespace tellora::platform {

class SecretServiceBackend final : public SecretBackend {
 public:
  SecretStoreStatus store(std::string_view service, std::string_view entry,
                          std::string_view secret) override;
  SecretLookup lookup(std::string_view service, std::string_view entry) override;
  SecretClearStatus clear(std::string_view service, std::string_view entry) override;
};

}  // namespace tellora::platform
