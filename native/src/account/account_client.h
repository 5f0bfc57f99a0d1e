// The maker's account service as the program uses it: the four POST exchanges under
// "/api/auth/tellora/" (start, token, login, revoke), the checks of their answers, the poll
// timing of the device sign-in and its back-off. Answers are read only for the statuses an
// exchange accepts and to at most 4,096 bytes (declared and received); a status that is not
// accepted is judged without its body.
//
// The records and checks are pure; the exchanges are tasks that use the account HTTP client
// (its own threads). Secrets (the device code, the password, tokens) go only into request
// bodies and headers, never into a message.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/runtime.h"

namespace tellora {

inline constexpr std::string_view kMakerUnreachableMessage =
    "Corvellan’a ulaşılamadı. Biraz sonra tekrar dene.";
inline constexpr std::string_view kInvalidSessionAnswerMessage =
    "Corvellan geçerli bir oturum yanıtı vermedi.";
inline constexpr std::string_view kSessionAnswerRefusedMessage =
    "Corvellan oturum yanıtı geçersiz.";
inline constexpr std::string_view kSignInCancelledMessage = "Corvellan giriş isteği iptal edildi.";
inline constexpr std::string_view kRevokeRefusedMessage =
    "Corvellan oturumu kapatılamadı. Bağlantıyı kontrol edip tekrar dene.";
inline constexpr std::string_view kPasswordCredentialsMessage =
    "Geçerli bir e-posta ve parola gir.";
inline constexpr std::string_view kWrongLoginMessage =
    "Giriş doğrulanamadı. E-posta ve parolanı kontrol et ya da tarayıcıdan hesabı bağla.";
inline constexpr std::string_view kPasswordNotOfferedMessage =
    "Tellora’da parolayla giriş henüz kullanılamıyor. Web’den bağlanabilirsin.";
inline constexpr std::string_view kTooManyTriesMessage =
    "Çok fazla giriş denemesi yapıldı. Biraz bekleyip tekrar dene.";
inline constexpr std::string_view kSessionActiveMessage =
    "Yeni bir hesap bağlamadan önce bu cihazdaki oturumu kapat.";

inline constexpr std::size_t kMaxAccountAnswerBytes = 4'096;

// The account client's transfer threads. The sign-in lock lets one exchange run at a time;
// the second thread lets the next one start while a cancelled exchange (a close ended the
// sign-in poll's "token" request) still holds its thread until curl notices the cancel.
inline constexpr std::size_t kAccountClientThreads = 2;

// The device sign-in between start and poll (kept only in memory, under the sign-in lock of
// services/ai_backend.h).
struct PendingSignIn {
  std::uint64_t generation = 0;
  std::string device_code;
  std::chrono::steady_clock::time_point deadline;
  std::chrono::steady_clock::time_point next_poll;
  std::chrono::seconds interval{0};
};

// The maker account service's client: 8 seconds for each whole request, no redirects, no
// proxies, no user agent. Null when it cannot be built.
std::shared_ptr<platform::HttpClient> build_account_http_client(
    const platform::HttpTestRouting& routing, std::chrono::milliseconds time_limit);

struct Started {
  std::string device_code;
  std::string user_code;
  std::uint64_t expires_in = 0;
  std::uint64_t interval = 0;
};

struct SignInPrompt {
  std::string code;
  std::uint64_t interval_seconds = 0;
  std::uint64_t expires_in = 0;
};

struct TokenResponse {
  bool approved = false;
  std::string access_token;
  std::string email;
  std::uint64_t expires_in = 0;
};

struct ApprovedSession {
  std::string token;
  std::string email;
  std::int64_t expires_at = 0;
};

struct PasswordCredentials {
  std::string email;
  std::string password;
};

std::optional<Started> read_started(std::string_view bytes);
bool is_sign_in_code(std::string_view first, std::string_view second);
// The prompt and the pending sign-in (generation left 0), or kInvalidSessionAnswerMessage.
Result<std::pair<SignInPrompt, PendingSignIn>> check_started(
    const Started& started, std::chrono::steady_clock::time_point now);
std::optional<TokenResponse> read_token_response(std::string_view bytes);
Result<ApprovedSession> check_approved_session(const TokenResponse& response,
                                               std::int64_t now_utc_seconds);
// Exactly the keys "email" and "password", both texts (or a two-text array); the e-mail
// trimmed of Unicode white space, at most 254 bytes and valid; the password 1 to 1,024
// bytes, untouched. A text that is not well-formed UTF-8 (a lone surrogate) is refused.
Result<PasswordCredentials> check_password_credentials(const nlohmann::json& value);
nlohmann::json write_sign_in_prompt(const SignInPrompt& prompt);
std::string write_password_credentials(const PasswordCredentials& credentials);

// The hint of a "retry-after" value: visible ASCII, a plain decimal number with an optional
// leading "+"; anything else (a date) gives none.
std::optional<std::uint64_t> retry_after_hint(const std::optional<std::string>& value);
// interval + 5 s (at most 60 s), lengthened to a hint of at most 120 s, next poll from `now`.
void next_poll_backoff(PendingSignIn& pending, std::optional<std::uint64_t> hint,
                       std::chrono::steady_clock::time_point now);

// The service address of an action: the maker origin, "/api/auth/tellora/", the action.
std::string auth_endpoint(std::string_view action);

// "start": the prompt and pending sign-in, or the message.
platform::Task<Result<std::pair<SignInPrompt, PendingSignIn>>> exchange_start(
    std::shared_ptr<platform::HttpClient> client, const platform::Clock& clock);

// What one poll of "token" came to.
struct PollOutcome {
  enum class Kind { Pending, BackOff, Expired, Approved, Failed } kind = Kind::Failed;
  std::optional<std::uint64_t> hint;  // BackOff after a 429
  TokenResponse response;             // Approved
  std::string message;                // Failed
};
// A request ended by `cancel` before its answer counts as no answer. `answer_began` runs on the
// transfer's thread when a 2xx status line arrives.
platform::Task<PollOutcome> exchange_token(std::shared_ptr<platform::HttpClient> client,
                                           std::string device_code,
                                           std::optional<platform::CancelSource> cancel = {},
                                           std::function<void()> answer_began = {});

// "login": an approved answer, or the message of the status table.
platform::Task<Result<TokenResponse>> exchange_login(std::shared_ptr<platform::HttpClient> client,
                                                     PasswordCredentials credentials);

// "revoke" with the bearer token, no body; 2xx and 401 count as done. With `deadline` the
// request ends then at the latest, and is not sent once it has passed.
platform::Task<Result<>> revoke_session(
    std::shared_ptr<platform::HttpClient> client, std::string token,
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

}  // namespace tellora
