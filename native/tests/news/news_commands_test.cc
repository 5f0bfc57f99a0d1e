/*
 * Runs the news commands for categories, articles and opening a source from call to answer,
 * against fake services and a recording browser. A test normally signs in, scripts its replies and
 * then compares the settled text of a call. A query is read and checked before a request goes out
 * with the bearer token, and an accepted page leaves its links behind for news_open_source. Those
 * links belong to the session generation they were loaded in, which is why several tests raise
 * that counter. The last test drives the HTTP client without the commands.
 */
#include "news/news_commands.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/close_protocol.h"
#include "commands/open_in_browser.h"
#include "news/news_backend.h"
#include "news/news_query.h"
#include "support/ai_router_fixture.h"
#include "support/recording_browser.h"
#include "support/run_task.h"

namespace tellora {
namespace {

using Json = nlohmann::json;
using test::FakeReply;

const std::string kCategoriesPath = "/api/tellora/news/categories";
const std::string kCatalogPath = "/api/tellora/news/catalog";
const std::string kScope = std::string(64, 'c');

std::string usage_of(int counted) {
  return R"("usage":{"countedSummaries":)" + std::to_string(counted) +
         R"(,"summariesInCurrentBatch":37,"chargedKredo":1})";
}

// The id and address are pasted in without escaping, so they must hold no quotes or backslashes.
std::string article_json(const std::string& id, const std::string& url) {
  return R"({"id":")" + id + R"(","title":"Başlık","summary":"Özet.","sourceName":"Kaynak",)" +
         R"("sourceUrl":")" + url + R"(","publishedAt":null,"category":"gundem"})";
}

// A page of `ids`, their sources under haber.example.com, padded with an unknown key to
// `bytes` bytes when given.
std::string page_of(const std::vector<std::string>& ids, std::size_t bytes = 0) {
  std::string list;
  for (const auto& id : ids) {
    if (!list.empty()) list += ",";
    list += article_json(id, "https://haber.example.com/h/" + id);
  }
  std::string tail = R"(],"nextOffset":null,)" + usage_of(0) + "}";
  std::string head = R"({"articles":[)" + list;
  if (bytes == 0) return head + tail;
  // The padding closes the article list itself, so the "]," that starts the tail is cut off again
  // by substr(2).
  std::string pad = R"(],"pad":")";
  // The two characters cut from the tail are made up for by the quote and comma after the filling,
  // so the total is exactly `bytes`. The value must be at least as large as the three parts
  // together, because the unsigned subtraction would otherwise wrap round to a huge length.
  std::size_t fill = bytes - head.size() - pad.size() - tail.size();
  return head + pad + std::string(fill, 'x') + "\"," + tail.substr(2);
}

std::string categories_reply() {
  return R"({"accountScope":")" + kScope +
         R"(","categories":[{"slug":"gundem","name":"Gündem"}],"tariffEnabled":true})";
}

// The header names of a recorded request, in lower case and byte order.
std::vector<std::string> header_names(const Json& request) {
  std::vector<std::string> names;
  for (const auto& header : request["headers"]) {
    std::string name = header[0];
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The recorded name is put in lower case but `name` is not, so callers pass it in lower case. The
// first match is returned, and "(absent)" makes a missing header readable in a failed comparison.
std::string header_value(const Json& request, std::string_view name) {
  for (const auto& header : request["headers"]) {
    std::string key = header[0];
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == name) return header[1];
  }
  return "(absent)";
}

// Adds a news backend to the router fixture, with its requests routed to the fake services and its
// browser replaced by one that records addresses.
class NewsCommands : public test::AiRouterFixture {
 protected:
  void SetUp() override {
    AiRouterFixture::SetUp();
    news_ = create_news_backend({.routing = fake_.routing(), .browser = browser_, .client = {}});
    // Registered with the app before a test makes its first call. The fixture keeps its own
    // pointer so that a test can close the backend and resume it.
    app_.states().manage(news_);
  }

  // The answer's JSON text, or its rejection message.
  static std::string settle(std::future<Answer> pending) {
    // Blocks until the command has answered. The prefix keeps a rejection from being mistaken for
    // a payload with the same text.
    auto answer = pending.get();
    return answer.ok ? answer.payload : "rejected: " + answer.payload;
  }
  std::string categories() { return settle(call("news_categories", Json::object())); }
  // The query as the channel reads it from the page's text (whole numbers unsigned).
  std::future<Answer> start_articles(const Json& query) {
    return call("news_articles", {{"query", Json::parse(query.dump())}});
  }
  std::string articles(Json query = {{"limit", 12}, {"offset", 0}}) {
    return settle(start_articles(query));
  }
  std::string open(std::string id) { return settle(call("news_open_source", {{"id", id}})); }

  // Builds the text settle() gives for a rejection, so expectations can name the message constant.
  static std::string rejected(std::string_view message) {
    return "rejected: " + std::string(message);
  }

  // Created together with the fixture, because SetUp() already hands it to the backend.
  std::shared_ptr<test_support::RecordingBrowser> browser_ =
      std::make_shared<test_support::RecordingBrowser>();
  std::shared_ptr<NewsBackend> news_;
};

TEST_F(NewsCommands, SignedOutNothingIsSent) {
  EXPECT_EQ(categories(), rejected(kNewsConnectAccountMessage));
  EXPECT_EQ(articles(), rejected(kNewsConnectAccountMessage));
  // The missing account is noticed before a request is made, so the services see nothing.
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(NewsCommands, CategoriesAreFetchedWithTheBearerTokenAndNoHeaderOfTheirOwn) {
  sign_in();
  fake_.script("GET", kCategoriesPath, {{.body = categories_reply()}});
  EXPECT_EQ(categories(), categories_reply());
  auto request = fake_.requests().at(0);
  EXPECT_EQ(request["scheme"], "https");
  EXPECT_EQ(request["method"], "GET");
  // The complete list of names is compared, so an extra header added by the client would fail
  // here.
  EXPECT_EQ(header_names(request), (std::vector<std::string>{"authorization", "host"}));
  EXPECT_EQ(header_value(request, "authorization"), "Bearer " + test::kFixtureToken);
}

TEST_F(NewsCommands, TheArticleRequestSendsTheQueryAsReceivedAndRemembersItsLinks) {
  sign_in();
  fake_.script("POST", kCatalogPath, {{.body = page_of({"a1", "a2"})}});
  auto answer = articles({{"topics", {"spor", "gundem"}}, {"limit", 12}, {"offset", 0}});
  EXPECT_EQ(answer, page_of({"a1", "a2"}));
  auto request = fake_.requests().at(0);
  // The topics keep the order given, and the lists the query left out are written as empty arrays.
  EXPECT_EQ(request["body"],
            R"({"topics":["spor","gundem"],"terms":[],"languages":[],"limit":12,"offset":0})");
  EXPECT_EQ(request["method"], "POST");
  EXPECT_EQ(header_names(request),
            (std::vector<std::string>{"authorization", "content-length", "content-type", "host"}));
  EXPECT_EQ(header_value(request, "authorization"), "Bearer " + test::kFixtureToken);
  EXPECT_EQ(header_value(request, "content-type"), "application/json");
  // Opening succeeds because the page accepted above contained this id. The answer of a successful
  // open is JSON null.
  EXPECT_EQ(open("a2"), "null");
  EXPECT_EQ(browser_->opened(), (std::vector<std::string>{"https://haber.example.com/h/a2"}));
}

TEST_F(NewsCommands, EachStatusHasItsText) {
  sign_in();
  const std::vector<std::pair<int, std::string_view>> statuses = {
      {401, kNewsConnectAccountMessage}, {403, kNewsConnectAccountMessage},
      {402, kNewsCreditNeededMessage},   {422, kNewsInvalidSearchMessage},
      {429, kNewsRateLimitMessage},      {400, kNewsUnreachableMessage},
      {404, kNewsUnreachableMessage},    {500, kNewsUnreachableMessage},
      {204, kNewsUnreachableMessage},    {201, kNewsUnreachableMessage}};
  for (const auto& [status, message] : statuses) {
    // Each reply has a well-formed page as its body, so the status alone causes the refusal. This
    // holds for 201 and 204 too, although they are success codes.
    fake_.script("POST", kCatalogPath, {{.status = status, .body = page_of({"a1"})}});
    EXPECT_EQ(articles(), rejected(message)) << status;
  }
}

TEST_F(NewsCommands, ARedirectIsNotFollowed) {
  sign_in();
  fake_.script("GET", kCategoriesPath,
               {{.status = 301, .headers = {{"Location", "https://corvellan.example/elsewhere"}}}});
  // The target would give a good answer, so a client that followed the redirect would return
  // categories and record a second request.
  fake_.script("GET", "/elsewhere", {{.body = categories_reply()}});
  EXPECT_EQ(categories(), rejected(kNewsUnreachableMessage));
  EXPECT_EQ(fake_.requests().size(), 1u);
}

TEST_F(NewsCommands, ADroppedConnectionIsUnreachable) {
  sign_in();
  fake_.script("GET", kCategoriesPath, {{.drop = true}});
  EXPECT_EQ(categories(), rejected(kNewsUnreachableMessage));
}

TEST_F(NewsCommands, TheBodyIsBoundedAt256000Bytes) {
  sign_in();
  const std::string exact = page_of({"a1"}, 256'000);
  const std::string over = page_of({"a1"}, 256'001);
  ASSERT_EQ(exact.size(), 256'000u);
  ASSERT_EQ(over.size(), 256'001u);
  // The replies are used up in order, one for each call below. The chunked one declares no length,
  // so its excess shows just when the received bytes are counted.
  fake_.script("POST", kCatalogPath,
               {{.body = exact}, {.body = over}, {.body = over, .chunked = true}});
  // The padding key is missing from the answer, which shows that the page is written anew from the
  // known fields rather than passed through.
  EXPECT_EQ(articles(), page_of({"a1"}));
  EXPECT_EQ(articles(), rejected(kNewsInvalidAnswerMessage));  // declared length
  EXPECT_EQ(articles(), rejected(kNewsInvalidAnswerMessage));  // received bytes
}

TEST_F(NewsCommands, AnEchoedTokenRefusesTheReplyAndRemembersNothing) {
  sign_in();
  std::string escaped = test::kFixtureToken;
  // With its first letter escaped, the token is not found in the raw bytes of the reply and
  // appears only once the JSON is decoded. The second reply therefore tests the decoded text.
  escaped.replace(0, 1, "\\u0074");  // "t" written as an escape
  fake_.script(
      "POST", kCatalogPath,
      {{.body = page_of({"a1"}).replace(page_of({"a1"}).find("Özet."), 5, test::kFixtureToken)},
       {.body = page_of({"a1"}).replace(page_of({"a1"}).find("Özet."), 5, escaped)}});
  EXPECT_EQ(articles(), rejected(kNewsInvalidAnswerMessage));
  EXPECT_EQ(articles(), rejected(kNewsInvalidAnswerMessage));
  // Both refused pages contained a1, and neither made it openable.
  EXPECT_EQ(open("a1"), rejected(kNewsLinkGoneMessage));
}

TEST_F(NewsCommands, BadQueriesStopBeforeTheTokenOrTheNetwork) {
  sign_in();
  // Values out of range get the message about the search. The unknown key further down fails
  // earlier, while the arguments are read, and so gets the argument error.
  EXPECT_EQ(articles({{"limit", 0}}), rejected(kNewsInvalidSearchMessage));
  EXPECT_EQ(articles({{"offset", 201}}), rejected(kNewsInvalidSearchMessage));
  auto unknown = settle(start_articles({{"limit", 12}, {"page", 2}}));
  EXPECT_EQ(unknown,
            "rejected: invalid args `query` for command `news_articles`: invalid JSON for struct "
            "NewsQuery");
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(NewsCommands, OnlyDeliveredIdsOfTheCurrentSessionOpen) {
  sign_in();
  fake_.script("POST", kCatalogPath, {{.body = page_of({"a1"})}});
  ASSERT_EQ(articles(), page_of({"a1"}));
  // Four ids that were not delivered: another id, one with a space, one of 121 characters and one
  // differing in letter case. They share one message.
  EXPECT_EQ(open("a2"), rejected(kNewsLinkGoneMessage));
  EXPECT_EQ(open("a 1"), rejected(kNewsLinkGoneMessage));
  EXPECT_EQ(open(std::string(121, 'a')), rejected(kNewsLinkGoneMessage));
  EXPECT_EQ(open("A1"), rejected(kNewsLinkGoneMessage));
  ai_.session_generation->fetch_add(1);  // a sign-out and a new sign-in
  // The same id was openable a moment ago as far as the list goes; the raised generation alone
  // puts it out of reach.
  EXPECT_EQ(open("a1"), rejected(kNewsLinkGoneMessage));
  EXPECT_TRUE(browser_->opened().empty());
}

TEST_F(NewsCommands, ABrowserThatDoesNotStartIsTheAnswer) {
  sign_in();
  fake_.script("POST", kCatalogPath, {{.body = page_of({"a1"})}});
  ASSERT_EQ(articles(), page_of({"a1"}));
  // The link is known and the browser is asked, but it reports failure, and that failure becomes
  // the command's answer.
  browser_->accept = false;
  EXPECT_EQ(open("a1"), rejected(kBrowserFailedMessage));
}

TEST_F(NewsCommands, ASessionChangeDuringAHeldLoadAnswersSessionChanged) {
  sign_in();
  fake_.script("POST", kCatalogPath, {{.body = page_of({"a1"}), .hold = true}});
  auto pending = start_articles({{"limit", 12}, {"offset", 0}});
  // The request must be under way before the generation changes, otherwise the load would start in
  // the new session and the test would prove nothing.
  fake_.wait_held(1);
  ai_.session_generation->fetch_add(1);
  fake_.release();
  EXPECT_EQ(settle(std::move(pending)), rejected(kNewsSessionChangedMessage));
  // The page that arrived late is not remembered, neither for the old session nor for the new one.
  EXPECT_EQ(open("a1"), rejected(kNewsLinkGoneMessage));
}

TEST_F(NewsCommands, ACloseEndsAHeldRequestAndAnAbortLetsTheNextOneThrough) {
  sign_in();
  // The held reply is for the call that the close interrupts, the second for the call made after
  // the close is called off.
  fake_.script("GET", kCategoriesPath,
               {{.body = categories_reply(), .hold = true}, {.body = categories_reply()}});
  auto pending = call("news_categories", Json::object());
  fake_.wait_held(1);
  mark_news_closing(*news_);
  // Answered without a release: the transfer ended.
  EXPECT_EQ(settle(std::move(pending)), rejected(kNewsSessionChangedMessage));
  // Takes back the closing mark, after which a new request completes in the normal way.
  resume_news_after_close_abort(*news_);
  EXPECT_EQ(categories(), categories_reply());
}

TEST_F(NewsCommands, AnUntrustedWindowIsRefusedFirst) {
  sign_in();
  for (auto [command, args] :
       std::vector<std::pair<std::string, Json>>{{"news_categories", Json::object()},
                                                 {"news_articles", {{"query", Json::object()}}},
                                                 {"news_open_source", {{"id", "a1"}}}}) {
    // The id a1 was not delivered in this test, so getting the window message rather than the one
    // about a lost link shows that the window is checked first.
    EXPECT_EQ(settle(call(command, args, "print")), rejected(kUntrustedWindow)) << command;
  }
  EXPECT_TRUE(fake_.requests().empty());
}

TEST(NewsClient, SpeaksHttpsOnly) {
  test::FakeServices fake;
  fake.script("GET", "/plain", {{.body = "x"}});
  // Before the client, whose transfer threads hand the outcome over to it.
  platform::Runtime runtime{1, 1};
  auto client = build_news_http_client(fake.routing());
  ASSERT_TRUE(client);
  platform::HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(fake.http_port()) + "/plain";
  // The one-byte body would fit this limit, so the size cannot be the reason for the refusal.
  request.body_limit = 10;
  auto outcome = test::run_task(runtime, client->send(request));
  // NotSent, together with the empty request record, shows that a plain http address is turned
  // down before anything leaves the client.
  EXPECT_EQ(outcome.kind, platform::HttpOutcomeKind::NotSent);
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace tellora
