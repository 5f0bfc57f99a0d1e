// The Google OAuth client this build talks as: the client id and optional secret that the
// builder gave, and the rule that decides whether Blogger is configured at all. The values
// are secrets of the build: never put them into a message, a file or a log.
//
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tellora {

// The suffix Google gives the client ids of installed applications (27 bytes).
inline constexpr std::string_view kGoogleClientIdSuffix = ".apps.googleusercontent.com";

// The build settings as given; an empty secret is no secret.
struct GoogleClientBuild {
  std::string client_id;
  std::string client_secret;
};

// The settings in use: the trimmed client id and the secret, when one was given.
struct GoogleClientSettings {
  std::string client_id;
  std::optional<std::string> client_secret;
};

// 28 to 187 bytes: 1 to 160 ASCII letters, digits or "-", then kGoogleClientIdSuffix.
bool is_google_client_id(std::string_view client_id);

// The settings when the id, trimmed of Unicode white space, has the accepted form.
std::optional<GoogleClientSettings> google_client_settings(const GoogleClientBuild& build);

// A Google token or authorization code: 1 to 4,096 bytes, each 0x21 to 0x7E.
bool is_google_token(std::string_view text);

}  // namespace tellora
