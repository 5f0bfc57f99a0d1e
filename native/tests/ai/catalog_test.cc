/*
 * Runs the whole catalogue load against scripted HTTP answers and a clock moved by hand, so
 * paging, merging, probing, time limits and cancelling can be tested without a network. A script
 * sets the replies for one method and path, a load then runs to its end, and the test compares the
 * catalogue or error text and often the requests sent. Scripting a path again replaces its
 * replies, and the last reply repeats when more requests come. Tests with a held reply run the
 * load on a second thread, because running a task blocks its caller.
 */
#include "ai/catalog.h"

#include <gtest/gtest.h>

#include "ai/catalog_shaping.h"
#include "ai/provider_api.h"
#include "support/fake_ai_http.h"
#include "support/run_task.h"

namespace tellora {
namespace {

using Json = nlohmann::json;
using test::ScriptedReply;
using namespace std::chrono_literals;

// The body comes first because most tests vary only that; the status defaults to 200.
ScriptedReply json_reply(const Json& body, long status = 200) {
  return {status, {{"content-type", "application/json"}}, body.dump()};
}

// Wraps bare ids in the {"data": [{"id": ...}]} form of a list page. Tests that need paging
// members add them to the result.
Json data_of(std::vector<std::string> ids) {
  Json data = Json::array();
  for (auto& id : ids) data.push_back({{"id", id}});
  return {{"data", data}};
}

// Each test gets a fresh client, clock and runtime, so scripts and recorded requests do not carry
// over. runtime_ is declared last and thus destroyed first, while the client and clock used by its
// tasks still exist.
class CatalogTest : public testing::Test {
 protected:
  // Blocks until the load has finished. A test that must act during a load has to call this from
  // another thread.
  Result<Json> load(ResolvedConnection connection, platform::CancelSource cancel = {}) {
    return test::run_task(runtime_, load_model_catalog(&http_, clock_, connection, cancel));
  }
  // Gives the error text, or the catalogue as text after an unexpected success, so a failed
  // comparison shows what was loaded.
  std::string message(ResolvedConnection connection) {
    auto loaded = load(std::move(connection));
    return loaded ? loaded.value().dump() : loaded.error();
  }

  test::FakeAiHttp http_;
  test::ManualClock clock_;
  platform::Runtime runtime_{2, 2};
};

const ResolvedConnection kOpenAi{"c1", "O", "openai", "https://api.example.com/v1", "sk-key-12345"};
const ResolvedConnection kAnthropic{"c2", "A", "anthropic", "https://anthropic.example",
                                    "ant-key-123"};
const ResolvedConnection kGateway{"c3", "G", "gateway", "https://gw.example/v1", "gw-key-12345"};
// Uses the same provider and address as kGateway, so any difference in behaviour between the two
// comes from the connection's id or key.
const ResolvedConnection kManaged{"tellora-account", "T", "gateway", "https://gw.example/v1",
                                  "tellora_session-token"};
const ResolvedConnection kLocal{"c4", "L", "custom", "http://localhost:11434/v1", "ollama"};

TEST_F(CatalogTest, ListsFilteredModelsWithTheDirectModeAndSendsOnlyTheKeyHeaders) {
  // One list covers three rules: "whisper-1" is filtered out, the repeated "gpt-4o" becomes one
  // record with the later name, and the paging members are ignored for this provider.
  http_.script("GET", "/v1/models",
               {json_reply({{"data", Json::array({{{"id", "gpt-4o"}},
                                                  {{"id", "whisper-1"}},
                                                  {{"id", "gpt-4o"}, {"name", "GPT-4o"}}})},
                            {"has_more", true},
                            {"last_id", "x"}})});
  auto catalog = load(kOpenAi);
  ASSERT_TRUE(catalog) << catalog.error();
  EXPECT_EQ(
      catalog.value(),
      (Json{{"connectionId", "c1"},
            {"models", Json::array({{{"id", "gpt-4o"}, {"name", "GPT-4o"}, {"available", true}}})},
            {"modes", catalog_modes("openai")}}));
  auto requests = http_.requests();
  ASSERT_EQ(requests.size(), 1u);  // "has_more" pages only Anthropic lists
  EXPECT_EQ(requests[0].url, "https://api.example.com/v1/models");
  // Compares the complete header list, so an additional header fails the test as well as a missing
  // one.
  EXPECT_EQ(requests[0].headers, (HeaderList{{"content-type", "application/json"},
                                             {"accept-encoding", "identity"},
                                             {"authorization", "Bearer sk-key-12345"}}));
}

TEST_F(CatalogTest, PagesTheAnthropicListUpToTenPages) {
  // The second page says has_more as the string "true". Only a boolean continues the paging, so
  // the load ends after two requests.
  http_.script("GET", "/v1/models",
               {json_reply({{"data", Json::array({{{"id", "claude-a"}}})},
                            {"has_more", true},
                            {"last_id", "claude-a+b/c:1"}}),
                json_reply({{"data", Json::array({{{"id", "claude-b"}}})}, {"has_more", "true"}})});
  auto catalog = load(kAnthropic);
  ASSERT_TRUE(catalog) << catalog.error();
  EXPECT_EQ(catalog.value()["models"].size(), 2u);
  auto requests = http_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].url, "https://anthropic.example/v1/models?limit=1000");
  // The cursor is the last_id of the page before, percent-encoded for the query: + becomes %2B, /
  // becomes %2F and : becomes %3A. Sent raw, the + could be read as a space.
  EXPECT_EQ(requests[1].url,
            "https://anthropic.example/v1/models?limit=1000&after_id=claude-a%2Bb%2Fc%3A1");
  // This provider receives the key in x-api-key together with a version header, and no
  // authorization header.
  EXPECT_EQ(requests[0].headers, (HeaderList{{"content-type", "application/json"},
                                             {"accept-encoding", "identity"},
                                             {"x-api-key", "ant-key-123"},
                                             {"anthropic-version", "2023-06-01"}}));
}

TEST_F(CatalogTest, AnthropicPagingEndsAfterTenPagesAndCountsEntries) {
  // The single reply always promises another page and repeats, so without a page limit the load
  // would never end. The tenth answer still says has_more, and the result is an error instead of a
  // partial list.
  http_.script("GET", "/v1/models",
               {json_reply({{"data", Json::array()}, {"has_more", true}, {"last_id", "m"}})});
  EXPECT_EQ(message(kAnthropic), kCatalogPagesMessage);
  EXPECT_EQ(http_.requests().size(), 10u);

  std::vector<std::string> many;
  // The limit counts entries over all pages: 9,999 and 2 make 10,001 and are refused, while 9,999
  // and 1 make exactly 10,000 and pass.
  for (int i = 0; i < 9'999; ++i) many.push_back("m" + std::to_string(i));
  Json first = data_of(many);
  first["has_more"] = true;
  first["last_id"] = "m9998";
  http_.script("GET", "/v1/models", {json_reply(first), json_reply(data_of({"x", "y"}))});
  EXPECT_EQ(message(kAnthropic), kCatalogTooLargeMessage);
  http_.script("GET", "/v1/models", {json_reply(first), json_reply(data_of({"x"}))});
  auto catalog = load(kAnthropic);
  ASSERT_TRUE(catalog);
  EXPECT_EQ(catalog.value()["models"].size(), 10'000u);
}

// Members the catalogue does not read, however large, deep or telling, change nothing.
TEST_F(CatalogTest, AnthropicEntriesGiveTheSameCatalogueWhateverTheirOtherMembers) {
  Json deep = Json::object();
  for (int i = 0; i < 100; ++i) deep = Json{{"d", deep}};
  // "echo" holds the connection's own key. In a member that is not read it must not cause a
  // refusal, unlike a key in a model's name. "name_hint" contains a nested name that must not be
  // taken for the model's.
  const Json extra = {{"type", "model"},
                      {"created_at", "2026-01-05T09:30:00Z"},
                      {"deep", deep},
                      {"echo", "ant-key-123"},
                      {"many", Json(std::vector<int>(20'000, 1))},
                      {"name_hint", {{"name", "Sahte"}}}};
  // Two linked pages, so that the comparison also covers a model repeated across a page border.
  auto pages = [](const Json& first, const Json& second) {
    return std::vector<ScriptedReply>{
        json_reply({{"data", first}, {"has_more", true}, {"last_id", "claude-b"}}),
        json_reply({{"data", second}, {"has_more", false}})};
  };
  const Json first = Json::array({{{"id", "claude-a"}, {"display_name", "Claude A"}},
                                  {{"id", "claude-b"}, {"deprecated", true}}});
  const Json second = Json::array({{{"id", "claude-a"}, {"display_name", "Claude A2"}},
                                   {{"id", "claude-c"}, {"name", 3}, {"display_name", "C"}}});
  http_.script("GET", "/v1/models", pages(first, second));
  auto plain = load(kAnthropic);
  ASSERT_TRUE(plain) << plain.error();

  Json padded_first = first;
  Json padded_second = second;
  for (auto* page : {&padded_first, &padded_second}) {
    // update would overwrite members of the same name, but extra shares none with the entries, so
    // the padded pages differ only by additions.
    for (auto& entry : *page) entry.update(extra);
  }
  http_.script("GET", "/v1/models", pages(padded_first, padded_second));
  auto padded = load(kAnthropic);
  ASSERT_TRUE(padded) << padded.error();
  EXPECT_EQ(padded.value(), plain.value());
  // Comparing two loads would not notice an error common to both, so the records are also spelled
  // out. "claude-a" keeps its first place with the name from page two, and "claude-c" falls back
  // to its id because its name is a number.
  EXPECT_EQ(plain.value()["models"], Json::parse(R"([
              {"available":true,"id":"claude-a","name":"Claude A2"},
              {"available":false,"description":"Şu an kullanılamıyor","id":"claude-b",
               "name":"claude-b"},
              {"available":true,"id":"claude-c","name":"claude-c"}])"));
}

TEST_F(CatalogTest, MergesTheGatewayCatalogueOverTheProviderList) {
  // This reply serves all the loads below, while the catalogue path is scripted anew for each
  // situation.
  http_.script("GET", "/v1/models",
               {json_reply({{"data", Json::array({{{"id", "p1"}},
                                                  {{"id", "p2"}, {"available", false}},
                                                  {{"id", "p3"}}})}})});
  http_.script(
      "GET", "/v1/catalog",
      {json_reply(
          {{"models",
            Json::array({{{"id", "p2"}}, {{"id", "c1"}, {"name", "Katalog"}}, {{"id", "p1"}}})}})});
  auto catalog = load(kGateway);
  ASSERT_TRUE(catalog) << catalog.error();
  // Catalogue models come first in their own order. p2 is unavailable because the provider says
  // so, c1 because the provider does not list it, and p3 is appended from the provider's list.
  EXPECT_EQ(catalog.value()["models"], Json::parse(R"([
              {"available":false,"description":"Şu an kullanılamıyor","id":"p2","name":"p2"},
              {"available":false,"description":"Şu an kullanılamıyor","id":"c1","name":"Katalog"},
              {"available":true,"id":"p1","name":"p1"},
              {"available":true,"id":"p3","name":"p3"}])"));
  EXPECT_EQ(catalog.value()["modes"], catalog_modes("gateway"));
  EXPECT_EQ(http_.requests()[1].url, "https://gw.example/v1/catalog?show_all=true");

  // 404 and 405 mean that the gateway offers no catalogue, so the provider's three models are used
  // alone.
  for (long status : {404L, 405L}) {
    http_.script("GET", "/v1/catalog", {json_reply({{"error", "none"}}, status)});
    auto plain = load(kGateway);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(plain.value()["models"].size(), 3u);
  }
  // Other failures are not hidden behind the provider list: a successful answer of the wrong shape
  // and a 500 both fail the whole load.
  http_.script("GET", "/v1/catalog", {json_reply({{"models", "all"}})});
  EXPECT_EQ(message(kGateway), kCatalogShapeMessage);
  http_.script("GET", "/v1/catalog", {json_reply({{"data", "all"}}, 500)});
  EXPECT_EQ(message(kGateway), "API isteği tamamlanamadı (HTTP 500).");
}

TEST_F(CatalogTest, RefusalsOfTheListPage) {
  // The same 401 leads to different advice: the managed account is told that its session has
  // expired, the plain gateway connection to check its key.
  http_.script("GET", "/v1/models", {json_reply({{"error", "x"}}, 401)});
  EXPECT_EQ(message(kManaged), kSessionExpiredMessage);
  EXPECT_EQ(message(kGateway), "API anahtarı kabul edilmedi. Profil ayarlarını kontrol edin.");
  http_.script("GET", "/v1/models", {json_reply({{"data", "x"}})});
  EXPECT_EQ(message(kOpenAi), kCatalogShapeMessage);
  // No answer at all and a transfer that breaks off give the same message, although the second one
  // carries status 200.
  http_.script("GET", "/v1/models", {{200, {}, "", AiHttpEnd::NoAnswer}});
  EXPECT_EQ(message(kOpenAi), kApiConnectionMessage);
  http_.script("GET", "/v1/models", {{200, {}, "", AiHttpEnd::ReceiveFailed}});
  EXPECT_EQ(message(kOpenAi), kApiConnectionMessage);
  // 2,000,001 spaces are over the size limit and no JSON either. The expected text shows that the
  // size is reported, not the syntax.
  http_.script("GET", "/v1/models", {{200, {}, std::string(2'000'001, ' ')}});
  EXPECT_EQ(message(kOpenAi), kApiTooLargeMessage);
  // Here the key stands in a name that would be displayed, so the complete answer is refused and
  // not just this entry.
  http_.script(
      "GET", "/v1/models",
      {json_reply({{"data", Json::array({{{"id", "m"}, {"name", "key: sk-key-12345"}}})}})});
  EXPECT_EQ(message(kOpenAi),
            "API yanıtı güvenli biçimde gösterilemedi. Anahtarın açığa "
            "çıkmasını önlemek için yanıt reddedildi.");
  auto no_client = test::run_task(runtime_, load_model_catalog(nullptr, clock_, kOpenAi, {}));
  EXPECT_EQ(no_client.error(), kAiClientUnavailableMessage);
  // Plain HTTP is accepted for local addresses only, and this host is not one.
  auto bad_address = kOpenAi;
  bad_address.base_url = "http://api.example.com";
  EXPECT_EQ(message(bad_address),
            "API adresi HTTPS olmalı; yerel bağlantılar için HTTP kullanılabilir.");
}

TEST_F(CatalogTest, ProbesALocalRuntimeWithoutTheKey) {
  http_.script("GET", "/v1/models", {json_reply(data_of({"llama3", "qwen"}))});
  http_.script("GET", "/api/version", {json_reply({{"version", "0.12.3"}})});
  // The running-models answer names "llama3" twice. The first entry wins here, so the context
  // length is 8192 and not 4, the reverse of repeated catalogue entries, where the later content
  // wins.
  http_.script(
      "GET", "/api/ps",
      {json_reply({{"models", Json::array({{{"model", "llama3"}, {"context_length", 8192}},
                                           {{"model", "llama3"}, {"context_length", 4}}})}})});
  auto catalog = load(kLocal);
  ASSERT_TRUE(catalog) << catalog.error();
  EXPECT_EQ(catalog.value()["localRuntime"],
            Json::parse(R"({"generationTimeoutMs":300000,"kind":"ollama",
                            "loadedModels":[{"contextLength":8192,"id":"llama3"}],
                            "version":"0.12.3"})"));
  auto requests = http_.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The probes go to the origin of the address, so the connection's /v1 path is left out. Their
  // only header is accept-encoding, which keeps the key out of them, and they use their own size
  // limit.
  EXPECT_EQ(requests[1].url, "http://localhost:11434/api/version");
  EXPECT_EQ(requests[1].headers, (HeaderList{{"accept-encoding", "identity"}}));
  EXPECT_EQ(requests[1].limit, kRuntimeProbeLimit);

  // "v1" is not a version in the expected form. The runtime is then left unrecognised, but the
  // model list still loads.
  http_.script("GET", "/api/version", {json_reply({{"version", "v1"}})});
  catalog = load(kLocal);
  ASSERT_TRUE(catalog);
  EXPECT_FALSE(catalog.value().contains("localRuntime"));

  auto other_port = kLocal;
  other_port.base_url = "http://localhost:8080/v1";
  ASSERT_TRUE(load(other_port));
  // The last request is the model list itself, so no probe followed it: port 8080 does not qualify
  // as the local runtime.
  EXPECT_EQ(http_.paths().back(), "/v1/models");
}

TEST_F(CatalogTest, ASlowLoadedModelsProbeGivesUpAfterFiveSeconds) {
  http_.script("GET", "/v1/models", {json_reply(data_of({"llama3"}))});
  http_.script("GET", "/api/version", {json_reply({{"version", "0.12.3"}})});
  // The final true makes the client hold this reply back, so only the time limit can end the
  // probe.
  http_.script("GET", "/api/ps", {{200, {}, "{}", AiHttpEnd::Answered, true}});
  auto pending = std::async(std::launch::async, [&] { return load(kLocal); });
  // Both waits are needed before time moves: first the request must hang, then its timer must be
  // waiting on the clock. Advancing earlier could pass the time before the limit starts to count.
  http_.wait_held(1);
  clock_.wait_sleepers(1);
  clock_.advance(4s);
  // After 4 seconds the load must still be waiting. The 50 ms are real time, granted to a wrong
  // early finish to show itself.
  EXPECT_EQ(pending.wait_for(50ms), std::future_status::timeout);
  clock_.advance(1s);
  auto catalog = pending.get();
  ASSERT_TRUE(catalog) << catalog.error();
  // Only the list of loaded models is lost. The runtime stays recognised from the version answer,
  // and the load succeeds.
  EXPECT_EQ(catalog.value()["localRuntime"]["loadedModels"], Json::array());
}

TEST_F(CatalogTest, RunCancellableStopsTheFetchOnCancelAndAtTheLimit) {
  http_.script("GET", "/v1/models", {{200, {}, "{\"data\":[]}", AiHttpEnd::Answered, true}});
  // The step receives its own cancel source from run_cancellable and hands it to the load. That
  // source ends the transfer both when the caller cancels and when 90 seconds are over.
  auto fetch = [&](platform::CancelSource cancel) {
    std::function<platform::Task<Result<Json>>(platform::CancelSource)> step =
        [this](platform::CancelSource transfer) {
          return load_model_catalog(&http_, clock_, kOpenAi, std::move(transfer));
        };
    return test::run_task(runtime_, run_cancellable<Json>(clock_, 90s, std::move(cancel),
                                                          "süre doldu", std::move(step)));
  };
  // Cancelled before the start: the error comes back and no request is sent at all.
  platform::CancelSource cancelled;
  cancelled.cancel();
  EXPECT_EQ(fetch(cancelled).error(), kAiCancelledMessage);
  EXPECT_TRUE(http_.requests().empty());

  platform::CancelSource cancel;
  auto pending = std::async(std::launch::async, [&] { return fetch(cancel); });
  http_.wait_held(1);
  // fetch took a copy of the source, yet cancelling this one stops the transfer, because copies
  // share their state. Waiting for the held request first makes sure the cancel arrives in the
  // middle of it.
  cancel.cancel();
  EXPECT_EQ(pending.get().error(), kAiCancelledMessage);

  pending = std::async(std::launch::async, [&] { return fetch({}); });
  http_.wait_held(1);
  clock_.wait_sleepers(1);
  // 89 seconds are not enough and one more reaches the limit of 90, which returns the text given
  // to run_cancellable instead of the cancel message.
  clock_.advance(89s);
  EXPECT_EQ(pending.wait_for(50ms), std::future_status::timeout);
  clock_.advance(1s);
  EXPECT_EQ(pending.get().error(), "süre doldu");
  // The held request must be gone as well; a limit that only stopped waiting would leave the
  // transfer open.
  EXPECT_EQ(http_.held(), 0u);

  // A fetch that answers at once succeeds without the clock moving, so the time limit does not
  // delay a normal result.
  http_.script("GET", "/v1/models", {json_reply(data_of({"m"}))});
  EXPECT_TRUE(fetch({}));
}

}  // namespace
}  // namespace tellora
