/*
 * Tests the account client at two levels: functions that parse, bound and time sign-in data, and
 * HTTP exchanges run against scripted FakeServices replies. The first group takes its time as an
 * argument, so limits are tested without waiting. In the second, replies to a path are used up in
 * script order, so the order of the calls decides which reply each one meets. The recorded
 * requests are then compared with exact bodies and headers.
 */
#include "account/account_client.h"

#include <gtest/gtest.h>

#include "support/account_codes.h"
#include "support/fake_services.h"
#include "support/run_task.h"
#include "support/test_vectors.h"

namespace tellora {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::run_task;

// The defaults form an answer that check_started accepts, so a case that changes one argument
// fails because of that argument.
Started started(std::string code = "BCDF-2345", std::uint64_t expires = 300,
                std::uint64_t interval = 5, std::string device = test::kDeviceCode) {
  return Started{device, code, expires, interval};
}

TEST(CheckStarted, CodesDeviceCodesAndBounds) {
  std::chrono::steady_clock::time_point t0{};
  struct Case {
    Started value;
    bool ok;
  };
  // Both ranges include their ends: lifetimes 30 and 600 and intervals 5 and 30 pass, while 29,
  // 601, 4 and 31 fail. A device code of 42 letters plus a dot fails for its character, since its
  // length lies between the refused 42 and 44.
  std::vector<Case> cases = {
      {started(), true},
      {started("bcdf-2345"), false},
      {started("BCAF-2345"), false},
      {started("BCDF-2305"), false},
      {started("BCD1-2345"), false},
      {started("BCDF2345X"), false},
      {started("BCDFG-234"), false},
      {started("BCDF-23456"), false},
      {started("BCDF-2345", 30, 5), true},
      {started("BCDF-2345", 600, 30), true},
      {started("BCDF-2345", 29, 5), false},
      {started("BCDF-2345", 601, 5), false},
      {started("BCDF-2345", 300, 4), false},
      {started("BCDF-2345", 300, 31), false},
      {started("BCDF-2345", 300, 5, std::string(42, 'a')), false},
      {started("BCDF-2345", 300, 5, std::string(44, 'a')), false},
      {started("BCDF-2345", 300, 5, std::string(42, 'a') + "."), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(check_started(cases[i].value, t0).ok(), cases[i].ok) << i;
  }
  // The exact JSON also shows that the device code stays out of the written prompt. Deadline and
  // first poll both count from t0.
  auto [prompt, pending] = check_started(started(), t0).value();
  EXPECT_EQ(write_sign_in_prompt(prompt).dump(),
            R"({"code":"BCDF-2345","expiresIn":300,"intervalSeconds":5})");
  EXPECT_EQ(pending.deadline, t0 + 300s);
  EXPECT_EQ(pending.next_poll, t0 + 5s);
}

TEST(ReadAnswers, StartedAndTokenResponses) {
  // Reading checks only the shape: "d" and "u" pass here although check_started would refuse them,
  // and the unknown key "x" is ignored.
  EXPECT_TRUE(
      read_started(R"({"device_code":"d","user_code":"u","expires_in":30,"interval":5,"x":1})"));
  // The same fields are also accepted by position, without names.
  EXPECT_TRUE(read_started(R"(["d","u",30,5])"));
  // A number written as 30.0 is refused even though its value is whole, and below, a repeated key
  // is an error instead of the last one winning.
  EXPECT_FALSE(
      read_started(R"({"device_code":"d","user_code":"u","expires_in":30.0,"interval":5})"));
  EXPECT_FALSE(read_started(
      R"({"device_code":"d","device_code":"d","user_code":"u","expires_in":30,"interval":5})"));
  EXPECT_FALSE(read_token_response(R"({"status":"pending"} x)"));
  EXPECT_FALSE(read_token_response(R"({"status":"done"})"));
  // An approval without expires_in is incomplete, while the order of the keys, tested next, does
  // not matter.
  EXPECT_FALSE(read_token_response(R"({"status":"approved","access_token":"t","email":"e"})"));
  auto approved = read_token_response(
      R"({"email":"a@b","expires_in":60,"access_token":"t","status":"approved"})");
  ASSERT_TRUE(approved);
  EXPECT_TRUE(approved->approved);
}

TEST(CheckApprovedSession, TokenFormAndExpiryBounds) {
  auto check = [](std::string token, std::uint64_t expires) {
    return check_approved_session({true, token, "a@b", expires}, 1'000);
  };
  // The second argument of check_approved_session is the current time: 1'000 + 2'592'000 gives
  // 2'593'000, at the longest lifetime accepted.
  EXPECT_EQ(check(test::kAccountToken, 2'592'000).value().expires_at, 2'593'000);
  EXPECT_TRUE(check(test::kAccountToken, 1));
  EXPECT_FALSE(check(test::kAccountToken, 0));
  EXPECT_FALSE(check(test::kAccountToken, 2'592'001));
  // This token differs from a valid form only in its prefix; the next two keep the prefix but end
  // in a dot or are one character short.
  EXPECT_FALSE(check("vantora_" + std::string(43, 'T'), 60));
  EXPECT_FALSE(check("tellora_" + std::string(42, 'T') + ".", 60));
  EXPECT_FALSE(check("tellora_" + std::string(42, 'T'), 60));
  EXPECT_EQ(check_approved_session({}, 1).error(), kInvalidSessionAnswerMessage);
}

TEST(CheckPasswordCredentials, ShapesAndBounds) {
  auto check = [](nlohmann::json value) { return check_password_credentials(value); };
  // Trimming the email covers U+00A0 and U+0085 as well as plain spaces; the password keeps its
  // spaces because they are part of it.
  auto ok = check({{"email", " \u00a0a@b.example\u0085 "}, {"password", " p "}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok.value().email, "a@b.example");
  EXPECT_EQ(ok.value().password, " p ");
  EXPECT_EQ(write_password_credentials(ok.value()), R"({"email":"a@b.example","password":" p "})");
  EXPECT_TRUE(check(nlohmann::json::array({"a@b", "p"})));
  EXPECT_TRUE(check({{"email", "a@b"}, {"password", std::string(1'024, 'p')}}));
  // The first row is one byte over the accepted 1'024, and the long email is 251 + 4 = 255
  // characters.
  std::vector<nlohmann::json> refused = {
      {{"email", "a@b"}, {"password", std::string(1'025, 'p')}},
      {{"email", "a@b"}, {"password", ""}},
      {{"email", std::string(251, 'a') + "@b.c"}, {"password", "p"}},
      {{"email", "a@b"}, {"password", "p"}, {"extra", 1}},
      {{"email", "a@b"}},
      {{"email", "a@b"}, {"password", 5}},
      {{"email", "a b@c"}, {"password", "p"}},
      {{"email", "a@b"},
       {"password", "p\xED\xA0\x80"}},  // a lone surrogate as the channel keeps it
      nlohmann::json::array({"a@b", "p", "q"}),
      "a@b",
  };
  for (const auto& value : refused) {
    // The replace handler keeps dump from throwing on the row with invalid UTF-8, which would hide
    // the mismatch being reported.
    EXPECT_EQ(test::message_of(check(value)), kPasswordCredentialsMessage)
        << value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

TEST(PollBackoff, StepsCapsAndHints) {
  std::chrono::steady_clock::time_point t0{};
  PendingSignIn pending;
  pending.interval = 5s;
  next_poll_backoff(pending, std::nullopt, t0);
  EXPECT_EQ(pending.interval, 10s);
  EXPECT_EQ(pending.next_poll, t0 + 10s);
  // Twenty more steps from 10 s settle at the 60 s cap for polls without a hint.
  for (int i = 0; i < 20; ++i) next_poll_backoff(pending, std::nullopt, t0);
  EXPECT_EQ(pending.interval, 60s);
  // A server hint may exceed that cap, but only up to 120 s.
  next_poll_backoff(pending, 300, t0);
  EXPECT_EQ(pending.interval, 120s);
  pending.interval = 5s;
  // A hint of 2 cannot shorten the wait: the step from 5 s to 10 s still applies.
  next_poll_backoff(pending, 2, t0);
  EXPECT_EQ(pending.interval, 10s);
  EXPECT_EQ(retry_after_hint("+7"), 7u);
  EXPECT_EQ(retry_after_hint("Wed, 21 Oct 2026 07:28:00 GMT"), std::nullopt);
  EXPECT_EQ(retry_after_hint(" 7"), std::nullopt);
  // Digits too large for the integer type give 120 instead of being dropped like the date above.
  EXPECT_EQ(retry_after_hint("99999999999999999999999"), 120u);
}

class Exchanges : public ::testing::Test {
 protected:
  std::shared_ptr<platform::HttpClient> client(std::chrono::milliseconds limit = 8s) {
    return build_account_http_client(fake.routing(), limit);
  }
  test::FakeServices fake;
  // Declared after fake, so it is destroyed first, while the fake services still exist.
  platform::Runtime runtime{2, 1};
};

TEST_F(Exchanges, LoginStatusTableAndBodyBounds) {
  std::string approved = R"({"status":"approved","access_token":")" + test::kAccountToken +
                         R"(","email":"a@b","expires_in":60})";
  // JSON allows trailing spaces, so padding to exactly 4'096 bytes tests the size limit alone. One
  // more space is refused, also when chunked, where no Content-Length announces the size.
  std::string padded = approved + std::string(4'096 - approved.size(), ' ');
  struct Case {
    FakeReply reply;
    std::string_view message;  // empty: approved
  };
  // The status decides before the body: 201 fails despite a valid approval, and the oversized 429
  // and 503 bodies do not change their messages.
  std::vector<Case> cases = {
      {{.status = 200, .body = padded}, ""},
      {{.status = 200, .body = padded + " "}, kInvalidSessionAnswerMessage},
      {{.status = 200, .body = padded + " ", .chunked = true}, kInvalidSessionAnswerMessage},
      {{.status = 200, .body = R"({"status":"pending"})"}, kInvalidSessionAnswerMessage},
      {{.status = 201, .body = approved}, kMakerUnreachableMessage},
      {{.status = 302, .headers = {{"Location", "/x"}}}, kMakerUnreachableMessage},
      {{.status = 400}, kPasswordCredentialsMessage},
      {{.status = 401}, kWrongLoginMessage},
      {{.status = 403}, kWrongLoginMessage},
      {{.status = 404}, kPasswordNotOfferedMessage},
      {{.status = 405}, kPasswordNotOfferedMessage},
      {{.status = 410}, kMakerUnreachableMessage},
      {{.status = 429, .body = std::string(10'000, 'x')}, kTooManyTriesMessage},
      {{.status = 503, .body = std::string(10'000, 'x')}, kMakerUnreachableMessage},
      {{.drop = true}, kMakerUnreachableMessage},
  };
  // One request per row keeps reply i matched to case i; a second request in any row would shift
  // all later ones.
  std::vector<FakeReply> replies;
  for (const auto& c : cases) replies.push_back(c.reply);
  fake.script("POST", "/api/auth/tellora/login", replies);
  auto http = client();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto answer = run_task(runtime, exchange_login(http, {"a@b", " p "}));
    if (cases[i].message.empty()) {
      EXPECT_TRUE(answer) << i;
    } else {
      EXPECT_EQ(test::message_of(answer), cases[i].message) << i;
    }
  }
  auto first = fake.requests().at(0);
  EXPECT_EQ(first["body"], R"({"email":"a@b","password":" p "})");
  // 32 is the byte count of the body above, spaces in the password included. Comparing the whole
  // list also fixes the header order and excludes extra headers.
  EXPECT_EQ(first["headers"], nlohmann::json::parse(R"([["Host","corvellan.example"],
    ["content-type","application/json"],["Content-Length","32"]])"));
}

TEST_F(Exchanges, TokenStatusesAndTheShortLimit) {
  using Kind = PollOutcome::Kind;
  fake.script("POST", "/api/auth/tellora/token",
              {{.status = 202, .body = R"({"status":"pending"})"},
               {.status = 429, .headers = {{"Retry-After", "300"}}},
               {.status = 503},
               {.status = 400},
               {.status = 404},
               {.status = 410},
               {.status = 403},
               {.status = 200, .body = "not json"},
               {.hold = true}});
  // Only the held reply meets the short limit; the others are answered at once.
  auto http = client();
  auto impatient = client(500ms);
  // A timeout counts as BackOff, like 429 and 503, so the sign-in can still be polled; 400, 404
  // and 410 end it as Expired.
  std::vector<Kind> expected = {Kind::Pending, Kind::BackOff, Kind::BackOff,
                                Kind::Expired, Kind::Expired, Kind::Expired,
                                Kind::Failed,  Kind::Failed,  Kind::BackOff};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    auto outcome = run_task(
        runtime, exchange_token(i + 1 == expected.size() ? impatient : http, test::kDeviceCode));
    EXPECT_EQ(outcome.kind, expected[i]) << i;
    if (i == 1) {
      // The hint arrives uncapped; next_poll_backoff is what cuts 300 to 120.
      EXPECT_EQ(outcome.hint, 300u);
    }
    if (i == 6) {
      EXPECT_EQ(outcome.message, kInvalidSessionAnswerMessage);
    }
  }
  EXPECT_EQ(fake.requests().at(0)["body"], R"({"device_code":")" + test::kDeviceCode + R"("})");
}

TEST_F(Exchanges, StartAndRevoke) {
  platform::SystemClock clock;
  // Unlike the login exchange, a start accepts status 201.
  fake.script("POST", "/api/auth/tellora/start",
              {{.status = 201,
                .body = R"({"device_code":")" + test::kDeviceCode +
                        R"(","user_code":"BCDF-2345","expires_in":300,"interval":5})"},
               {.status = 500}});
  // 401 counts as success for a revocation, just as 204 does, whereas 403 is reported as a
  // refusal.
  fake.script("POST", "/api/auth/tellora/revoke",
              {{.status = 204}, {.status = 401}, {.status = 403}, {.drop = true}});
  auto http = client();
  EXPECT_TRUE(run_task(runtime, exchange_start(http, clock)));
  EXPECT_EQ(run_task(runtime, exchange_start(http, clock)).error(), kMakerUnreachableMessage);
  EXPECT_TRUE(run_task(runtime, revoke_session(http, test::kAccountToken)));
  EXPECT_TRUE(run_task(runtime, revoke_session(http, test::kAccountToken)));
  EXPECT_EQ(run_task(runtime, revoke_session(http, test::kAccountToken)).error(),
            kRevokeRefusedMessage);
  EXPECT_EQ(run_task(runtime, revoke_session(http, test::kAccountToken)).error(),
            kMakerUnreachableMessage);
  // Without a client the call returns an error instead of dereferencing the null pointer.
  EXPECT_EQ(run_task(runtime, revoke_session(nullptr, test::kAccountToken)).error(),
            kMakerUnreachableMessage);
  // Index 2 is the first revocation, because the two starts were recorded before it.
  auto revoke = fake.requests().at(2);
  EXPECT_EQ(revoke["body"], "");
  EXPECT_EQ(revoke["headers"], nlohmann::json::parse(R"([["Host","corvellan.example"],
    ["authorization","Bearer )" + test::kAccountToken +
                                                     R"("],["Content-Length","0"]])"));
  EXPECT_EQ(fake.requests().at(0)["body"], "{}");
}

}  // namespace
}  // namespace tellora
