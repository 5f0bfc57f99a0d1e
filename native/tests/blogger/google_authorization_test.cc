/*
 * Pins down the parts of a Google sign-in request: the random state, the code verifier, the
 * challenge derived from it, and the address that carries state and challenge to the consent page.
 * The verifier itself stays out of that address; only its challenge is sent. The address is
 * compared as a whole string, so a change in pair order or escaping fails here.
 */
#include "blogger/google_authorization.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/url.h"
#include "platform/url_form.h"

namespace tellora {
namespace {

TEST(GoogleAuthorizationTest, ChallengeOfTheRfcExample) {
  // RFC 7636, appendix B.
  EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(GoogleAuthorizationTest, StateAndVerifierAreFreshUuidDigits) {
  // Matches a version 4 UUID without hyphens: 12 + 1 + 3 + 1 + 15 = 32 digits, with the version
  // digit 4 at index 12 and the variant digit at index 16.
  const std::regex uuid_hex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  auto state = draw_authorization_state();
  auto verifier = draw_code_verifier();
  EXPECT_TRUE(std::regex_match(state, uuid_hex)) << state;
  // Must stop the test on failure, since substr(32) throws on a shorter string. The verifier is
  // two such UUIDs end to end.
  ASSERT_EQ(verifier.size(), 64u);
  EXPECT_TRUE(std::regex_match(verifier.substr(0, 32), uuid_hex)) << verifier;
  EXPECT_TRUE(std::regex_match(verifier.substr(32), uuid_hex)) << verifier;
  EXPECT_NE(state, draw_authorization_state());
  EXPECT_NE(verifier, draw_code_verifier());
  auto challenge = code_challenge(verifier);
  // A SHA-256 digest has 32 bytes, which base64url writes in 43 characters without padding.
  EXPECT_TRUE(std::regex_match(challenge, std::regex("[A-Za-z0-9_-]{43}"))) << challenge;
}

TEST(GoogleAuthorizationTest, NinePairsInOrderWithoutTheSecret) {
  const std::string state(32, 'a');
  const std::string verifier(64, 'b');
  auto url = authorization_url({"1-a.apps.googleusercontent.com", "top-secret"},
                               loopback_redirect_uri(8080), state, verifier);
  ASSERT_TRUE(url);
  EXPECT_EQ(url.value(),
            "https://accounts.google.com/o/oauth2/v2/auth?client_id=1-a.apps.googleusercontent.com"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A8080%2Foauth%2Fcallback&response_type=code"
            "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fblogger&access_type=offline"
            "&prompt=consent&state=" +
                state + "&code_challenge=" + code_challenge(verifier) +
                "&code_challenge_method=S256");
  EXPECT_EQ(url.value().find("top-secret"), std::string::npos);
  auto parsed = platform::parse_url(url.value());
  ASSERT_TRUE(parsed);
  // Parsing and writing the address again changes nothing, so it is already in normalized form.
  EXPECT_EQ(parsed->href(), url.value());
}

}  // namespace
}  // namespace tellora
