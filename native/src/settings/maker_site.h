// The maker's site: one https origin for the account service, its connect and pricing pages
// and the gateway of the managed connection. A constant of the build, equal to the page's
// MAKER_SITE_ORIGIN; there is no run-time override (one would let tokens be redirected).
#pragma once

#include <string_view>

namespace tellora {

inline constexpr std::string_view kMakerSiteOrigin = "https://corvellan.example";
inline constexpr std::string_view kMakerSiteHost = "corvellan.example";

// The managed connection of a signed-in maker account; never stored in "settings.json".
inline constexpr std::string_view kManagedConnectionId = "tellora-account";
inline constexpr std::string_view kManagedConnectionName = "Corvellan hesabı";
inline constexpr std::string_view kManagedConnectionProvider = "gateway";
inline constexpr std::string_view kManagedConnectionBaseUrl = "https://corvellan.example/v1";

// The help service: POST a question, JSON answer.
inline constexpr std::string_view kHelpServiceAddress = "https://corvellan.example/v1/help/ask";

}  // namespace tellora
