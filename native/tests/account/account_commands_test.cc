#include "account/account_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "account/account_client.h"
#include "ai/ai_setup.h"
#include "settings/account_file.h"
#include "support/account_codes.h"
#include "support/fake_services.h"
#include "support/fake_window.h"
#include "support/memory_secret_backend.h"
#include "support/recording_browser.h"
#include "support/run_task.h"
#include "support/temp_folder.h"

namespace tellora {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::run_task;

const std::string kTokenPath = "/api/auth/tellora/token";
const std::string kLoginPath = "/api/auth/tellora/login";
const std::string kRevokePath = "/api/auth/tellora/revoke";

class SettableClock final : public platform::Clock {
 public:
  std::atomic<std::int64_t> utc{1'000'000};
  std::atomic<std::int64_t> steady_seconds{1'000};
  std::int64_t utc_seconds() const override { return utc; }
  std::chrono::steady_clock::time_point monotonic() const override {
    return std::chrono::steady_clock::time_point(std::chrono::seconds(steady_seconds.load()));
  }
};

// Secret storage whose `store` runs a hook first (a cancel arriving mid-store).
class HookedSecrets final : public platform::SecretBackend {
 public:
  std::function<void()> before_store;
  test_support::MemorySecretBackend inner;
  platform::SecretStoreStatus store(std::string_view s, std::string_view e,
                                    std::string_view v) override {
    if (before_store) before_store();
    return inner.store(s, e, v);
  }
  platform::SecretLookup lookup(std::string_view s, std::string_view e) override {
    return inner.lookup(s, e);
  }
  platform::SecretClearStatus clear(std::string_view s, std::string_view e) override {
    return inner.clear(s, e);
  }
};

std::string approved_body(std::string token = test::kAccountToken) {
  return R"({"status":"approved","access_token":")" + token +
         R"(","email":"ayse@example.com","expires_in":3600})";
}

std::string started_body(int interval = 5) {
  return R"({"device_code":")" + test::kDeviceCode +
         R"(","user_code":"BCDF-2345","expires_in":300,"interval":)" + std::to_string(interval) +
         "}";
}

class AccountCommands : public ::testing::Test {
 protected:
  // The runtime's threads end before anything they use goes.
  ~AccountCommands() override { runtime.stop(); }

  void SetUp() override {
    credentials = CredentialStore::create(std::string(kService), secrets).value();
    make_backend(8s);
  }

  void make_backend(std::chrono::milliseconds account_time_limit) {
    AiBackendOptions options;
    options.clock = clock;
    options.routing = fake.routing();
    options.browser = browser;
    options.account_time_limit = account_time_limit;
    ai.reset();  // one store open on the folder at a time
    ai = create_ai_backend(folder.path(), credentials, options).value();
  }

  nlohmann::json call(platform::Task<CommandResult> task) {
    auto result = run_task(runtime, std::move(task));
    EXPECT_TRUE(result) << result.error();
    return nlohmann::json::parse(result.value().dump());
  }
  nlohmann::json poll() { return call(poll_corvellan_sign_in(*ai, runtime, main)); }
  nlohmann::json start() { return call(start_corvellan_sign_in(*ai, runtime, main)); }
  nlohmann::json password(nlohmann::json credentials_value) {
    return call(sign_in_corvellan_with_password(*ai, runtime, main, credentials_value));
  }
  std::size_t requests_to(const std::string& path) {
    std::size_t count = 0;
    for (const auto& r : fake.requests()) count += r["path"] == path;
    return count;
  }
  void start_waiting_sign_in() {
    fake.script("POST", "/api/auth/tellora/start", {{.status = 200, .body = started_body()}});
    ASSERT_EQ(start()["value"]["code"], "BCDF-2345");
  }
  // A waiting sign-in whose next poll gets the approval with its first 100 bytes (the whole
  // token) at once and the rest `rest_after` later: the poll, once that answer has begun.
  std::future<nlohmann::json> poll_into_a_begun_approval(std::chrono::milliseconds rest_after) {
    start_waiting_sign_in();
    fake.script("POST", kTokenPath,
                {{.status = 200,
                  .body = approved_body(),
                  .pace_bytes = 100,
                  .pace_every_ms = static_cast<int>(rest_after.count())}});
    clock->steady_seconds += 5;
    auto polled = std::async(std::launch::async, [this] { return poll(); });
    fake.wait_for(2);
    // Bounded only so that an answer that never counts as begun fails instead of hanging.
    for (int i = 0; i < 2000 && (*ai->gate->lock())->sign_in_exchange; ++i) {
      std::this_thread::sleep_for(5ms);
    }
    return polled;
  }

  static constexpr std::string_view kService = "com.example.tellora.vantor.preview";
  test::FakeServices fake;
  // Before the backend, so it is freed after it: its transfer threads hand each answer to this
  // runtime's pools and may still hold them when the answer is taken.
  platform::Runtime runtime{3, 2};
  test::TempFolder folder;
  std::shared_ptr<HookedSecrets> secrets = std::make_shared<HookedSecrets>();
  std::shared_ptr<CredentialStore> credentials;
  std::shared_ptr<SettableClock> clock = std::make_shared<SettableClock>();
  std::shared_ptr<test_support::RecordingBrowser> browser =
      std::make_shared<test_support::RecordingBrowser>();
  std::shared_ptr<AiBackend> ai;
  test_support::FakeWindow main{"main", "tellora://localhost/index.html"};
};

TEST_F(AccountCommands, PollTimingBackoffAndApproval) {
  EXPECT_EQ(poll()["value"]["status"], "expired");  // nothing waiting, nothing sent
  start_waiting_sign_in();
  EXPECT_EQ(browser->opened(),
            std::vector<std::string>{"https://corvellan.example/tellora-connect.html"});
  fake.script("POST", kTokenPath,
              {{.status = 200, .body = R"({"status":"pending"})"},
               {.status = 503},
               {.status = 200, .body = approved_body()}});
  EXPECT_EQ(poll()["value"]["status"], "pending");  // before next_poll: no request
  EXPECT_EQ(requests_to(kTokenPath), 0u);
  clock->steady_seconds += 5;  // exactly next_poll sends
  EXPECT_EQ(poll()["value"]["status"], "pending");
  EXPECT_EQ(requests_to(kTokenPath), 1u);
  clock->steady_seconds += 5;
  EXPECT_EQ(poll()["value"]["status"], "pending");  // 503: the interval grows to 10 s
  clock->steady_seconds += 9;
  EXPECT_EQ(poll()["value"]["status"], "pending");
  EXPECT_EQ(requests_to(kTokenPath), 2u);
  clock->steady_seconds += 1;
  auto connected = poll()["value"];
  EXPECT_EQ(connected["status"], "connected");
  EXPECT_EQ(connected["settings"]["connections"][0]["id"], "tellora-account");
  EXPECT_EQ(connected["settings"]["account"]["expiresAt"], clock->utc + 3600);
  EXPECT_EQ(poll()["value"]["status"], "expired");
  // A start while the session is active sends nothing.
  auto refused = start();
  EXPECT_EQ(refused["error"]["message"], kSessionActiveMessage);
}

TEST_F(AccountCommands, ExpiryAtTheDeadlineAndUnlistedStatuses) {
  start_waiting_sign_in();
  clock->steady_seconds += 300;
  EXPECT_EQ(poll()["value"]["status"], "expired");
  EXPECT_EQ(requests_to(kTokenPath), 0u);
  start_waiting_sign_in();
  fake.script("POST", kTokenPath, {{.status = 403}});
  clock->steady_seconds += 5;
  EXPECT_EQ(poll()["error"]["message"], kInvalidSessionAnswerMessage);
  EXPECT_EQ(poll()["value"]["status"], "expired");
}

TEST_F(AccountCommands, ACancelDuringAHeldPollWinsAndTheTokenIsRevoked) {
  start_waiting_sign_in();
  fake.script("POST", kTokenPath, {{.status = 200, .body = approved_body(), .hold = true}});
  fake.script("POST", kRevokePath, {{.status = 200}});
  clock->steady_seconds += 5;
  std::promise<nlohmann::json> polled;
  std::thread poller([&] { polled.set_value(poll()); });
  fake.wait_held(1);
  auto cancelled =
      std::async(std::launch::async, [&] { return call(cancel_corvellan_sign_in(*ai, main)); });
  std::this_thread::sleep_for(100ms);
  fake.release();
  poller.join();
  EXPECT_EQ(polled.get_future().get()["value"]["status"], "expired");
  EXPECT_EQ(cancelled.get().dump(), R"({"ok":true,"value":null})");
  auto revoke = fake.wait_for(3).back();
  EXPECT_EQ(revoke["path"], kRevokePath);
  EXPECT_FALSE(std::filesystem::exists(folder / "corvellan-account.json"));
}

// A close that begins while a poll waits for its token answer ends that request: the poll
// answers without the approval, nothing is stored or sent after it, and the close then
// finds the gate idle.
TEST_F(AccountCommands, ACloseEndsAPollWaitingForItsTokenAnswer) {
  make_backend(10min);  // the request ends by the close, not by its time limit
  start_waiting_sign_in();
  fake.script("POST", kTokenPath, {{.status = 200, .body = approved_body(), .hold = true}});
  fake.script("POST", kRevokePath, {{.status = 200}});
  clock->steady_seconds += 5;
  auto polled = std::async(std::launch::async, [&] { return poll(); });
  fake.wait_held(1);
  mark_ai_closing(*ai, 1);
  // Bounded only so that a poll that is never ended fails here instead of hanging.
  bool answered_while_held = polled.wait_for(60s) == std::future_status::ready;
  EXPECT_TRUE(answered_while_held);
  fake.release();
  EXPECT_EQ(polled.get()["value"]["status"], "pending");
  EXPECT_EQ(ai_idle_for_close(*ai, 1).value(), std::optional<bool>(true));
  EXPECT_EQ(requests_to(kRevokePath), 0u);
  EXPECT_FALSE(std::filesystem::exists(folder / "corvellan-account.json"));
}

// A close that begins once the approval's status line has arrived lets the answer finish:
// the token it carries is revoked, not left live at the service, and the close waits for
// that revocation.
TEST_F(AccountCommands, ACloseLetsAnArrivingApprovalFinishAndRevokesIt) {
  fake.script("POST", kRevokePath, {{.status = 200, .hold = true}});
  auto polled = poll_into_a_begun_approval(3s);  // the rest long after the close began
  mark_ai_closing(*ai, 1);
  fake.wait_held(1);  // the revocation
  EXPECT_EQ(ai_idle_for_close(*ai, 1).value(), std::optional<bool>(false));
  fake.release();
  EXPECT_EQ(polled.get()["value"]["status"], "expired");
  EXPECT_EQ(ai_idle_for_close(*ai, 1).value(), std::optional<bool>(true));
  auto recorded = fake.requests();
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[2]["path"], kRevokePath);
  EXPECT_EQ(recorded[2]["headers"][1],
            nlohmann::json::array({"authorization", "Bearer " + test::kAccountToken}));
  EXPECT_FALSE(std::filesystem::exists(folder / "corvellan-account.json"));
}

// An answer that began but stalls holds the close no longer than the client's time limit.
TEST_F(AccountCommands, ABegunAnswerThatStallsEndsAtTheTimeLimitAfterAClose) {
  make_backend(2s);
  auto polled = poll_into_a_begun_approval(10min);
  mark_ai_closing(*ai, 1);
  // Bounded only so that a close held by the stalled answer fails here instead of hanging.
  ASSERT_EQ(polled.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(polled.get()["error"]["message"], kMakerUnreachableMessage);
  EXPECT_EQ(ai_idle_for_close(*ai, 1).value(), std::optional<bool>(true));
  EXPECT_EQ(requests_to(kRevokePath), 0u);
  EXPECT_FALSE(std::filesystem::exists(folder / "corvellan-account.json"));
}

// The revocation of an approval that arrives during a close ends by the close's deadline,
// not the client's time limit, so that the close still ends; past that deadline it is not
// sent at all.
TEST_F(AccountCommands, TheRevocationOfAnApprovalArrivingAtACloseEndsByItsDeadline) {
  struct Case {
    std::chrono::milliseconds deadline;
    std::size_t revokes;
  };
  for (auto [deadline, revokes] : {Case{5s, 1}, Case{0ms, 0}}) {
    SCOPED_TRACE(deadline.count());
    fake.reset();
    make_backend(10min);  // only the close's deadline can end the revocation
    fake.script("POST", kRevokePath, {{.status = 200, .hold = true}});
    auto polled = poll_into_a_begun_approval(500ms);
    mark_ai_closing(*ai, 1, std::chrono::steady_clock::now() + deadline);
    // Bounded only so that a revocation the close does not end fails instead of hanging.
    bool ended_by_the_close = polled.wait_for(60s) == std::future_status::ready;
    fake.release();
    EXPECT_TRUE(ended_by_the_close);
    EXPECT_EQ(polled.get()["value"]["status"], "expired");
    EXPECT_EQ(ai_idle_for_close(*ai, 1).value(), std::optional<bool>(true));
    ASSERT_EQ(requests_to(kRevokePath), revokes);
    if (revokes == 1) {
      EXPECT_EQ(fake.requests().back()["headers"][1],
                nlohmann::json::array({"authorization", "Bearer " + test::kAccountToken}));
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "corvellan-account.json"));
  }
}

// A poll whose approval comes after a cancel revokes the token; a close that begins
// meanwhile waits until that revocation is done.
TEST_F(AccountCommands, TheRevocationOfAnOvertakenPollHoldsTheClose) {
  start_waiting_sign_in();
  fake.script("POST", kTokenPath, {{.status = 200, .body = approved_body(), .hold = true}});
  fake.script("POST", kRevokePath, {{.status = 200, .hold = true}});
  clock->steady_seconds += 5;
  auto polled = std::async(std::launch::async, [&] { return poll(); });
  fake.wait_held(1);
  auto generation = ai->session_generation->load();
  auto cancelled =
      std::async(std::launch::async, [&] { return call(cancel_corvellan_sign_in(*ai, main)); });
  while (ai->session_generation->load() == generation) std::this_thread::sleep_for(10ms);
  fake.release(kTokenPath);
  fake.wait_held(1);  // the revocation
  mark_ai_closing(*ai, 1);
  EXPECT_EQ(ai_idle_for_close(*ai, 1).value(), std::optional<bool>(false));
  fake.release();
  EXPECT_EQ(polled.get()["value"]["status"], "expired");
  EXPECT_TRUE(cancelled.get()["ok"]);
  EXPECT_EQ(ai_idle_for_close(*ai, 1).value(), std::optional<bool>(true));
  auto revoke = fake.requests().back();
  EXPECT_EQ(revoke["path"], kRevokePath);
  EXPECT_EQ(revoke["headers"][1],
            nlohmann::json::array({"authorization", "Bearer " + test::kAccountToken}));
  EXPECT_FALSE(std::filesystem::exists(folder / "corvellan-account.json"));
}

TEST_F(AccountCommands, ACancelWhileTheSessionIsStoredDeletesTheNewEntryAndKeepsTheOldAccount) {
  fake.script("POST", kLoginPath,
              {{.status = 200, .body = approved_body()}, {.status = 200, .body = approved_body()}});
  fake.script("POST", kRevokePath, {{.status = 200, .repeat = true}});
  ASSERT_TRUE(password({{"email", "a@b"}, {"password", "p"}})["ok"]);
  std::string old_account = test::read_bytes(folder / "corvellan-account.json");
  clock->utc += 4000;  // expired: a new sign-in may proceed
  secrets->before_store = [this] { ai->session_generation->fetch_add(1); };
  auto refused = password({{"email", "a@b"}, {"password", "p"}});
  secrets->before_store = nullptr;
  EXPECT_EQ(refused["error"]["message"], kSignInCancelledMessage);
  EXPECT_EQ(test::read_bytes(folder / "corvellan-account.json"), old_account);
  EXPECT_EQ(requests_to(kRevokePath), 1u);
  auto account = parse_account(old_account).value();
  EXPECT_TRUE(secrets->inner.stored(kService, account.credential_ref));
}

TEST_F(AccountCommands, PasswordSignInRefusalsSendNothing) {
  auto third = password({{"email", "a@b"}, {"password", "p"}, {"x", 1}});
  EXPECT_EQ(third["error"]["message"], kPasswordCredentialsMessage);
  auto generation = ai->session_generation->load();
  fake.script("POST", kLoginPath, {{.status = 200, .body = approved_body()}});
  ASSERT_TRUE(password({{"email", " a@b "}, {"password", "p"}})["ok"]);
  auto active = password({{"email", "a@b"}, {"password", "p"}});
  EXPECT_EQ(active["error"]["message"], kSessionActiveMessage);
  EXPECT_EQ(requests_to(kLoginPath), 1u);
  EXPECT_EQ(ai->session_generation->load(), generation + 1);
  EXPECT_EQ(fake.requests().at(0)["body"], R"({"email":"a@b","password":"p"})");
}

TEST_F(AccountCommands, SignOutRevokesOnceAndKeepsTheSessionWhenRefused) {
  fake.script("POST", kLoginPath, {{.status = 200, .body = approved_body()}});
  fake.script("POST", kRevokePath, {{.status = 403}, {.status = 401}});
  ASSERT_TRUE(password({{"email", "a@b"}, {"password", "p"}})["ok"]);
  auto refused = call(sign_out_corvellan(*ai, runtime, main));
  EXPECT_EQ(refused["error"]["message"], kRevokeRefusedMessage);
  EXPECT_TRUE(std::filesystem::exists(folder / "corvellan-account.json"));
  auto done = call(sign_out_corvellan(*ai, runtime, main));
  EXPECT_FALSE(done["value"].contains("account"));
  EXPECT_FALSE(std::filesystem::exists(folder / "corvellan-account.json"));
  auto revoke = fake.requests().back();
  EXPECT_EQ(revoke["headers"][1],
            nlohmann::json::array({"authorization", "Bearer " + test::kAccountToken}));
  // Without an account nothing is sent.
  auto nothing = call(sign_out_corvellan(*ai, runtime, main));
  EXPECT_TRUE(nothing["ok"]);
  EXPECT_EQ(requests_to(kRevokePath), 2u);
}

TEST_F(AccountCommands, SignOutDuringAGenerationIsRefusedAndVoidsNothing) {
  start_waiting_sign_in();
  auto request = begin_ai_request(*ai, "r").value();
  auto generation = ai->session_generation->load();
  auto refused = call(sign_out_corvellan(*ai, runtime, main));
  EXPECT_EQ(refused["error"]["message"], kAiRequestBusyMessage);
  EXPECT_EQ(ai->session_generation->load(), generation);
  fake.script("POST", kTokenPath, {{.status = 200, .body = R"({"status":"pending"})"}});
  clock->steady_seconds += 5;
  EXPECT_EQ(poll()["value"]["status"], "pending");  // the waiting sign-in lives on
}

TEST_F(AccountCommands, StartWhoseBrowserFailsLeavesNoSignInAndPricingOpensItsPage) {
  start_waiting_sign_in();
  browser->accept = false;
  fake.script("POST", "/api/auth/tellora/start", {{.status = 200, .body = started_body()}});
  EXPECT_EQ(start()["error"]["message"], "Varsayılan tarayıcı açılamadı.");
  EXPECT_EQ(poll()["value"]["status"], "expired");
  browser->accept = true;
  EXPECT_EQ(call(open_kredo_pricing(*ai, runtime, main)).dump(), R"({"ok":true,"value":null})");
  EXPECT_EQ(browser->opened().back(), "https://corvellan.example/pricing.html");
  mark_ai_closing(*ai, 1);
  EXPECT_EQ(call(open_kredo_pricing(*ai, runtime, main))["error"]["message"], kAiClosingMessage);
}

}  // namespace
}  // namespace tellora
