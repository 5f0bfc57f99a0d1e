/*
 * Builds what a Google OAuth sign-in with PKCE needs before the browser opens: the loopback
 * redirect address, the random state and verifier, and the authorization URL. The caller must keep
 * the verifier, because the URL carries only its SHA-256 challenge and the later code exchange
 * needs the verifier itself.
 */
#include "blogger/google_authorization.h"

#include <sodium.h>

#include "base/sha256.h"
#include "base/uuid.h"
#include "blogger/blogger_messages.h"
#include "platform/url.h"
#include "platform/url_form.h"

namespace tellora {

std::string loopback_redirect_uri(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/oauth/callback";
}

std::string draw_authorization_state() { return random_uuid_hex(); }

// PKCE requires at least 43 characters; one UUID has 32 hexadecimal digits, two have 64.
std::string draw_code_verifier() { return random_uuid_hex() + random_uuid_hex(); }

std::string code_challenge(std::string_view verifier) {
  auto digest = sha256(verifier);
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The encoded length includes the closing NUL: 32 digest bytes need 43 characters plus one, and
  // the resize below drops that NUL.
  std::string text(sodium_base64_ENCODED_LEN(digest.size(), kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), digest.data(), digest.size(), kVariant);
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text;
}

Result<std::string> authorization_url(const GoogleClientSettings& settings,
                                      std::string_view redirect_uri, std::string_view state,
                                      std::string_view verifier) {
  auto endpoint = platform::parse_url(kGoogleAuthorizationUrl);
  if (!endpoint) return fail(kBloggerFailedMessage);
  // Offline access asks for a refresh token, and the consent prompt makes Google issue one again
  // to an account that has already agreed.
  endpoint->query = platform::serialize_form({
      {"client_id", settings.client_id},
      {"redirect_uri", std::string(redirect_uri)},
      {"response_type", "code"},
      {"scope", std::string(kBloggerScope)},
      {"access_type", "offline"},
      {"prompt", "consent"},
      {"state", std::string(state)},
      {"code_challenge", code_challenge(verifier)},
      {"code_challenge_method", "S256"},
  });
  return endpoint->href();
}

}  // namespace tellora
