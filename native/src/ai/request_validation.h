// The native checks of a generation request and of the connection it names, the one
// builder of provider addresses, and the gateway's idempotency key. The page checks the
// same request before sending it; these checks are the authority and answer their own,
// more specific texts.
//
// Pure functions; safe from any thread (`cached_regex` locks its own map).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/url.h"
#include "settings/connection_rules.h"
#include "settings/maker_site.h"

namespace tellora {

inline constexpr std::string_view kConnectionUnusableMessage =
    "Bağlantı veya API anahtarı geçerli değil. Profil ayarlarını kontrol edin.";
inline constexpr std::string_view kApiAddressInvalidMessage = "API adresi geçerli değil.";
inline constexpr std::string_view kApiAddressNotHttpsMessage =
    "API adresi HTTPS olmalı; yerel bağlantılar için HTTP kullanılabilir.";
inline constexpr std::string_view kRequestInvalidMessage = "AI isteği geçerli değil.";
inline constexpr std::string_view kRequestTextInvalidMessage = "AI metni geçerli değil.";
inline constexpr std::string_view kRequestInstructionInvalidMessage = "AI talimatı geçerli değil.";
inline constexpr std::string_view kRequestTextLimitsMessage =
    "AI için bir metin seçin; metin en fazla 40.000, talimat en fazla 4.000 karakter olabilir.";
inline constexpr std::string_view kLanguageInvalidMessage = "Metin veya çeviri dili geçerli değil.";
inline constexpr std::string_view kSupportFieldMessage =
    "Destek türü veya kaynak alanı geçerli değil.";
inline constexpr std::string_view kSupportSourceMessage = "Destek kaynağı geçerli değil.";
inline constexpr std::string_view kSupportLimitsMessage =
    "Destek türü, kaynak veya toplam metin sınırı geçerli değil.";
inline constexpr std::string_view kSupportExcerptMessage =
    "Bu destek türü için en az 40 harf veya rakam içeren kaynak bölümü ekle. Yalnızca bağlantı "
    "yeterli değil; bağlantılar açılmaz.";
inline constexpr std::string_view kSourceOnlyForSupportMessage =
    "Kaynak yalnızca Destekle işleminde kullanılabilir.";
inline constexpr std::string_view kDirectModeOnlyMessage =
    "Bu bağlantıda yalnızca doğrudan model seçimi kullanılabilir.";
inline constexpr std::string_view kRouterPicksModelMessage =
    "Router modelini Gateway otomatik seçer.";
inline constexpr std::string_view kChooseModelMessage = "Katalogdan bir model seçin.";
inline constexpr std::string_view kGatewayModesMessage =
    "Bu Gateway bağlantısı Router ve Connector modlarını destekler.";

inline constexpr std::size_t kMaxRequestTextUnits = 40'000;
inline constexpr std::size_t kMaxInstructionUnits = 4'000;
inline constexpr std::size_t kMaxSourceUnits = 16'000;
inline constexpr std::size_t kMaxSupportTotalUnits = 56'000;

// Whether the text is one of the thirteen language codes.
bool is_language_code(std::string_view code);

// The id, provider and key of a resolved connection, then its base address.
Result<> check_resolved_connection(const ResolvedConnection& connection);

// The request's fields in a fixed order against the connection; the first failing rule's
// text. Keys other than those of a generation request are ignored.
Result<> validate_generation_request(const nlohmann::json& request,
                                     const ResolvedConnection& connection);

// The connection's base address with "/v1" (unless its path already ends so), "/" and
// `relative_path`; https only, http on "localhost", "127.0.0.1" and "[::1]".
Result<platform::Url> join_api_url(const ResolvedConnection& connection,
                                   std::string_view relative_path);

// The request id in lower case when it is a UUID, else a version-8 UUID made from the
// SHA-256 digest of ["tellora-gateway", connection id, request id].
std::string gateway_idempotency_key(std::string_view connection_id, std::string_view request_id);

// Whether the text is a UUID in 8-4-4-4-12 hexadecimal form, any letter case.
bool is_uuid_text(std::string_view text);

// At least 40 letters or digits outside web addresses, judged as the page judges it.
bool has_support_source_excerpt(std::string_view source);

}  // namespace tellora
