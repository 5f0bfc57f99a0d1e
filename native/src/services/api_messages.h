// The texts of an outgoing API operation that could not start or reach its service, shared
// by the operation registry and the AI requests.
#pragma once

#include <string_view>

namespace tellora {

// No connection to the API: the address or the network.
inline constexpr std::string_view kApiConnectionMessage =
    "API bağlantısı kurulamadı. Adresi ve internet bağlantısını kontrol edin.";
// The program's HTTP client for the API could not be built.
inline constexpr std::string_view kAiClientUnavailableMessage =
    "Güvenli API bağlantısı hazırlanamadı.";

}  // namespace tellora
