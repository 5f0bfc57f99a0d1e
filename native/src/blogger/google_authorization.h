// The consent-page address of one connection attempt: its random state and PKCE verifier
// (RFC 7636, method S256) and the nine query pairs Google's authorization endpoint reads.
//
// Pure functions apart from the random draws; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "blogger/google_client.h"

namespace tellora {

inline constexpr std::string_view kGoogleAuthorizationUrl =
    "https://accounts.google.com/o/oauth2/v2/auth";
inline constexpr std::string_view kBloggerScope = "https://www.googleapis.com/auth/blogger";

// "http://127.0.0.1:" + port + "/oauth/callback".
std::string loopback_redirect_uri(std::uint16_t port);

// 32 lower-case hexadecimal digits of one random version-4 UUID.
std::string draw_authorization_state();
// 64 lower-case hexadecimal digits of two random version-4 UUIDs.
std::string draw_code_verifier();

// The SHA-256 of the verifier in base64url without padding (43 characters).
std::string code_challenge(std::string_view verifier);

// The endpoint with client_id, redirect_uri, response_type, scope, access_type, prompt,
// state, code_challenge and code_challenge_method, in this order; the secret never goes in.
// kBloggerFailedMessage when the endpoint does not parse.
Result<std::string> authorization_url(const GoogleClientSettings& settings,
                                      std::string_view redirect_uri, std::string_view state,
                                      std::string_view verifier);

}  // namespace tellora
