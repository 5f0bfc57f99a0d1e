// Fuzzes the answers of the maker's account service as the sign-in commands read them,
// through a scripted client: the start of a sign-in, a poll of its token, a password login
// and a revoke (the choice byte picks one). Besides crashes and undefined behaviour it checks
// what the commands then rely on: a prompt of the code's form, a back-off between 5 and 120
// seconds, and an approved session whose account file reads back as written.
#include <cstddef>
#include <cstdint>

#include "account/account_client.h"
#include "platform/clock.h"
#include "reply_script.h"
#include "settings/account_file.h"

namespace {

using namespace std::chrono_literals;
using tellora::fuzz::check;
using tellora::fuzz::run_task;

constexpr std::int64_t kNowUtc = 1'750'000'000;
const std::string kDeviceCode(43, 'd');

class FixedClock final : public tellora::platform::Clock {
 public:
  std::int64_t utc_seconds() const override { return kNowUtc; }
  std::chrono::steady_clock::time_point monotonic() const override { return kNow; }
  static constexpr std::chrono::steady_clock::time_point kNow{std::chrono::hours(1000)};
};

void check_prompt(const tellora::SignInPrompt& prompt) {
  check(prompt.code.size() == 9 && prompt.code[4] == '-');
  (void)tellora::write_sign_in_prompt(prompt).dump();
}

// As the sign-in keeps an approved session: checked, then written to the account file.
void keep(const tellora::TokenResponse& response) {
  const auto session = tellora::check_approved_session(response, kNowUtc);
  if (!session) return;
  check(tellora::is_session_token(session.value().token) && session.value().expires_at > kNowUtc);
  if (!tellora::is_valid_email(session.value().email)) return;
  const tellora::Account account{session.value().email, session.value().expires_at,
                                 "tellora-session-0123456789abcdef0123456789abcdef"};
  const auto again = tellora::parse_account(tellora::serialize_account(account));
  check(again && again.value() == account);
}

void poll(std::shared_ptr<tellora::platform::HttpClient> client) {
  using Kind = tellora::PollOutcome::Kind;
  const auto outcome = run_task(tellora::exchange_token(std::move(client), kDeviceCode));
  if (outcome.kind == Kind::Approved) keep(outcome.response);
  if (outcome.kind != Kind::BackOff) return;
  tellora::PendingSignIn pending;
  pending.interval = 5s;
  tellora::next_poll_backoff(pending, outcome.hint, FixedClock::kNow);
  check(pending.interval >= 5s && pending.interval <= 120s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto script = tellora::fuzz::read_reply_script(data, size);
  auto client = std::make_shared<tellora::fuzz::ScriptedHttpClient>(std::move(script.replies));
  switch (script.choices[0] % 4) {
    case 0: {
      const FixedClock clock;
      const auto started = run_task(tellora::exchange_start(client, clock));
      if (started) check_prompt(started.value().first);
      break;
    }
    case 1:
      poll(client);
      break;
    case 2: {
      const auto login =
          run_task(tellora::exchange_login(client, {"yazar@ornek.com.tr", "parola-123"}));
      if (login) keep(login.value());
      break;
    }
    default:
      (void)run_task(tellora::revoke_session(client, "tellora_" + std::string(43, 'T')));
      break;
  }
  check(client->requests().size() == 1);
  return 0;
}
