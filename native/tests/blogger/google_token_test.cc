/*
 * Follows a stored refresh token through the token request to an access token or to the message
 * the user sees. A fake Google answers with scripted replies and records the requests, so the
 * tests check both what is sent and that nothing is sent when a precondition fails. Tests that go
 * through refresh run the whole path, from configuration and secret store to the checked access
 * token. Those that go through exchange_answered start at the HTTP exchange, which shows how
 * status, size and JSON form are judged before a token is looked for.
 */
#include "blogger/google_token.h"

#include <gtest/gtest.h>

#include "blogger/blogger_http.h"
#include "blogger/blogger_messages.h"
#include "support/blogger_fixture.h"

namespace tellora {
namespace {

using test::FakeReply;
using test::message_of;
using test::run_task;

class GoogleTokenTest : public test::BloggerFixture {
 protected:
  std::shared_ptr<platform::HttpClient> client(BloggerBackend& backend) {
    return blogger_http_client(backend, runtime).value();
  }
  Result<std::string> refresh(const std::shared_ptr<BloggerBackend>& backend) {
    // Held in this frame because refresh_access_token gets the client by reference and run_task
    // drives the task while it is still alive.
    auto http = client(*backend);
    return run_task(runtime, refresh_access_token(runtime, *backend, *http));
  }
  Result<nlohmann::json> exchange_answered(FakeReply reply) {
    // Scripted before the exchange starts, so the reply is waiting when the request arrives. The
    // form pairs are fixed here, and the secret store plays no part in them.
    fake.script("POST", "/token", {std::move(reply)});
    auto backend = configured_backend();
    auto http = client(*backend);
    return run_task(runtime,
                    exchange_token(*http, *backend->client_settings(),
                                   {{"grant_type", "refresh_token"}, {"refresh_token", "r"}}));
  }
  std::string only_body() {
    auto requests = fake.requests();
    // EXPECT_EQ does not end the function, so the empty check below keeps a failed test from
    // indexing an empty list.
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? "" : requests[0]["body"].get<std::string>();
  }
};

TEST_F(GoogleTokenTest, RefreshWithoutSecretSendsThreePairsInOrder) {
  store_token("1//a+b c/d");  // a space: not a token, so nothing is sent
  EXPECT_EQ(message_of(refresh(backend_with({test::kTestGoogleClientId, ""}))),
            kGoogleConnectFirstMessage);
  EXPECT_TRUE(fake.requests().empty());

  store_token("1//a+b/~");
  fake.script("POST", "/token", {{.body = R"({"access_token":"ya29.x"})"}});
  auto token = refresh(backend_with({test::kTestGoogleClientId, ""}));
  ASSERT_TRUE(token) << token.error();
  EXPECT_EQ(token.value(), "ya29.x");
  // The pairs go out as form data: '/' becomes %2F, '~' becomes %7E and '+' becomes %2B. A bare
  // '+' would be read as a space and change the token. Without a secret there is no client_secret
  // pair, not even an empty one.
  EXPECT_EQ(only_body(), std::string("client_id=") + test::kTestGoogleClientId +
                             "&grant_type=refresh_token&refresh_token=1%2F%2Fa%2Bb%2F%7E");
  auto request = fake.requests()[0];
  EXPECT_EQ(request["path"], "/token");
  EXPECT_EQ(request["scheme"], "https");
  // Starts false so that a request without any Content-Type header fails too. The client
  // identifies itself in the body, hence no Authorization header.
  bool form_type = false;
  for (const auto& header : request["headers"]) {
    EXPECT_NE(header[0].get<std::string>(), "Authorization");
    if (header[0] == "Content-Type") form_type = header[1] == "application/x-www-form-urlencoded";
  }
  EXPECT_TRUE(form_type);
}

TEST_F(GoogleTokenTest, RefreshWithSecretAtTheFakeGoogle) {
  // A refresh token the fake issued through a code, as a connect would have stored it.
  auto backend = configured_backend();
  fake.script("POST", "/token", {{.status = 400, .body = R"({"error":"invalid_grant"})"}});
  store_token("unknown-token");
  // A refused grant asks the user to reconnect, unlike a missing or malformed stored token, which
  // asks them to connect first and sends nothing.
  EXPECT_EQ(message_of(refresh(backend)), kGoogleReconnectMessage);
  auto body = only_body();
  EXPECT_EQ(body, std::string("client_id=") + test::kTestGoogleClientId +
                      "&client_secret=" + test::kTestGoogleClientSecret +
                      "&grant_type=refresh_token&refresh_token=unknown-token");
}

TEST_F(GoogleTokenTest, NothingIsSentWithoutAUsableStoredToken) {
  auto backend = configured_backend();
  EXPECT_EQ(message_of(refresh(backend)), kGoogleConnectFirstMessage);
  // One byte too long, a space, and a non-ASCII letter: each breaks the token form, and such a
  // stored value is treated like no token at all.
  for (std::string stored : {std::string(4097, 'a'), std::string("a b"), std::string("\xC3\xA9")}) {
    store_token(stored);
    EXPECT_EQ(message_of(refresh(backend)), kGoogleConnectFirstMessage);
  }
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(GoogleTokenTest, UnconfiguredBuildNeverReadsTheStore) {
  store_token("token");
  // Read after store_token, so the comparison below covers the refresh alone. Configuration has to
  // be checked before the store is touched.
  auto calls = secrets->call_count();
  EXPECT_EQ(message_of(refresh(backend_with({"", "secret"}))), kBloggerNotConfiguredMessage);
  EXPECT_EQ(secrets->call_count(), calls);
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(GoogleTokenTest, StoreFailurePassesItsMessage) {
  store_token("token");
  // A store that fails must not look like an empty one: the user would be told to connect although
  // a token may be there.
  secrets->fail_next_call();
  EXPECT_EQ(message_of(refresh(configured_backend())), kKeyUnreadableMessage);
}

TEST_F(GoogleTokenTest, AccessTokenForms) {
  struct Case {
    std::string about;
    std::string body;
    bool accepted;
  };
  // The JSON of each case is well formed, so a refusal here comes from the access token itself or
  // from the shape of the answer, and gives the reconnect message.
  const Case cases[] = {
      {"4,096 bytes", R"({"access_token":")" + std::string(4096, 'a') + R"("})", true},
      {"4,097 bytes", R"({"access_token":")" + std::string(4097, 'a') + R"("})", false},
      {"empty", R"({"access_token":""})", false},
      {"a space", R"({"access_token":"a b"})", false},
      {"non-ASCII", R"({"access_token":"\u00e9"})", false},
      {"a lone surrogate escape", R"({"access_token":"a\ud800"})", false},
      {"a number", R"({"access_token":5})", false},
      {"missing", R"({"refresh_token":"a"})", false},
      {"an array", R"(["access_token"])", false},
  };
  // One backend and one stored token serve all cases. The accepted case comes first, so a
  // remembered access token would make the next ones pass wrongly; and a refusal must leave the
  // stored token in place, or the following case would get the connect-first message.
  auto backend = configured_backend();
  store_token("refresh");
  for (const auto& one : cases) {
    fake.script("POST", "/token", {{.body = one.body}});
    auto token = refresh(backend);
    EXPECT_EQ(token.ok(), one.accepted) << one.about;
    if (!token) {
      EXPECT_EQ(token.error(), kGoogleReconnectMessage) << one.about;
    }
  }
}

TEST_F(GoogleTokenTest, AnswerBodies) {
  // The text around the padding takes 27 bytes, 25 before it and 2 after, which leaves 16,357
  // bytes of 'p'.
  const std::string padded_16384 =
      R"({"access_token":"a","p":")" + std::string(16384 - 27, 'p') + R"("})";
  ASSERT_EQ(padded_16384.size(), 16384u);
  struct Case {
    std::string about;
    FakeReply reply;
    std::string message;  // empty: accepted
  };
  // A good status with an unusable body gives the general failure message; another status or a
  // lost connection asks for a reconnect. The extra byte in the oversized cases is a space, which
  // is valid after the value, so only the size can refuse them. A chunked reply declares no
  // length, so there the limit has to hold on the bytes read. A lone surrogate does no harm in
  // members that are not taken.
  const Case cases[] = {
      {"16,384 bytes", {.body = padded_16384}, ""},
      {"16,385 bytes", {.body = padded_16384 + " "}, std::string(kBloggerFailedMessage)},
      {"16,385 bytes chunked",
       {.body = padded_16384 + " ", .chunked = true},
       std::string(kBloggerFailedMessage)},
      {"declared beyond the limit",
       {.headers = {{"content-length", "16385"}}, .body = padded_16384 + " "},
       std::string(kBloggerFailedMessage)},
      {"white space after the value", {.body = "{\"access_token\":\"a\"} \r\n"}, ""},
      {"text after the value",
       {.body = R"({"access_token":"a"} x)"},
       std::string(kBloggerFailedMessage)},
      {"empty body", {.body = ""}, std::string(kBloggerFailedMessage)},
      {"lone surrogate escape in a member not taken",
       {.body = R"({"access_token":"a","scope":"\ud800","\udc00":1})"},
       ""},
      {"400",
       {.status = 400, .body = R"({"access_token":"a"})"},
       std::string(kGoogleReconnectMessage)},
      {"302 not followed",
       {.status = 302, .headers = {{"location", "https://oauth2.googleapis.com/token"}}},
       std::string(kGoogleReconnectMessage)},
      {"500", {.status = 500}, std::string(kGoogleReconnectMessage)},
      {"connection dropped", {.drop = true}, std::string(kGoogleReconnectMessage)},
  };
  for (const auto& one : cases) {
    auto answer = exchange_answered(one.reply);
    EXPECT_EQ(answer.ok() ? "" : answer.error(), one.message) << one.about;
    fake.reset();
  }
}

TEST_F(GoogleTokenTest, PlainHttpIsRefused) {
  platform::HttpRequest request;
  // Aims at the fake's own plain HTTP port, so the empty request list shows that the client
  // refused before sending.
  request.url = "http://127.0.0.1:" + std::to_string(fake.http_port()) + "/token";
  request.body_limit = 100;
  auto http = client(*configured_backend());
  auto outcome = run_task(runtime, http->send(request));
  EXPECT_EQ(outcome.kind, platform::HttpOutcomeKind::NotSent);
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace tellora
