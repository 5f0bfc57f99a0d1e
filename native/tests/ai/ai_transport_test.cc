// The reply guards of the AI exchange over the program's own libcurl client (as
// create_ai_backend builds it) against the fake services program: byte limits on the
// declared length and on the bytes of a chunked body, error bodies, redirects and an https
// server whose certificate nobody vouches for.
#include <gtest/gtest.h>

#include "ai/ai_http_client.h"
#include "ai/ai_setup.h"
#include "ai/billing.h"
#include "ai/catalog.h"
#include "ai/chat.h"
#include "ai/provider_api.h"
#include "ai/request_validation.h"
#include "config/app_configuration.h"
#include "services/ai_backend.h"
#include "support/fake_ai_http.h"
#include "support/fake_services.h"
#include "support/memory_secret_backend.h"
#include "support/run_task.h"
#include "support/temp_folder.h"

namespace tellora {
namespace {

using Json = nlohmann::json;
using test::FakeReply;

// `value` with a "pad" member that brings its compact text to exactly `size` bytes.
std::string padded(Json value, std::size_t size) {
  // The empty member is measured first, so its name, quotes and comma are already counted. Each x
  // then adds exactly one byte, as it needs no escaping: with 40 bytes bare and a size of 100, 60
  // are added.
  value["pad"] = "";
  std::size_t bare = value.dump().size();
  // Both sizes are unsigned, so without this check the subtraction below would wrap round to a
  // huge length.
  if (size < bare) throw std::logic_error("too small to pad");
  value["pad"] = std::string(size - bare, 'x');
  return value.dump();
}

// Works below the commands: the tests call load_model_catalog and request_generation with a
// connection made by hand, so nothing is saved and no slot is taken. Both outcome helpers answer
// "(ok)" or the error text.
class AiTransportTest : public testing::Test {
 protected:
  // The runtime's threads end before anything they use goes.
  ~AiTransportTest() override { runtime_.stop(); }

  void SetUp() override {
    auto credentials = CredentialStore::create(
        std::string(config::kIdentifier), std::make_shared<test_support::MemorySecretBackend>());
    ASSERT_TRUE(credentials);
    // The routing sends the service's host names to the fake, and the backend shares the clock
    // that the calls below use.
    auto created = create_ai_backend(folder_.path(), credentials.value(),
                                     {.routing = fake_.routing(), .ai_clock = clock_});
    ASSERT_TRUE(created);
    ai_ = *created.value();
    // Wraps the client that the backend itself built, so its limits, redirect handling and
    // certificate checks are the ones under test.
    http_ = make_ai_http(ai_.registry->client);
    ASSERT_TRUE(http_);
  }

  ResolvedConnection connection(std::string provider) const {
    return {"c1", "Test", std::move(provider),
            "http://127.0.0.1:" + std::to_string(fake_.http_port()) + "/v1",
            "sk-transport-secret-0001"};
  }

  std::string catalog_outcome(const ResolvedConnection& made) {
    auto loaded = test::run_task(runtime_, load_model_catalog(http_.get(), *clock_, made, {}));
    return loaded ? "(ok)" : loaded.error();
  }

  // Sends the chat alone. The catalogue is filled in by hand, so a test needs to script only the
  // POST.
  std::string chat_outcome(const ResolvedConnection& made) {
    GenerationCall call;
    // Can't run out here, because no test in this fixture moves the clock.
    call.budget = std::chrono::seconds(88);
    call.client = http_.get();
    call.clock = clock_.get();
    call.connection = made;
    call.request = {{"requestId", "req-1"},     {"connectionId", made.id}, {"mode", "direct"},
                    {"operation", "proofread"}, {"instruction", ""},       {"text", "Metin"},
                    {"modelId", "m1"}};
    // The requested model has to be listed as available, or the generation would end before
    // anything is sent.
    call.catalog = {{"connectionId", made.id},
                    {"models", Json::array({{{"id", "m1"}, {"available", true}}})}};
    // Only the address is handed over. run_task waits for the end, so the member outlives its use.
    call.settings_generation = &generation_;
    if (made.provider == "gateway")
      call.idempotency_key = gateway_idempotency_key(made.id, "req-1");
    GenerationTrace trace;
    auto result = test::run_task(runtime_, request_generation(call, trace, {}));
    return result ? "(ok)" : result.error();
  }

  // First, so it is freed last: the backend's transfer threads hand each answer to this
  // runtime's pools and may still hold them when the answer is taken.
  platform::Runtime runtime_{2, 2};
  test::TempFolder folder_;
  test::FakeServices fake_;
  std::shared_ptr<test::ManualClock> clock_ = std::make_shared<test::ManualClock>();
  AiBackend ai_;
  std::shared_ptr<AiHttp> http_;
  // Stays at 0 throughout, so no running call sees the settings change.
  std::atomic<std::uint64_t> generation_{0};
};

// The limit itself is accepted and one byte more is refused. Both ways of sending are tried,
// because a declared length can be refused from the header, while a chunked body has none and must
// be counted as it arrives.
TEST_F(AiTransportTest, SuccessBodiesAreReadUpToTheirLimitByDeclaredLengthAndByBytes) {
  std::string too_large(kApiTooLargeMessage);
  // A complete answer, so that size is the only thing that can make it fail; the added pad member
  // is ignored.
  Json answer = {
      {"model", "m1"},
      {"choices", Json::array({{{"finish_reason", "stop"}, {"message", {{"content", "Tamam"}}}}})}};
  struct Case {
    std::size_t size;
    bool chunked;
    std::string outcome;
  };
  const Case catalogue[] = {{kCatalogReplyLimit, false, "(ok)"},
                            {kCatalogReplyLimit + 1, false, too_large},
                            {kCatalogReplyLimit, true, "(ok)"},
                            {kCatalogReplyLimit + 1, true, too_large}};
  for (const auto& c : catalogue) {
    fake_.script("GET", "/v1/models",
                 {{.body = padded({{"data", Json::array({{{"id", "m1"}}})}}, c.size),
                   .chunked = c.chunked}});
    EXPECT_EQ(catalog_outcome(connection("custom")), c.outcome)
        << "catalogue " << c.size << (c.chunked ? " chunked" : " declared");
  }
  const Case chat[] = {{kChatReplyLimit, false, "(ok)"},
                       {kChatReplyLimit + 1, false, too_large},
                       {kChatReplyLimit, true, "(ok)"},
                       {kChatReplyLimit + 1, true, too_large}};
  for (const auto& c : chat) {
    fake_.script("POST", "/v1/chat/completions",
                 {{.body = padded(answer, c.size), .chunked = c.chunked}});
    EXPECT_EQ(chat_outcome(connection("openai")), c.outcome)
        << "chat " << c.size << (c.chunked ? " chunked" : " declared");
  }
}

TEST_F(AiTransportTest, ErrorBodiesAreReadUpTo16384Bytes) {
  // A gateway error the program knows, read only while its body is within the limit.
  Json known = {
      {"error",
       {{"type", "api_error"},
        {"message",
         "⚠️ Bu istek denenen modellerle uyumsuz (tool/şema sözleşmesi). Farklı bir "
         "model seçin veya tekrar deneyin."}}}};
  // What the program makes of the known error. If it stopped knowing it, the "(unknown)" would
  // match no outcome and the test would fail.
  std::string translated = gateway_error_message(400, known).value_or("(unknown)");
  struct Case {
    long status;
    std::size_t size;
    bool chunked;
    std::string outcome;
  };
  // One byte past the limit the body is no longer used, and the text falls back to the bare
  // status. An oversized error body isn't reported as too large, unlike a success body: the status
  // matters more.
  const Case cases[] = {
      {400, kErrorReplyLimit, false, translated},
      {400, kErrorReplyLimit + 1, false, "API isteği tamamlanamadı (HTTP 400)."},
      {400, kErrorReplyLimit, true, translated},
      {400, kErrorReplyLimit + 1, true, "API isteği tamamlanamadı (HTTP 400)."},
      {500, 20'000, false, "API isteği tamamlanamadı (HTTP 500)."},
      {500, 20'000, true, "API isteği tamamlanamadı (HTTP 500)."},
  };
  for (const auto& c : cases) {
    fake_.script("GET", "/v1/models",
                 {{.status = static_cast<int>(c.status),
                   .headers = {{"content-type", "application/json"}},
                   .body = padded(known, c.size),
                   .chunked = c.chunked}});
    // Goes through a gateway connection, since the known error is one of the gateway's.
    EXPECT_EQ(catalog_outcome(connection("gateway")), c.outcome)
        << c.status << " " << c.size << (c.chunked ? " chunked" : " declared");
  }
}

TEST_F(AiTransportTest, ARedirectIsAnAnswerAndItsTargetGetsNothing) {
  // A second server that really listens, so a client that followed the redirect would leave a
  // request there.
  test::FakeServices elsewhere({"elsewhere.example"});
  std::string target = "http://127.0.0.1:" + std::to_string(elsewhere.http_port()) + "/v1/models";
  fake_.script("GET", "/v1/models", {{.status = 302, .headers = {{"Location", target}}}});
  fake_.script("POST", "/v1/chat/completions",
               {{.status = 302, .headers = {{"Location", target}}}});
  EXPECT_EQ(catalog_outcome(connection("custom")), "API isteği tamamlanamadı (HTTP 302).");
  EXPECT_EQ(chat_outcome(connection("openai")), "API isteği tamamlanamadı (HTTP 302).");
  // One for the catalogue and one for the chat: a 302 is neither followed nor tried again.
  EXPECT_EQ(fake_.requests().size(), 2u);
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(AiTransportTest, AnHttpsServerWithAnUnknownCertificateIsRefused) {
  // Its certificate comes from a CA of its own that the client was never given.
  test::FakeServices stranger({"stranger.example"});
  // Both replies are scripted, so a client that skipped the certificate check would get a 200 and
  // the test would notice.
  stranger.script("GET", "/v1/models", {{.body = R"({"data":[]})"}});
  stranger.script("POST", "/v1/chat/completions", {{.body = "{}"}});
  auto made = connection("custom");
  made.base_url = "https://127.0.0.1:" + std::to_string(stranger.https_port()) + "/v1";
  // A failed handshake gets the same text as a server that can't be reached.
  EXPECT_EQ(catalog_outcome(made), kApiConnectionMessage);
  made.provider = "openai";
  EXPECT_EQ(chat_outcome(made), kApiConnectionMessage);
  // The handshake fails before any HTTP is sent, so neither the key nor the text has left.
  EXPECT_TRUE(stranger.requests().empty());
}

}  // namespace
}  // namespace tellora
