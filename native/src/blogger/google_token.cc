/*
 * Trades a grant for tokens with one form POST and picks single tokens out of the JSON answer. A
 * refresh goes through configuration, client settings, the stored refresh token, the exchange and
 * the "access_token" member in that order, and the first step that fails ends it. The exchange
 * judges only transport, status and JSON form, so what the answer holds is checked afterwards by
 * token_member.
 */
#include "blogger/google_token.h"

#include "blogger/blogger_messages.h"
#include "blogger/refresh_token.h"
#include "commands/bounded_json.h"

namespace tellora {

namespace {

constexpr std::size_t kTokenAnswerDepth = 127;

bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace

platform::Task<Result<nlohmann::json>> exchange_token(
    platform::HttpClient& client, const GoogleClientSettings& settings, platform::FormPairs grant,
    std::optional<platform::CancelSource> cancel) {
  platform::FormPairs pairs{{"client_id", settings.client_id}};
  if (settings.client_secret) pairs.emplace_back("client_secret", *settings.client_secret);
  for (auto& pair : grant) pairs.push_back(std::move(pair));

  platform::HttpRequest request;
  request.method = "POST";
  request.url = std::string(kGoogleTokenUrl);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = platform::serialize_form(pairs);
  request.body_limit = kTokenAnswerLimit;
  request.read_body = is_success;
  // Built before it is awaited: g++ 12 destroys temporaries of a co_await expression twice.
  auto sending = client.send(std::move(request), std::move(cancel));
  auto outcome = co_await std::move(sending);
  switch (outcome.kind) {
    case platform::HttpOutcomeKind::Answered:
      break;
    case platform::HttpOutcomeKind::TooLarge:
    case platform::HttpOutcomeKind::ReceiveFailed:
      co_return fail(kBloggerFailedMessage);
    case platform::HttpOutcomeKind::NoAnswer:
    case platform::HttpOutcomeKind::NotSent:
    case platform::HttpOutcomeKind::Cancelled:
      co_return fail(kGoogleReconnectMessage);
  }
  // Checked before parsing, so a 400 with a well-formed JSON error body ends in the reconnect
  // message and is not handed on as a token answer.
  if (!is_success(outcome.response.status)) co_return fail(kGoogleReconnectMessage);
  // A lone surrogate escape is kept as read: only the tokens taken are judged, and a token is
  // printable ASCII.
  auto parsed = parse_bounded_json(outcome.response.body, JsonLimits{.max_bytes = kTokenAnswerLimit,
                                                                     .max_depth = kTokenAnswerDepth,
                                                                     .max_values = kMaxJsonValues});
  if (!parsed) co_return fail(kBloggerFailedMessage);
  co_return std::move(parsed).value();
}

std::optional<std::string> token_member(const nlohmann::json& answer, std::string_view name) {
  // A 2xx body may be any JSON value, so an array such as [] can get this far; it gives nothing,
  // like a missing member.
  if (!answer.is_object()) return std::nullopt;
  auto found = answer.find(name);
  if (found == answer.end() || !found->is_string()) return std::nullopt;
  const auto& text = found->get_ref<const std::string&>();
  if (!is_google_token(text)) return std::nullopt;
  return text;
}

platform::Task<Result<std::string>> refresh_access_token(platform::Runtime& runtime,
                                                         const BloggerBackend& backend,
                                                         platform::HttpClient& client) {
  if (!backend.configured()) co_return fail(kBloggerNotConfiguredMessage);
  auto settings = backend.client_settings();
  if (!settings) co_return fail(kGoogleReconnectMessage);
  auto reading = read_refresh_token(runtime, backend);
  auto stored = co_await std::move(reading);
  if (!stored) co_return stored.failure();
  // The result has two layers: a failed store step has returned its own message above, while an
  // empty optional here means no entry, or one that is_google_token rejected.
  if (!stored.value()) co_return fail(kGoogleConnectFirstMessage);
  // The exchange holds client and settings by reference while it is suspended. The settings live
  // in this coroutine's frame, so they must stay there until the answer is in.
  auto exchanging = exchange_token(
      client, *settings,
      {{"grant_type", "refresh_token"}, {"refresh_token", std::move(*stored.value())}});
  auto answer = co_await std::move(exchanging);
  if (!answer) co_return answer.failure();
  auto access = token_member(answer.value(), "access_token");
  if (!access) co_return fail(kGoogleReconnectMessage);
  co_return std::move(*access);
}

}  // namespace tellora
