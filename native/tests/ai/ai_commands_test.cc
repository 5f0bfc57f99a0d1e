// generate and list_models against the fake services program, with a real settings store in
// a temporary folder, the program's libcurl client and a manual clock.
#include "ai/ai_commands.h"

#include <gtest/gtest.h>

#include <future>

#include "ai/ai_setup.h"
#include "ai/cancel_ai.h"
#include "ai/request_validation.h"
#include "config/app_configuration.h"
#include "settings/credential_store.h"
#include "settings/settings_commands.h"
#include "support/ai_router_fixture.h"
#include "support/fake_ai_http.h"
#include "support/fake_services.h"
#include "support/fake_window.h"
#include "support/memory_secret_backend.h"
#include "support/run_task.h"
#include "support/temp_folder.h"

namespace tellora {
namespace {

using Json = nlohmann::json;
using test::FakeReply;
using namespace std::chrono_literals;

// The key that connect saves. It appears nowhere else in the scripted data, so finding it in an
// answer can only mean that the saved key came through.
constexpr std::string_view kCommandsKey = "sk-test-secret-key-0001";

using test::chat_answer;

// Calls the command functions directly with a window object, a level below the router. The *_now
// helpers block until the command ends; the *_later helpers run the same call on another thread,
// so that a test can cancel, save or move the clock in between.
class AiCommandsTest : public testing::Test {
 protected:
  // The runtime's threads end before anything they use goes.
  ~AiCommandsTest() override { runtime_.stop(); }

  // Secrets stay in memory and settings go to folder_, so each test starts with no connections. A
  // failed ASSERT here makes googletest skip the test body, which would otherwise use an empty
  // ai_.
  void SetUp() override {
    auto credentials = CredentialStore::create(
        std::string(config::kIdentifier), std::make_shared<test_support::MemorySecretBackend>());
    ASSERT_TRUE(credentials);
    auto created = create_ai_backend(folder_.path(), credentials.value());
    ASSERT_TRUE(created);
    ai_ = *created.value();
  }

  // Saves a connection to the fake and answers its id.
  std::string connect(std::string provider) {
    // The port is asked for at run time, and the provider's name doubles as the connection's name.
    Json draft = {{"name", provider},
                  {"provider", provider},
                  {"baseUrl", "http://127.0.0.1:" + std::to_string(fake_.http_port()) + "/v1"},
                  {"apiKey", std::string(kCommandsKey)}};
    // There are two layers of result: the outer one says whether the command ran, and its value is
    // an envelope with its own "ok".
    auto saved = test::run_task(runtime_, save_connection(ai_, runtime_, main_, draft));
    EXPECT_TRUE(saved.value()["ok"]) << saved.value().dump();
    // Takes the last entry of the list, so a second connect in one test answers the newer id. This
    // relies on new connections being appended.
    return saved.value()["value"]["connections"].back()["id"].get<std::string>();
  }

  // Expects the command to run, since answer.value() is read unchecked; a refusal by the window
  // guard has to be tested through run_task itself. The dump and parse turn the answer into plain
  // Json, holding just what survives as text.
  Json generate_now(Json request) {
    auto answer =
        test::run_task(runtime_, generate(ai_, runtime_, main_, std::move(request), clock_));
    return Json::parse(answer.value().dump());
  }
  // The request is captured by value, so the caller's copy may go. A future from std::async waits
  // in its destructor, so a test has to end the operation or release its held reply before the
  // future is dropped.
  std::future<Json> generate_later(Json request) {
    return std::async(std::launch::async, [this, request] { return generate_now(request); });
  }
  Json list_now(std::string id) {
    auto answer =
        test::run_task(runtime_, list_models(ai_, runtime_, main_, std::move(id), clock_));
    return Json::parse(answer.value().dump());
  }
  std::future<Json> list_later(std::string id) {
    return std::async(std::launch::async, [this, id] { return list_now(id); });
  }
  // The last flag makes the reply repeat. One call therefore serves a test with several
  // generations, each of which loads the catalogue again.
  void script_models(std::vector<std::string> ids) {
    Json data = Json::array();
    for (auto& id : ids) data.push_back({{"id", id}});
    fake_.script("GET", "/v1/models",
                 {{200, {}, Json{{"data", data}}.dump(), false, false, false, true}});
  }

  static Json request(std::string connection, std::string mode = "direct") {
    return test::generation_request(std::move(connection), std::move(mode));
  }
  // Answers "(ok)" for a success, so that an unexpected success shows up as a readable mismatch.
  // The envelope must hold "ok", because a const Json cannot add a missing member.
  static std::string error_of(const Json& envelope) {
    return envelope["ok"] == false ? envelope["error"]["message"].get<std::string>() : "(ok)";
  }

  // First, so it is freed last: the backend's transfer threads hand each answer to this
  // runtime's pools and may still hold them when the answer is taken.
  platform::Runtime runtime_{3, 3};
  // Members are destroyed in reverse order, so ai_ goes before the folder, the fake and the clock
  // that it works with.
  test::TempFolder folder_;
  test::FakeServices fake_;
  test::ManualClock manual_;
  // A shared_ptr with an empty deleter, because manual_ belongs to the fixture. Copies of this
  // pointer don't keep the clock alive; stopping the runtime in the destructor ends its users
  // first.
  std::shared_ptr<const AiClock> clock_ = std::shared_ptr<const AiClock>(&manual_, [](auto*) {});
  test_support::FakeWindow main_{"main", "tellora://localhost/index.html"};
  AiBackend ai_;
};

TEST_F(AiCommandsTest, ListsTheFilteredCatalogueWithTheKeyOnlyInItsHeader) {
  auto id = connect("custom");
  script_models({"m1", "text-embedding-3-small", "m2"});
  auto answer = list_now(id);
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["value"]["connectionId"], id);
  // Three ids were scripted and two remain: the embedding model is filtered out.
  EXPECT_EQ(answer["value"]["models"].size(), 2u);
  EXPECT_EQ(answer["value"]["modes"][0]["id"], "direct");
  auto recorded = fake_.requests().at(0);
  EXPECT_EQ(recorded["path"], "/v1/models");
  std::vector<std::string> names;
  for (const auto& header : recorded["headers"]) {
    names.push_back(header[0]);
    if (header[0] == "authorization") {
      EXPECT_EQ(header[1], "Bearer " + std::string(kCommandsKey));
    }
  }
  // libcurl sends Accept by itself, and may add Expect to larger bodies, so a header missing here
  // has been suppressed on purpose.
  for (const char* absent : {"accept", "expect", "user-agent"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), absent), 0) << absent;
  }
  EXPECT_EQ(answer.dump().find(kCommandsKey), std::string::npos);

  // An underscore and a length of 81 fail the check of the id's form. "unknown" passes that check
  // and fails only when the connection is looked up. "tellora-account" is a reserved id that needs
  // a session, and nobody has signed in here.
  EXPECT_EQ(error_of(list_now("a_b")), "Bağlantı kimliği geçersiz.");
  EXPECT_EQ(error_of(list_now(std::string(81, 'a'))), "Bağlantı kimliği geçersiz.");
  EXPECT_EQ(error_of(list_now("unknown")), "API bağlantısı bulunamadı.");
  EXPECT_EQ(error_of(list_now("tellora-account")),
            "Corvellan oturumu sona erdi. Profil ve ayarlar’dan yeniden giriş yap.");
  // Same address as main_, different label, so the label alone causes the refusal. It arrives as
  // the outer error and not in an envelope, hence no error_of.
  test_support::FakeWindow other{"print", "tellora://localhost/index.html"};
  auto refused = test::run_task(runtime_, list_models(ai_, runtime_, other, id, clock_));
  EXPECT_EQ(refused.error(), "Bu pencerenin yerel belge erişimi yok.");
}

TEST_F(AiCommandsTest, GeneratesThroughTheProvider) {
  auto id = connect("openai");
  script_models({"m1"});
  fake_.script("POST", "/v1/chat/completions", {{200, {}, chat_answer("Yeni metin.")}});
  auto answer = generate_now(request(id));
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["value"]["text"], "Yeni metin.");
  EXPECT_EQ(answer["value"]["connectionId"], id);
  // Request 0 is the catalogue, which is loaded before the chat; request 1 is the chat itself.
  auto chat = fake_.requests().at(1);
  EXPECT_EQ(Json::parse(chat["body"].get<std::string>())["max_completion_tokens"], 4096);

  EXPECT_EQ(error_of(generate_now(request(id, "connector"))),
            "Bu bağlantıda yalnızca doğrudan model seçimi kullanılabilir.");
  // A well-formed id that the scripted catalogue, holding only m1, doesn't offer.
  auto unknown_model = request(id);
  unknown_model["modelId"] = "m9";
  EXPECT_EQ(error_of(generate_now(unknown_model)),
            "Seçilen model artık katalogda kullanılabilir değil. Model listesini yenileyin.");
  auto bad_id = request(id);
  bad_id["requestId"] = "a b";
  EXPECT_EQ(error_of(generate_now(bad_id)), "İstek kimliği geçersiz.");
}

TEST_F(AiCommandsTest, AnEarlyCancelEndsBeforeAnythingIsSent) {
  auto id = connect("openai");
  // No generation is running yet. The cancel still succeeds and is remembered by its request id,
  // so the generation that follows under "req-1" ends before its catalogue is requested.
  auto cancelled = test::run_task(runtime_, cancel_ai(ai_, main_, "req-1"));
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(error_of(generate_now(request(id))), "AI isteği iptal edildi. Üretim başlatılmadı.");
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(AiCommandsTest, AGatewayTimeoutAfterSendingAsksWhatBecameOfTheMoney) {
  auto id = connect("gateway");
  script_models({"m1"});
  fake_.script("POST", "/v1/chat/completions", {{504, {}, "{}"}});
  // The key follows from the connection id and the request id, so the test can work out the
  // lookup's path before the generation runs.
  std::string key = gateway_idempotency_key(id, "req-1");
  fake_.script("GET", "/api/billing/operations/" + key,
               {{200,
                 {{"x-corvellan-operation-id", key},
                  {"x-corvellan-billing-status", "settled"},
                  {"x-corvellan-charged-attach", "12"}},
                 "{}"}});
  auto answer = generate_now(request(id, "connector"));
  EXPECT_EQ(error_of(answer),
            "AI sağlayıcısı zamanında yanıt vermedi (HTTP 504). Gateway işlemi tamamladı; 12 Kredo "
            "tahsil edildi. Yanıt Tellora’ya ulaşmadı; aynı işi körlemesine yeniden üretmeyin. "
            "İşlem: " +
                key + ".");
  auto requests = fake_.requests();
  // The catalog path has no scripted reply in this test, yet the generation goes on to the chat.
  ASSERT_EQ(requests.size(), 4u);  // models, catalog, chat, lookup
  std::map<std::string, std::string> chat_headers;
  for (const auto& header : requests[2]["headers"]) chat_headers[header[0]] = header[1];
  EXPECT_EQ(chat_headers["idempotency-key"], key);
  EXPECT_EQ(chat_headers["x-enforce-model"], "true");
  // The clock hasn't moved, so 90 seconds less 5 would give 85, which is cut to the ceiling of 75.
  EXPECT_EQ(chat_headers["x-corvellan-timeout-seconds"], "75");

  // A refusal for balance with an insufficient record: no lookup, the outcome alone.
  fake_.reset();
  script_models({"m1"});
  fake_.script("POST", "/v1/chat/completions",
               {{402,
                 {{"x-corvellan-operation-id", key},
                  {"x-corvellan-billing-status", "insufficient"},
                  {"x-corvellan-charged-attach", "0"},
                  {"x-corvellan-reserved-attach", "40"}},
                 "{}"}});
  EXPECT_EQ(error_of(generate_now(request(id, "connector"))),
            "Kullanılabilir Kredo bakiyesi bu istek için yetersiz. Bu istek için gereken ön "
            "ayırma: 40 Kredo. Gateway 0 Kredo tahsil edildiğini doğruladı. İşlem: " +
                key + ".");
  // Models, catalog and chat. A fourth request would be a lookup, which the billing headers of the
  // 402 have made needless.
  EXPECT_EQ(fake_.requests().size(), 3u);
}

TEST_F(AiCommandsTest, ACancelDuringTheChatStillLooksUpTheGatewayOutcome) {
  auto id = connect("gateway");
  script_models({"m1"});
  fake_.script("POST", "/v1/chat/completions", {{200, {}, chat_answer("x"), false, true}});
  auto pending = generate_later(request(id, "router"));
  // The chat must have reached the fake before the cancel. An earlier cancel would end the
  // generation with nothing to look up.
  fake_.wait_held(1);
  ASSERT_TRUE(test::run_task(runtime_, cancel_ai(ai_, main_, "req-1")));
  auto answer = pending.get();
  std::string key = gateway_idempotency_key(id, "req-1");
  // The lookup has no scripted reply, so the outcome stays unknown and the user is told to check
  // before trying again.
  EXPECT_EQ(error_of(answer),
            "AI isteği iptal edildi. İşlem veya tahsilat durumu henüz doğrulanamadı. Kesin ücret "
            "makbuzu alınamadı; aynı işi yeniden üretmeden önce Gateway hesabından kontrol edin. "
            "İşlem: " +
                key + ".");
  EXPECT_EQ(fake_.requests().back()["path"], "/api/billing/operations/" + key);
  // The slot and the registration are free again.
  fake_.release();
  fake_.script("POST", "/v1/chat/completions", {{200, {}, chat_answer("Tamam", "m1")}});
  // Uses "req-1" once more, which works only if the cancelled generation gave up its registration.
  EXPECT_EQ(generate_now(request(id, "router"))["ok"], true);
}

TEST_F(AiCommandsTest, ASavedConnectionStopsACatalogueInFlight) {
  auto id = connect("custom");
  fake_.script("GET", "/v1/models", {{200, {}, R"({"data":[]})", false, true}});
  auto pending = list_later(id);
  fake_.wait_held(1);
  // Saves a different connection; the one being listed isn't touched, and its listing stops all
  // the same.
  connect("openai");
  EXPECT_EQ(error_of(pending.get()), "AI isteği iptal edildi.");
}

TEST_F(AiCommandsTest, ACatalogueGetsNinetySecondsOnTheClock) {
  auto id = connect("custom");
  fake_.script("GET", "/v1/models", {{200, {}, R"({"data":[]})", false, true}});
  auto pending = list_later(id);
  fake_.wait_held(1);
  // The timeout has to be sleeping on the clock before the clock moves, or the advance would come
  // before the ninety seconds begin to count.
  manual_.wait_sleepers(1);
  // At 89 seconds the listing must still be pending. The 100ms is real time, given to a wrongly
  // early timeout to show itself.
  manual_.advance(89s);
  EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);
  manual_.advance(1s);
  manual_.advance(90s);
  EXPECT_EQ(error_of(pending.get()),
            "Model kataloğu yüklenirken API isteği zaman aşımına uğradı. Metin üretimi "
            "başlatılmadı.");
}

TEST_F(AiCommandsTest, AFifthOperationIsRefusedAtOnce) {
  auto id = connect("custom");
  // Held and repeated: the one script answers all four listings, and none of them finishes before
  // release.
  fake_.script("GET", "/v1/models", {{200, {}, R"({"data":[]})", false, true, false, true}});
  std::vector<std::future<Json>> running;
  for (int i = 0; i < 4; ++i) running.push_back(list_later(id));
  fake_.wait_held(4);
  // The four held listings fill the slots. list_now returns while they are still held, so the
  // refusal doesn't queue behind them.
  EXPECT_EQ(error_of(list_now(id)), "Önce çalışan API isteğinin bitmesini bekleyin.");
  fake_.release();
  for (auto& one : running) EXPECT_EQ(one.get()["ok"], true);
}

}  // namespace
}  // namespace tellora
