// The rules every stored AI connection and the profile satisfy, the settings view that the
// settings and account commands answer, the profile and connection writes, and the lookup of
// a connection with its key for an AI request. The page checks the same field rules before
// it sends (shared vectors in tests/vectors/settings-fields.json); this side is the
// authority.
//
// Field rules are pure and safe anywhere; the store operations run with the settings store
// locked on the blocking pool.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "settings/settings_store.h"

namespace tellora {

inline constexpr std::string_view kProfileInvalidMessage = "Profil geçersiz.";
inline constexpr std::string_view kDraftInvalidMessage = "Bağlantı geçersiz.";
inline constexpr std::string_view kFieldInvalidMessage = "Ayar alanı geçersiz.";
inline constexpr std::string_view kFieldTooLongMessage = "Ayar alanı geçersiz veya çok uzun.";
inline constexpr std::string_view kConnectionIdInvalidMessage = "Bağlantı kimliği geçersiz.";
inline constexpr std::string_view kManagedConnectionMessage =
    "Bu bağlantı Corvellan oturumundan yönetilir.";
inline constexpr std::string_view kProviderInvalidMessage = "API sağlayıcısı geçersiz.";
inline constexpr std::string_view kApiUrlInvalidMessage =
    "API adresi HTTPS kullanmalı; yalnız yerel sunucularda HTTP kullanılabilir. Adreste "
    "kullanıcı bilgisi, sorgu veya parça bulunamaz.";
inline constexpr std::string_view kApiKeyNotTextMessage = "API anahtarı geçersiz.";
inline constexpr std::string_view kApiKeyInvalidMessage = "API anahtarı geçersiz veya çok uzun.";
inline constexpr std::string_view kReenterKeyMessage =
    "Sağlayıcı veya API adresini değiştirirken anahtarı yeniden gir. Kayıtlı anahtar başka bir "
    "adrese aktarılmaz.";
inline constexpr std::string_view kEditedConnectionMissingMessage =
    "Düzenlenecek bağlantı bulunamadı.";
inline constexpr std::string_view kTooManyConnectionsMessage =
    "En fazla 20 API bağlantısı eklenebilir.";
inline constexpr std::string_view kKeyRequiredMessage = "Bu bağlantı için API anahtarı gir.";
inline constexpr std::string_view kConnectionNotFoundMessage = "API bağlantısı bulunamadı.";
inline constexpr std::string_view kSessionExpiredMessage =
    "Corvellan oturumu sona erdi. Profil ve ayarlar’dan yeniden giriş yap.";
inline constexpr std::string_view kSessionTokenUnreadableMessage =
    "Corvellan oturumu işletim sistemi anahtarlığından okunamadı.";

// ECMAScript's white space and line terminators (String.prototype.trim), U+FEFF included
// and U+0085 not: the settings texts keep the trim the page gives them,
// so both sides store the same text. The AI rules use Unicode White_Space instead
// (ai/text_rules.h). Invalid UTF-8 is left untouched.
std::string_view trim_ecmascript(std::string_view text);
bool is_ecmascript_space(char32_t c);
// The code point that starts at byte `at` with its length in bytes; nothing for bytes that
// are not well-formed UTF-8 there.
std::optional<std::pair<char32_t, std::size_t>> code_point_at(std::string_view text,
                                                              std::size_t at);

// The display name (empty allowed) and connection names (empty refused).
Result<std::string> check_settings_text(const nlohmann::json& value, bool allow_empty);
// 1 to 80 characters of A-Z a-z 0-9 "-".
bool is_connection_id(std::string_view id);
bool is_provider_id(std::string_view provider);
// The normalized address (the standard serialization without trailing "/"), or
// kApiUrlInvalidMessage.
Result<std::string> check_api_url(std::string_view text);
// The trimmed key (may be empty), or kApiKeyInvalidMessage.
Result<std::string> check_api_key(std::string_view text);

// A connection with its key, for one AI request. The key never leaves the native side.
struct ResolvedConnection {
  std::string id;
  std::string name;
  std::string provider;
  std::string base_url;
  std::string key;
};

// The view of `settings`, then the account added.
SettingsView build_settings_view(const SettingsStore& store, const StoredSettings& settings);
void add_account_to_view(const SettingsStore& store, SettingsView& view);

Result<SettingsView> settings_view(SettingsStore& store);
Result<SettingsView> save_profile_value(SettingsStore& store, const nlohmann::json& profile);
Result<SettingsView> save_connection_draft(SettingsStore& store, const nlohmann::json& draft);
Result<SettingsView> remove_stored_connection(SettingsStore& store, std::string_view id);
Result<ResolvedConnection> resolve_stored_connection(SettingsStore& store, std::string_view id);

}  // namespace tellora
