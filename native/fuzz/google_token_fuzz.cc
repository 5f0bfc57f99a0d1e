// Fuzzes Google's token answers as the Blogger operations and the connect read them: the
// refresh grant or the authorization-code grant sent through a scripted client, then the
// access or refresh token taken from the answer. The choice byte picks the grant and whether
// the build has a client secret. Besides crashes and undefined behaviour it checks that one
// request went out, that a failure is one of the two fixed texts, and that a token taken has
// the form the bearer header and the credential store rely on.
#include <cstddef>
#include <cstdint>

#include "blogger/blogger_messages.h"
#include "blogger/google_client.h"
#include "blogger/google_token.h"
#include "reply_script.h"

namespace {

using tellora::fuzz::check;

constexpr std::string_view kClientId = "123456789012-abcdefghijklmnop.apps.googleusercontent.com";

tellora::platform::FormPairs grant(bool connect) {
  if (!connect) return {{"grant_type", "refresh_token"}, {"refresh_token", "1//0gLm3Tq9sVx"}};
  return {{"grant_type", "authorization_code"},
          {"code", "4/0AeaYSHBq7"},
          {"code_verifier", std::string(64, 'a')},
          {"redirect_uri", "http://127.0.0.1:43117/oauth/callback"}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto script = tellora::fuzz::read_reply_script(data, size);
  const bool connect = script.choices[0] % 2 == 1;
  tellora::GoogleClientSettings settings{std::string(kClientId), std::nullopt};
  if (script.choices[0] / 2 % 2 == 1) settings.client_secret = "GOCSPX-fuzz";
  tellora::fuzz::ScriptedHttpClient client(std::move(script.replies));
  const auto answer =
      tellora::fuzz::run_task(tellora::exchange_token(client, settings, grant(connect)));
  check(client.requests().size() == 1);
  if (!answer) {
    check(answer.error() == tellora::kBloggerFailedMessage ||
          answer.error() == tellora::kGoogleReconnectMessage);
    return 0;
  }
  const auto token =
      tellora::token_member(answer.value(), connect ? "refresh_token" : "access_token");
  if (token) check(tellora::is_google_token(*token));
  return 0;
}
