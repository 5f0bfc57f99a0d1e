// The messages the Blogger commands share, exactly as the page shows them.
#pragma once

#include <string_view>

namespace tellora {

inline constexpr std::string_view kBloggerFailedMessage = "Blogger işlemi tamamlanamadı.";
inline constexpr std::string_view kBloggerBusyMessage = "Blogger’da başka bir işlem sürüyor.";
inline constexpr std::string_view kGoogleReconnectMessage =
    "Google hesabının bağlantısını kesip yeniden bağla.";
inline constexpr std::string_view kBloggerNotConfiguredMessage =
    "Blogger bağlantısı bu pakette yapılandırılmadı.";
inline constexpr std::string_view kGoogleConnectFirstMessage = "Önce Google hesabını bağla.";
inline constexpr std::string_view kGoogleConnectCancelledMessage =
    "Google bağlantısı iptal edildi veya süresi doldu.";

}  // namespace tellora
