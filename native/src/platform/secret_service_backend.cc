#include "platform/secret_service_backend.h"

#include <libsecret/secret.h>

#include <string>

namespace tellora::platform {
namespace {

constexpr const char* kServiceAttribute = "service";
constexpr const char* kEntryAttribute = "entry";

// The item type of every stored credential. Changing the name orphans stored secrets.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = [] {
    SecretSchema made{};
    made.name = "com.example.tellora.Credential";
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0] = {kServiceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    made.attributes[1] = {kEntryAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return &schema;
}

GHashTable* item_attributes(std::string_view service, std::string_view entry) {
  return secret_attributes_build(credential_schema(), kServiceAttribute,
                                 std::string(service).c_str(), kEntryAttribute,
                                 std::string(entry).c_str(), nullptr);
}

// The shared proxy of the session's Secret Service, or null when it cannot be reached.
// Talking to the service directly (not through libsecret's password functions) keeps every
// secret in the Secret Service: those functions may pick libsecret's local file store.
SecretService* connect_service() {
  g_autoptr(GError) error = nullptr;
  return secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
}

// libsecret answers "nothing found" both for a missing item and for a locked item whose
// unlock was refused, and its clear skips locked items silently. A search that includes
// locked items, made without prompting, tells whether the pair really has no item.
bool confirmed_absent(SecretService* service, GHashTable* attributes) {
  g_autoptr(GError) error = nullptr;
  g_autolist(SecretItem) items = secret_service_search_sync(
      service, credential_schema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
  return error == nullptr && items == nullptr;
}

}  // namespace

SecretStoreStatus SecretServiceBackend::store(std::string_view service, std::string_view entry,
                                              std::string_view secret) {
  g_autoptr(SecretService) proxy = connect_service();
  if (proxy == nullptr) return SecretStoreStatus::Failed;
  g_autoptr(GHashTable) attributes = item_attributes(service, entry);
  g_autoptr(SecretValue) value =
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  const std::string label = std::string(service) + " " + std::string(entry);
  g_autoptr(GError) error = nullptr;
  const gboolean stored =
      secret_service_store_sync(proxy, credential_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                label.c_str(), value, nullptr, &error);
  return stored && error == nullptr ? SecretStoreStatus::Stored : SecretStoreStatus::Failed;
}

SecretLookup SecretServiceBackend::lookup(std::string_view service, std::string_view entry) {
  g_autoptr(SecretService) proxy = connect_service();
  if (proxy == nullptr) return {SecretLookupStatus::Failed, {}};
  g_autoptr(GHashTable) attributes = item_attributes(service, entry);
  g_autoptr(GError) error = nullptr;
  g_autoptr(SecretValue) value =
      secret_service_lookup_sync(proxy, credential_schema(), attributes, nullptr, &error);
  if (error != nullptr) return {SecretLookupStatus::Failed, {}};
  if (value == nullptr) {
    return {confirmed_absent(proxy, attributes) ? SecretLookupStatus::Missing
                                                : SecretLookupStatus::Failed,
            {}};
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  return {SecretLookupStatus::Found, std::string(bytes, length)};
}

SecretClearStatus SecretServiceBackend::clear(std::string_view service, std::string_view entry) {
  g_autoptr(SecretService) proxy = connect_service();
  if (proxy == nullptr) return SecretClearStatus::Failed;
  g_autoptr(GHashTable) attributes = item_attributes(service, entry);
  g_autoptr(GError) error = nullptr;
  const gboolean removed =
      secret_service_clear_sync(proxy, credential_schema(), attributes, nullptr, &error);
  if (error != nullptr || !confirmed_absent(proxy, attributes)) return SecretClearStatus::Failed;
  return removed ? SecretClearStatus::Removed : SecretClearStatus::Missing;
}

}  // namespace tellora::platform
