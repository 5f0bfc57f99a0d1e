/*
 * Puts name checks in front of a platform secret backend, where a secret is found by service name
 * and entry name. create() checks the service name once and each operation checks its entry name,
 * so a malformed name fails before the backend is called. Lookups go through get_optional, which
 * keeps a missing entry apart from a failed read; get() is built on it and turns both into
 * failures. The same name rules serve the checks of references held in settings and account data.
 */
#include "settings/credential_store.h"

#include <algorithm>
#include <array>

#include "config/app_configuration.h"

namespace tellora {
namespace {

using platform::SecretClearStatus;
using platform::SecretLookupStatus;
using platform::SecretStoreStatus;

constexpr std::size_t kMaxServiceIdLength = 200;
constexpr std::size_t kEntryDigits = 32;
// The order matters: is_api_key_ref uses the first prefix and is_session_ref the second.
constexpr std::array<std::string_view, 2> kEntryPrefixes = {"cred-", "tellora-session-"};

// Plain character-class checks over short ASCII names; a regex engine would add nothing.
bool is_service_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The length must match exactly, so "cred-" needs 5 + 32 = 37 characters in all. Upper-case digits
// are refused, which leaves one spelling for each name.
bool has_lower_hex_suffix(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + kEntryDigits) return false;
  const std::string_view digits = name.substr(prefix.size());
  return std::all_of(digits.begin(), digits.end(), is_lower_hex);
}

// An entry name: one of the prefixes followed by exactly 32 lowercase hexadecimal digits.
bool is_entry_name(std::string_view entry) {
  return std::any_of(
      kEntryPrefixes.begin(), kEntryPrefixes.end(),
      [entry](std::string_view prefix) { return has_lower_hex_suffix(entry, prefix); });
}

}  // namespace

// The name may consist of the prefix alone, and 200 characters are still accepted.
Result<> check_keychain_service_id(std::string_view service_name) {
  const bool valid = service_name.size() >= config::kIdentifierPrefix.size() &&
                     service_name.size() <= kMaxServiceIdLength &&
                     service_name.starts_with(config::kIdentifierPrefix) &&
                     std::all_of(service_name.begin(), service_name.end(), is_service_id_char);
  if (!valid) return fail(kInvalidKeychainServiceIdMessage);
  return {};
}

Result<std::shared_ptr<CredentialStore>> CredentialStore::create(
    std::string service_name, std::shared_ptr<platform::SecretBackend> backend) {
  // The check comes before construction, so create() never returns a store with a service name
  // that breaks the rules.
  if (auto checked = check_keychain_service_id(service_name); !checked) return checked.failure();
  return std::shared_ptr<CredentialStore>(
      new CredentialStore(std::move(service_name), std::move(backend)));
}

CredentialStore::CredentialStore(std::string service_name,
                                 std::shared_ptr<platform::SecretBackend> backend)
    : service_name_(std::move(service_name)), backend_(std::move(backend)) {}

// A malformed entry name and a backend that did not store the secret give the same message, so a
// caller cannot tell them apart.
Result<> CredentialStore::set(std::string_view entry, std::string_view secret) const {
  if (!is_entry_name(entry) ||
      backend_->store(service_name_, entry, secret) != SecretStoreStatus::Stored) {
    return fail(kKeychainUnavailableMessage);
  }
  return {};
}

// For callers that need the secret to exist. A missing entry gives the same message as a failed
// read; use get_optional where absence is a normal answer.
Result<std::string> CredentialStore::get(std::string_view entry) const {
  auto found = get_optional(entry);
  if (!found) return found.failure();
  std::optional<std::string> secret = std::move(found).value();
  if (!secret) return fail(kKeyUnreadableMessage);
  return std::move(*secret);
}

Result<std::optional<std::string>> CredentialStore::get_optional(std::string_view entry) const {
  if (!is_entry_name(entry)) return fail(kKeychainUnavailableMessage);
  auto read = backend_->lookup(service_name_, entry);
  switch (read.status) {
    case SecretLookupStatus::Found:
      return std::optional<std::string>(std::move(read.secret));
    case SecretLookupStatus::Missing:
      return std::optional<std::string>();
    // Leaves the switch for the shared failure below, so a failed read is not mistaken for a
    // missing entry.
    case SecretLookupStatus::Failed:
      break;
  }
  return fail(kKeyUnreadableMessage);
}

// Every backend status other than Failed counts as success.
Result<> CredentialStore::delete_entry(std::string_view entry) const {
  if (!is_entry_name(entry) || backend_->clear(service_name_, entry) == SecretClearStatus::Failed) {
    return fail(kKeychainUnavailableMessage);
  }
  return {};
}

bool is_api_key_ref(std::string_view text) { return has_lower_hex_suffix(text, kEntryPrefixes[0]); }

// parse_account relies on this to refuse an account file that names an API key entry as its
// session.
bool is_session_ref(std::string_view text) { return has_lower_hex_suffix(text, kEntryPrefixes[1]); }

}  // namespace tellora
