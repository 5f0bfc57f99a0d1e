/*
 * Makes the HTTP exchanges of the account sign-in and turns their answers into checked values. An
 * exchange sends one POST, judges the transport outcome first and the status second, and parses a
 * body only for a status it accepts. Reading has two stages: the read_ functions accept a JSON
 * shape, then the check_ functions apply ranges and alphabets. exchange_start runs both stages
 * itself; after exchange_token and exchange_login the caller still has to run
 * check_approved_session. No state is kept here between calls: the poll timing lives in the
 * PendingSignIn that the caller owns.
 */
#include "account/account_client.h"

#include <algorithm>
#include <charconv>

#include "commands/file_access.h"
#include "commands/json_fields.h"
#include "commands/text_measures.h"
#include "settings/account_file.h"
#include "settings/connection_rules.h"
#include "settings/maker_site.h"
#include "settings/settings_store.h"
#include "settings/strict_json.h"

// GCC 12 at -O2 takes the coroutine frames' own sized delete of asio's awaitables for a
// mismatch with their own new (a known false positive of its coroutine lowering).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace tellora {
namespace {

using platform::HttpOutcome;
using platform::HttpOutcomeKind;
using platform::Task;

// Upper-case consonants and the digits 2 to 9. Vowels, 0, 1 and lower case are refused, so
// "BCDF-2345" passes and "ABCD-2345" does not.
constexpr std::string_view kCodeCharacters = "BCDFGHJKLMNPQRSTVWXYZ23456789";
constexpr std::uint64_t kMaxSessionSeconds = 2'592'000;  // 30 days
constexpr auto kBackoffStep = std::chrono::seconds(5);
constexpr auto kMaxBackoff = std::chrono::seconds(60);
// Higher than kMaxBackoff, so a hint from the service can stretch one wait past the 60 seconds
// that back-off alone reaches.
constexpr std::uint64_t kMaxHintSeconds = 120;

// The URL-safe base64 alphabet without its padding sign.
bool device_code_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// A field given once among keys that may include others; the array form gives the fields in
// order.
const nlohmann::json* field(const nlohmann::json& record, std::string_view key, std::size_t index) {
  // In the array form the key is ignored and an index past the end counts as a missing field. The
  // pointer leads into the record and is valid only as long as the record is.
  if (record.is_array()) return index < record.size() ? &record[index] : nullptr;
  auto found = record.find(key);
  return found == record.end() ? nullptr : &*found;
}

// Only a non-negative whole number counts: 600 is taken, while 600.0, -5 and "600" give none.
std::optional<std::uint64_t> unsigned_of(const nlohmann::json* value) {
  if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
  return value->get<std::uint64_t>();
}

platform::HttpRequest auth_request(std::string_view action, std::optional<std::string> body,
                                   std::function<bool(long)> read_body) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = auth_endpoint(action);
  // Must come before the move of the body below. A request without a body, as "revoke" makes, gets
  // no content type.
  if (body) request.headers.push_back({"content-type", "application/json"});
  request.body = std::move(body);
  request.body_limit = kMaxAccountAnswerBytes;
  request.read_body = std::move(read_body);
  return request;
}

bool is_2xx(long status) { return status >= 200 && status <= 299; }

// The client is taken by reference, so the caller must keep its pointer alive until the task ends.
// The exchanges do this by holding the pointer in their own coroutine frames.
Task<HttpOutcome> send(const std::shared_ptr<platform::HttpClient>& client,
                       platform::HttpRequest request,
                       std::optional<platform::CancelSource> cancel = {}) {
  auto task = client->send(std::move(request), std::move(cancel));
  co_return co_await std::move(task);
}

}  // namespace

std::string auth_endpoint(std::string_view action) {
  return std::string(kMakerSiteOrigin) + "/api/auth/tellora/" + std::string(action);
}

// Takes an object, whose other keys are ignored, or an array of exactly four values in the order
// of the indexes below, such as ["...", "BCDF-2345", 600, 5]. The ranges are left to
// check_started.
std::optional<Started> read_started(std::string_view bytes) {
  auto value = parse_strict_json(bytes);
  if (!value || !(value->is_object() || (value->is_array() && value->size() == 4))) {
    return std::nullopt;
  }
  auto device = text_of(field(*value, "device_code", 0));
  auto user = text_of(field(*value, "user_code", 1));
  auto expires = unsigned_of(field(*value, "expires_in", 2));
  auto interval = unsigned_of(field(*value, "interval", 3));
  if (device == nullptr || user == nullptr || !expires || !interval) return std::nullopt;
  return Started{*device, *user, *expires, *interval};
}

// Looks at the characters only, so two empty halves would pass. check_started fixes the lengths
// before it calls this.
bool is_sign_in_code(std::string_view first, std::string_view second) {
  auto allowed = [](char c) { return kCodeCharacters.find(c) != std::string_view::npos; };
  return std::all_of(first.begin(), first.end(), allowed) &&
         std::all_of(second.begin(), second.end(), allowed);
}

Result<std::pair<SignInPrompt, PendingSignIn>> check_started(
    const Started& started, std::chrono::steady_clock::time_point now) {
  const auto& code = started.user_code;
  // The length test has to stay first: substr throws when its start lies past the end of the text.
  // The first hyphen must be at index 4, and a second one fails the alphabet test of the halves.
  bool code_ok =
      code.size() == 9 && code.find('-') == 4 &&
      is_sign_in_code(std::string_view(code).substr(0, 4), std::string_view(code).substr(5, 4));
  bool device_ok =
      started.device_code.size() == 43 &&
      std::all_of(started.device_code.begin(), started.device_code.end(), device_code_char);
  // These bounds also keep the conversions to chrono seconds below from overflowing, and they
  // guarantee that the interval is never longer than the lifetime.
  bool times_ok = started.expires_in >= 30 && started.expires_in <= 600 && started.interval >= 5 &&
                  started.interval <= 30;
  if (!code_ok || !device_ok || !times_ok) return fail(kInvalidSessionAnswerMessage);
  SignInPrompt prompt{code, started.interval, started.expires_in};
  PendingSignIn pending;
  pending.device_code = started.device_code;
  // Both times are on the steady clock, so a change of the system time does not move them. With a
  // lifetime of 600 and an interval of 5, the first poll is due at now + 5 s and the sign-in ends
  // at now + 600 s.
  pending.deadline = now + std::chrono::seconds(started.expires_in);
  pending.interval = std::chrono::seconds(started.interval);
  pending.next_poll = now + pending.interval;
  return std::pair{std::move(prompt), std::move(pending)};
}

// Three results: "pending" gives a response with approved false, "approved" gives a full one, and
// another status or a missing field gives none. The array form is refused here, so the index
// passed to field has no effect.
std::optional<TokenResponse> read_token_response(std::string_view bytes) {
  auto value = parse_strict_json(bytes);
  if (!value || !value->is_object()) return std::nullopt;
  auto status = text_of(field(*value, "status", 0));
  if (status == nullptr) return std::nullopt;
  if (*status == "pending") return TokenResponse{};
  if (*status != "approved") return std::nullopt;
  auto token = text_of(field(*value, "access_token", 0));
  auto email = text_of(field(*value, "email", 0));
  auto expires = unsigned_of(field(*value, "expires_in", 0));
  if (token == nullptr || email == nullptr || !expires) return std::nullopt;
  return TokenResponse{true, *token, *email, *expires};
}

Result<ApprovedSession> check_approved_session(const TokenResponse& response,
                                               std::int64_t now_utc_seconds) {
  // A pending response is refused here too. The upper bound makes the signed cast below lossless.
  // The expiry is a UTC time: 3,600 seconds granted at 1,000,000 end at 1,003,600.
  if (!response.approved || !is_session_token(response.access_token) || response.expires_in < 1 ||
      response.expires_in > kMaxSessionSeconds) {
    return fail(kInvalidSessionAnswerMessage);
  }
  return ApprovedSession{response.access_token, response.email,
                         now_utc_seconds + static_cast<std::int64_t>(response.expires_in)};
}

Result<PasswordCredentials> check_password_credentials(const nlohmann::json& value) {
  const nlohmann::json* email = nullptr;
  const nlohmann::json* password = nullptr;
  // Exactly two members that include both names leave no room for a third key. If neither form
  // matches, both pointers stay null.
  if (value.is_array() && value.size() == 2) {
    email = &value[0];
    password = &value[1];
  } else if (value.is_object() && value.size() == 2 && value.contains("email") &&
             value.contains("password")) {
    // Reading a missing key through a const json object is undefined behaviour, so the contains
    // tests above must come first.
    email = &value["email"];
    password = &value["password"];
  }
  auto email_text = text_of(email);
  auto password_text = text_of(password);
  // The channel keeps lone surrogates (as WTF-8); such a text is neither sent nor stored.
  if (email_text == nullptr || password_text == nullptr || !is_valid_utf8(*email_text) ||
      !is_valid_utf8(*password_text)) {
    return fail(kPasswordCredentialsMessage);
  }
  std::string trimmed(trim_unicode_whitespace(*email_text));
  // The limits count bytes after trimming: spaces around an address do not use up its 254, and a
  // letter that takes two bytes in UTF-8 counts twice, so 512 such letters just fit as a password.
  if (trimmed.size() > 254 || !is_valid_email(trimmed) || password_text->empty() ||
      password_text->size() > 1'024) {
    return fail(kPasswordCredentialsMessage);
  }
  return PasswordCredentials{std::move(trimmed), *password_text};
}

// The device code is not part of the prompt, so it cannot reach the window through this value.
nlohmann::json write_sign_in_prompt(const SignInPrompt& prompt) {
  return {{"code", prompt.code},
          {"intervalSeconds", prompt.interval_seconds},
          {"expiresIn", prompt.expires_in}};
}

std::string write_password_credentials(const PasswordCredentials& credentials) {
  nlohmann::ordered_json body;
  body["email"] = credentials.email;
  body["password"] = credentials.password;
  // dump throws on text that is not valid UTF-8, so the credentials must have passed
  // check_password_credentials.
  return body.dump();
}

std::optional<std::uint64_t> retry_after_hint(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view text = *value;
  // Removed by hand because from_chars takes no plus sign. Only one is removed: "+30" gives 30,
  // while "+" and "++30" give none.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t seconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // A number too large for 64 bits is still a plain decimal number, so it becomes the longest hint
  // instead of none. A smaller one is returned uncapped, 500 as 500, and next_poll_backoff limits
  // it.
  if (error == std::errc::result_out_of_range) return kMaxHintSeconds;
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return seconds;
}

// From an interval of 5 s: no hint gives 10, a hint of 8 is shorter than that and also leaves 10,
// a hint of 90 gives 90 and one of 500 gives 120. The result is stored, so later polls keep the
// longer interval. After 120, a back-off without a hint comes down to 60, because the cap applies
// to the sum of 125.
void next_poll_backoff(PendingSignIn& pending, std::optional<std::uint64_t> hint,
                       std::chrono::steady_clock::time_point now) {
  pending.interval = std::min(pending.interval + kBackoffStep, std::chrono::seconds(kMaxBackoff));
  if (hint) {
    auto hinted = std::chrono::seconds(std::min(*hint, kMaxHintSeconds));
    if (hinted >= pending.interval) pending.interval = hinted;
  }
  pending.next_poll = now + pending.interval;
}

Task<Result<std::pair<SignInPrompt, PendingSignIn>>> exchange_start(
    std::shared_ptr<platform::HttpClient> client, const platform::Clock& clock) {
  if (!client) co_return fail(kMakerUnreachableMessage);
  auto task = send(client, auth_request("start", "{}", is_2xx));
  auto outcome = co_await std::move(task);
  // An oversized answer still shows that the service was reached, so it gets the message about an
  // invalid answer. This test must come before the general one below.
  if (outcome.kind == HttpOutcomeKind::TooLarge) co_return fail(kInvalidSessionAnswerMessage);
  if (outcome.kind != HttpOutcomeKind::Answered || !is_2xx(outcome.response.status)) {
    co_return fail(kMakerUnreachableMessage);
  }
  auto started = read_started(outcome.response.body);
  if (!started) co_return fail(kInvalidSessionAnswerMessage);
  // The clock is read after the answer has arrived, so the time the request took is not taken off
  // the code's lifetime. The clock must outlive the task.
  co_return check_started(*started, clock.monotonic());
}

namespace {

PollOutcome poll_outcome(PollOutcome::Kind kind) {
  PollOutcome outcome;
  outcome.kind = kind;
  return outcome;
}

PollOutcome poll_failure(std::string_view message) {
  PollOutcome outcome = poll_outcome(PollOutcome::Kind::Failed);
  outcome.message = message;
  return outcome;
}

platform::HttpRequest token_request(std::string device_code, std::function<void()> answer_began) {
  nlohmann::ordered_json body;
  body["device_code"] = std::move(device_code);
  auto request = auth_request("token", body.dump(), is_2xx);
  // Calling an empty std::function throws, so the status hook is set only when there is something
  // to call.
  if (answer_began) {
    request.on_status = [began = std::move(answer_began)](long status) {
      if (is_2xx(status)) began();
    };
  }
  return request;
}

}  // namespace

// Sorts a poll into an outcome that lets the sign-in go on (Pending, BackOff) or one that ends it
// (Expired, Failed, Approved). The caller changes its pending sign-in accordingly; nothing is
// changed here.
Task<PollOutcome> exchange_token(std::shared_ptr<platform::HttpClient> client,
                                 std::string device_code,
                                 std::optional<platform::CancelSource> cancel,
                                 std::function<void()> answer_began) {
  using Kind = PollOutcome::Kind;
  if (!client) co_return poll_failure(kMakerUnreachableMessage);
  auto request = token_request(std::move(device_code), std::move(answer_began));
  auto task = send(client, std::move(request), std::move(cancel));
  auto outcome = co_await std::move(task);
  const long status = outcome.response.status;
  // A request that brought no answer may be tried again later. An answer that was too large or
  // could not be received to its end is not retried.
  switch (outcome.kind) {
    case HttpOutcomeKind::NoAnswer:
    case HttpOutcomeKind::NotSent:
    case HttpOutcomeKind::Cancelled:
      co_return poll_outcome(Kind::BackOff);
    case HttpOutcomeKind::TooLarge:
      co_return poll_failure(kInvalidSessionAnswerMessage);
    case HttpOutcomeKind::ReceiveFailed:
      co_return poll_failure(kMakerUnreachableMessage);
    case HttpOutcomeKind::Answered:
      break;
  }
  if (status == 429) {
    PollOutcome slow_down = poll_outcome(Kind::BackOff);
    slow_down.hint = retry_after_hint(outcome.response.header("retry-after"));
    co_return slow_down;
  }
  if (status >= 500 && status <= 599) co_return poll_outcome(Kind::BackOff);
  // These statuses end the sign-in as expired rather than as an error. Whatever else is left
  // outside 2xx, such as 302 or 401, fails below.
  if (status == 400 || status == 404 || status == 410) co_return poll_outcome(Kind::Expired);
  if (!is_2xx(status)) {
    co_return poll_failure(kInvalidSessionAnswerMessage);
  }
  auto response = read_token_response(outcome.response.body);
  if (!response) {
    co_return poll_failure(kInvalidSessionAnswerMessage);
  }
  if (!response->approved) co_return poll_outcome(Kind::Pending);
  PollOutcome approved = poll_outcome(Kind::Approved);
  // The token and its lifetime are still unchecked at this point; only the presence and type of
  // the fields are known.
  approved.response = std::move(*response);
  co_return approved;
}

Task<Result<TokenResponse>> exchange_login(std::shared_ptr<platform::HttpClient> client,
                                           PasswordCredentials credentials) {
  if (!client) co_return fail(kMakerUnreachableMessage);
  auto request = auth_request("login", write_password_credentials(credentials),
                              [](long status) { return status == 200; });
  auto task = send(client, std::move(request));
  auto outcome = co_await std::move(task);
  if (outcome.kind == HttpOutcomeKind::TooLarge) co_return fail(kInvalidSessionAnswerMessage);
  if (outcome.kind != HttpOutcomeKind::Answered) co_return fail(kMakerUnreachableMessage);
  // Only 200 leads to the body. Another success status, such as 204, falls to the default and
  // counts as unreachable.
  switch (outcome.response.status) {
    case 200:
      break;
    case 400:
      co_return fail(kPasswordCredentialsMessage);
    case 401:
    case 403:
      co_return fail(kWrongLoginMessage);
    case 404:
    case 405:
      co_return fail(kPasswordNotOfferedMessage);
    case 429:
      co_return fail(kTooManyTriesMessage);
    default:
      co_return fail(kMakerUnreachableMessage);
  }
  auto response = read_token_response(outcome.response.body);
  // "pending" is a readable answer, but no poll follows a login, so it is refused like a malformed
  // one.
  if (!response || !response->approved) co_return fail(kInvalidSessionAnswerMessage);
  co_return std::move(*response);
}

Task<Result<>> revoke_session(std::shared_ptr<platform::HttpClient> client, std::string token,
                              std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!client) co_return fail(kMakerUnreachableMessage);
  // The status alone decides, so the body is declined for every status.
  auto request = auth_request("revoke", std::nullopt, [](long) { return false; });
  request.headers.push_back({"authorization", "Bearer " + token});
  request.deadline = deadline;
  auto task = send(client, std::move(request));
  auto outcome = co_await std::move(task);
  if (outcome.kind != HttpOutcomeKind::Answered) co_return fail(kMakerUnreachableMessage);
  long status = outcome.response.status;
  // With 401 the service no longer accepts the token, which is what a revocation is meant to
  // achieve. A 403 or 500 leaves that open and is reported as refused.
  if (is_2xx(status) || status == 401) co_return Result<>();
  co_return fail(kRevokeRefusedMessage);
}

std::shared_ptr<platform::HttpClient> build_account_http_client(
    const platform::HttpTestRouting& routing, std::chrono::milliseconds time_limit) {
  return platform::make_curl_http_client(
      {.total_timeout = time_limit, .threads = kAccountClientThreads, .routing = routing});
}

}  // namespace tellora
