// The credential store: every secret of the program (API keys, the session token, the
// Google refresh token) lives in the operating system's secret storage, never in a file.
// One `CredentialStore` per service name offers four operations by entry name and fixes
// which names are allowed, what counts as a missing entry and the Turkish message of every
// failure; the platform's own errors are never shown.
//
// A store has no mutable state and may be shared (std::shared_ptr) and used from any thread.
// Every operation blocks on the platform: call it from a step on the blocking pool.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/secret_backend.h"

namespace tellora {

inline constexpr std::string_view kInvalidKeychainServiceIdMessage =
    "Anahtarlık uygulama kimliği geçersiz.";
inline constexpr std::string_view kKeychainUnavailableMessage =
    "Güvenli işletim sistemi anahtarlığı kullanılamıyor. Bağlantı kaydedilmedi.";
inline constexpr std::string_view kKeyUnreadableMessage =
    "API anahtarı açılamadı. İşletim sistemi anahtarlığını kontrol et veya yeni bir anahtarla "
    "güncelle.";

// A service name: 27 to 200 characters of A-Z a-z 0-9 . _ -, beginning with the fixed
// prefix of the application identifier. Fails with kInvalidKeychainServiceIdMessage.
Result<> check_keychain_service_id(std::string_view service_name);

// The four operations by entry name, so that holders need not know the store's kind.
// Every operation checks the entry name's form before the platform is touched.
class CredentialOperations {
 public:
  virtual ~CredentialOperations() = default;

  // Stores `secret` under the entry, replacing any earlier one. Fails with
  // kKeychainUnavailableMessage.
  virtual Result<> set(std::string_view entry, std::string_view secret) const = 0;
  // The stored secret; a missing entry fails with kKeyUnreadableMessage, as does a failed
  // read. A name of neither form fails with kKeychainUnavailableMessage.
  virtual Result<std::string> get(std::string_view entry) const = 0;
  // The stored secret, or nothing for a missing entry; a failed read fails with
  // kKeyUnreadableMessage, a name of neither form with kKeychainUnavailableMessage.
  virtual Result<std::optional<std::string>> get_optional(std::string_view entry) const = 0;
  // Removes the entry; a missing entry counts as success. Fails with
  // kKeychainUnavailableMessage.
  virtual Result<> delete_entry(std::string_view entry) const = 0;
};

class CredentialStore final : public CredentialOperations {
 public:
  // Checks `service_name` with check_keychain_service_id and makes the store over
  // `backend` (shared by every store). Fails with that check's message.
  static Result<std::shared_ptr<CredentialStore>> create(
      std::string service_name, std::shared_ptr<platform::SecretBackend> backend);

  const std::string& service_name() const { return service_name_; }

  Result<> set(std::string_view entry, std::string_view secret) const override;
  Result<std::string> get(std::string_view entry) const override;
  Result<std::optional<std::string>> get_optional(std::string_view entry) const override;
  Result<> delete_entry(std::string_view entry) const override;

 private:
  CredentialStore(std::string service_name, std::shared_ptr<platform::SecretBackend> backend);

  const std::string service_name_;
  const std::shared_ptr<platform::SecretBackend> backend_;
};

// "cred-" or "tellora-session-" followed by 32 lower-case hexadecimal digits.
bool is_api_key_ref(std::string_view text);
bool is_session_ref(std::string_view text);

}  // namespace tellora
