// Google's OAuth 2.0 token endpoint: the authorization-code grant of a connect and the
// refresh grant that turns the stored refresh token into an access token at the start of
// every Blogger API operation. Access tokens are never stored: the caller uses the one it
// got for the calls of its operation and drops it. No token, code or answer byte ever goes
// into a message.
//
// Both run inside the calling command's task; the caller holds the Blogger permit.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"
#include "blogger/blogger.h"
#include "blogger/google_client.h"
#include "platform/http_client.h"
#include "platform/runtime.h"
#include "platform/url_form.h"

namespace tellora {

inline constexpr std::string_view kGoogleTokenUrl = "https://oauth2.googleapis.com/token";
inline constexpr std::size_t kTokenAnswerLimit = 16384;

// POSTs client_id, client_secret (only when there is one) and `grant` in order as a form to
// the token endpoint. The parsed answer of a 2xx status; kGoogleReconnectMessage when nothing
// or another status came back; kBloggerFailedMessage for a body over 16,384 bytes, a failed
// read or a body that is not one JSON value. `cancel` ends the transfer (the reconnect
// message then).
platform::Task<Result<nlohmann::json>> exchange_token(
    platform::HttpClient& client, const GoogleClientSettings& settings, platform::FormPairs grant,
    std::optional<platform::CancelSource> cancel = std::nullopt);

// The member `name` of a token answer when it is a token (is_google_token); else nothing.
std::optional<std::string> token_member(const nlohmann::json& answer, std::string_view name);

// A fresh access token for the operation that holds `client`: kBloggerNotConfiguredMessage
// in an unconfigured build, kGoogleReconnectMessage for a client id of another form, a
// refused grant or an answer without a usable "access_token", kGoogleConnectFirstMessage
// when no usable refresh token is stored (nothing is sent then), the store's message, or
// the exchange's message.
platform::Task<Result<std::string>> refresh_access_token(platform::Runtime& runtime,
                                                         const BloggerBackend& backend,
                                                         platform::HttpClient& client);

}  // namespace tellora
