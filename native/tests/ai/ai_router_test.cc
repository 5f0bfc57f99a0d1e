// generate, list_models, cancel_ai and the settings commands called as the page calls them:
// through the router, with a real settings store in a temporary folder, the program's
// libcurl client, the fake services program and a clock that moves only when told.
#include <gtest/gtest.h>

#include "ai/ai_commands.h"
#include "ai/billing.h"
#include "ai/chat_shaping.h"
#include "ai/request_validation.h"
#include "support/ai_key_check.h"
#include "support/ai_router_fixture.h"

namespace tellora {
namespace {

using Json = nlohmann::json;
using test::FakeReply;
using namespace std::chrono_literals;

using test::chat_answer;
using test::models_of;
// The key and token that the shared fixture uses for its connections and its session, so header
// checks compare with what was really stored.
const std::string_view kKey = test::kFixtureKey;
const std::string& kRouterToken = test::kFixtureToken;

using AiRouterTest = test::AiRouterFixture;

// A call can fail in two ways. Bad arguments or a refused window make the call itself fail, with
// ok false and the text as payload; later checks answer an envelope, which error_of reads. The
// last line holds for every case here: none of them reached the network.
TEST_F(AiRouterTest, ArgumentsGuardAndIdsComeFirst) {
  auto id = connect("custom");
  EXPECT_FALSE(call("generate", Json::object()).get().ok);
  EXPECT_FALSE(call("list_models", {{"connectionId", 5}}).get().ok);
  // The arguments are valid and only the window label differs, so the refusal comes from the
  // guard.
  auto untrusted = call("list_models", {{"connectionId", id}}, "print").get();
  EXPECT_FALSE(untrusted.ok);
  EXPECT_EQ(untrusted.payload, "Bu pencerenin yerel belge erişimi yok.");
  // Empty, 81 characters long and with an underscore: each breaks the form of an id, so none gets
  // as far as the search that answers for "nothing-here".
  for (std::string bad : {std::string(), std::string(81, 'a'), std::string("a_b")}) {
    EXPECT_EQ(error_of(list(bad)), "Bağlantı kimliği geçersiz.") << bad;
  }
  EXPECT_EQ(error_of(list("nothing-here")), "API bağlantısı bulunamadı.");
  // An array is accepted as an argument and fails at the first check of its content, the request
  // id.
  EXPECT_EQ(error_of(generate(Json::array())), "İstek kimliği geçersiz.");
  auto over = request(id);
  // The text alone has 512'000 bytes, and the other fields of the request come on top of that.
  over["text"] = std::string(512'000, 'a');
  EXPECT_EQ(error_of(generate(over)), "İstek boyut sınırını aşıyor.");
  EXPECT_EQ(error_of(list("tellora-account")),
            "Corvellan oturumu sona erdi. Profil ve ayarlar’dan yeniden giriş yap.");
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(AiRouterTest, EachProviderSendsItsOwnRequest) {
  auto openai = connect("openai");
  script_models({"m1"});
  fake_.script("POST", "/v1/chat/completions", {{.body = chat_answer("Yeni metin.")}});
  auto done = envelope(generate(request(openai)));
  ASSERT_EQ(done["ok"], true) << done.dump();
  EXPECT_EQ(done["value"]["text"], "Yeni metin.");
  auto requests = fake_.requests();
  // One catalogue request and one chat request, in that order.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["path"], "/v1/chat/completions");
  EXPECT_EQ(test::header_of(requests[1], "authorization"), "Bearer " + std::string(kKey));
  auto body = Json::parse(requests[1]["body"].get<std::string>());
  EXPECT_EQ(body["model"], "m1");
  EXPECT_EQ(body["max_completion_tokens"], 4096);
  for (const auto& record : requests) {
    // header_of answers an empty string for a missing header. The idempotency key belongs to
    // gateway requests, so it must be absent here too.
    for (const char* absent : {"accept", "expect", "user-agent", "idempotency-key"}) {
      EXPECT_EQ(test::header_of(record, absent), "") << absent;
    }
  }

  fake_.reset();
  auto anthropic = connect("anthropic");
  fake_.script("GET", "/v1/models", {{.body = models_of({"m1"})}});
  // This provider has its own path and reply shape: the text comes in a list of typed content
  // blocks, not in choices.
  fake_.script("POST", "/v1/messages",
               {{.body = Json{{"model", "m1"},
                              {"stop_reason", "end_turn"},
                              {"content", Json::array({{{"type", "text"}, {"text", "Cevap"}}})}}
                             .dump()}});
  done = envelope(generate(request(anthropic)));
  ASSERT_EQ(done["ok"], true) << done.dump();
  requests = fake_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["query"], "limit=1000");
  EXPECT_EQ(requests[1]["path"], "/v1/messages");
  // Both the catalogue and the message request carry the key in x-api-key along with the version
  // header, and neither has a bearer header.
  for (const auto& record : requests) {
    EXPECT_EQ(test::header_of(record, "x-api-key"), kKey);
    EXPECT_EQ(test::header_of(record, "anthropic-version"), "2023-06-01");
    EXPECT_EQ(test::header_of(record, "authorization"), "");
  }
  body = Json::parse(requests[1]["body"].get<std::string>());
  // The limit is named max_tokens here and max_completion_tokens for openai, with the same 4096.
  // The system text is a string of its own at the top level, not a message in the list.
  EXPECT_EQ(body["max_tokens"], 4096);
  EXPECT_TRUE(body["system"].is_string());
}

// The gateway is told the budget left after the catalogue, less five seconds, 1 to 75.
TEST_F(AiRouterTest, TheGatewayIsToldTheBudgetTheCatalogueLeft) {
  auto id = connect("gateway");
  // The whole generation has 90 seconds. After 2, 90 - 2 - 5 = 83 is cut to 75; after 50, 90 - 50
  // - 5 = 35 is sent as it is; after 85, 90 - 85 - 5 = 0 is raised to 1.
  const std::pair<std::chrono::seconds, std::string> cases[] = {
      {2s, "75"}, {50s, "35"}, {85s, "1"}};
  for (const auto& [catalogue, told] : cases) {
    fake_.reset();
    script_models({"m1"}, true);
    // A gateway without this second catalogue still generates: the 404 doesn't end the request.
    fake_.script("GET", "/v1/catalog", {{.status = 404}});
    fake_.script("POST", "/v1/chat/completions", {{.body = chat_answer("Tamam")}});
    auto pending = generate(request(id, "router"));
    // The catalogue must be held before the clock moves, so that the whole advance is charged to
    // it. Tests that move the clock use the fixture's own wait_held, the others the fake's.
    wait_held(1);
    clock_->advance(catalogue);
    fake_.release();
    auto done = envelope(std::move(pending));
    EXPECT_EQ(done["ok"], true) << done.dump();
    auto chat = fake_.requests().back();
    EXPECT_EQ(test::header_of(chat, "x-corvellan-timeout-seconds"), told) << catalogue.count();
    // The same key in all three rounds, as neither the connection id nor the request id changes.
    EXPECT_EQ(test::header_of(chat, "idempotency-key"), gateway_idempotency_key(id, "req-1"));
    EXPECT_EQ(test::header_of(chat, "x-enforce-model"), "");  // router mode lets the gateway choose
  }
}

// Follows one budget to its end: 80 seconds go to the catalogue, the remaining 10 to the chat, and
// the lookup then gets 5 of its own beyond the 90.
TEST_F(AiRouterTest, AnEightySecondCatalogueLeavesTenSecondsAndTheLookupFive) {
  auto id = connect("gateway");
  std::string key = gateway_idempotency_key(id, "req-1");
  script_models({"m1"}, true);
  fake_.script("GET", "/v1/catalog", {{.status = 404}});
  fake_.script("POST", "/v1/chat/completions", {{.body = chat_answer("geç"), .hold = true}});
  fake_.script("GET", "/api/billing/operations/" + key, {{.body = "{}", .hold = true}});
  auto pending = generate(request(id, "router"));
  wait_held(1);
  clock_->advance(80s);
  fake_.release();
  // Models, catalog and chat have arrived; the wait after it makes sure that the chat is held
  // before its header is read and the clock moves again.
  fake_.wait_for(3);
  wait_held(1);
  // 90 - 80 - 5 = 5.
  EXPECT_EQ(test::header_of(fake_.requests().back(), "x-corvellan-timeout-seconds"), "5");
  // 89 seconds in all, one short of the limit, so the generation must still be running.
  clock_->advance(9s);
  EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);
  clock_->advance(1s);
  // The chat timed out after leaving: its outcome is looked up, for five seconds at most.
  fake_.wait_for(4);
  // Two are held now: the chat, which the fake still keeps although the client has given up on it,
  // and the lookup.
  wait_held(2);
  clock_->advance(5s);
  // The lookup never answered, so the outcome is put together with the status "unknown" and
  // follows the timeout text.
  EXPECT_EQ(error_of(std::move(pending)),
            std::string(kRemoteTimeoutMessage) + " " +
                billing_outcome_message({{"operationId", key}, {"status", "unknown"}}));
  EXPECT_EQ(fake_.requests().back()["path"], "/api/billing/operations/" + key);
  fake_.release();
}

TEST_F(AiRouterTest, CancelsBeforeDuringAndAfter) {
  auto id = connect("gateway");
  std::string key = gateway_idempotency_key(id, "req-1");

  // Before the generation reaches the gate: it ends at once and sends nothing.
  EXPECT_EQ(envelope(cancel("req-1"))["ok"], true);
  EXPECT_EQ(error_of(generate(request(id, "router"))),
            "AI isteği iptal edildi. Üretim başlatılmadı.");
  EXPECT_TRUE(fake_.requests().empty());

  // During the catalogue: nothing reached the chat, so nothing is looked up.
  script_models({"m1"}, true);
  // The same id as before, and this time the request does get to the catalogue: the early cancel
  // was used up by the generation that it ended.
  auto pending = generate(request(id, "router"));
  fake_.wait_held(1);
  EXPECT_EQ(envelope(cancel("req-1"))["ok"], true);
  EXPECT_EQ(error_of(std::move(pending)), "AI isteği iptal edildi.");
  // Only the models request. Had the chat been sent, a lookup would have followed.
  EXPECT_EQ(fake_.requests().size(), 1u);

  // During the chat: the gateway is asked what became of the operation.
  fake_.reset();
  script_models({"m1"});
  fake_.script("GET", "/v1/catalog", {{.status = 404}});
  fake_.script("POST", "/v1/chat/completions", {{.body = chat_answer("x"), .hold = true}});
  // The status "released" with a charge of 0 is what allows the message to say that nothing was
  // charged and that a new request may start.
  fake_.script("GET", "/api/billing/operations/" + key,
               {{.headers = {{"x-corvellan-operation-id", key},
                             {"x-corvellan-billing-status", "released"},
                             {"x-corvellan-charged-attach", "0"}},
                 .body = "{}"}});
  pending = generate(request(id, "router"));
  // Models and catalog are answered at once, so the one held reply is the chat.
  fake_.wait_held(1);
  EXPECT_EQ(envelope(cancel("req-1"))["ok"], true);
  EXPECT_EQ(error_of(std::move(pending)),
            "AI isteği iptal edildi. Gateway bu işlem için ücret alınmadığını doğruladı. Yeni "
            "bir istek başlatabilirsiniz. İşlem: " +
                key + ".");
  EXPECT_EQ(fake_.requests().back()["path"], "/api/billing/operations/" + key);
  fake_.release();

  // After the answer: the result stands, and a new request runs.
  fake_.reset();
  script_models({"m1"});
  fake_.script("GET", "/v1/catalog", {{.status = 404}});
  // Repeated, because two generations in this part reach the chat.
  fake_.script("POST", "/v1/chat/completions", {{.body = chat_answer("Tamam"), .repeat = true}});
  auto done = envelope(generate(request(id, "router")));
  EXPECT_EQ(done["ok"], true) << done.dump();
  EXPECT_EQ(envelope(cancel("req-1"))["ok"], true);
  script_models({"m1"});
  auto next = request(id, "router");
  // Needs a fresh id: "req-1" has just been cancelled with nothing running, and a cancel that
  // comes before its generation ends it, as the first part shows.
  next["requestId"] = "req-2";
  EXPECT_EQ(envelope(generate(next))["ok"], true);
}

// cancel_ai works by request id and a listing has none, so the listing must survive a cancel that
// arrives while it is held.
TEST_F(AiRouterTest, CancelAiLeavesAListingAlone) {
  auto id = connect("custom");
  script_models({"m1"}, true);
  auto pending = list(id);
  fake_.wait_held(1);
  EXPECT_EQ(envelope(cancel("req-1"))["ok"], true);
  fake_.release();
  EXPECT_EQ(envelope(std::move(pending))["ok"], true);
}

TEST_F(AiRouterTest, SavingAConnectionStopsRunningWorkSavingTheProfileDoesNot) {
  auto id = connect("openai");
  // Brings a listing and a generation to a standstill together. The first models reply is held for
  // the listing and the second goes straight to the generation, which then stops at its held chat.
  // The wait between the two calls is essential: without it the generation could take the held
  // reply and the listing the free one.
  auto start_both = [&] {
    fake_.reset();
    fake_.script("GET", "/v1/models",
                 {{.body = models_of({"m1"}), .hold = true}, {.body = models_of({"m1"})}});
    fake_.script("POST", "/v1/chat/completions", {{.body = chat_answer("Tamam"), .hold = true}});
    auto listing = list(id);
    fake_.wait_held(1);
    auto generating = generate(request(id));
    fake_.wait_held(2);
    return std::make_pair(std::move(listing), std::move(generating));
  };

  auto [listing, generating] = start_both();
  // Goes through the settings store like a connection does, but must not disturb running work:
  // after the release both finish with an answer.
  EXPECT_EQ(envelope(call("save_profile", {{"profile", {{"displayName", "Ayşe"}}}}))["ok"], true);
  fake_.release();
  EXPECT_EQ(envelope(std::move(listing))["ok"], true);
  EXPECT_EQ(envelope(std::move(generating))["ok"], true);

  // Assigns to the futures from the first round, which have already been read to their end.
  std::tie(listing, generating) = start_both();
  connect("custom");
  EXPECT_EQ(error_of(std::move(listing)), "AI isteği iptal edildi.");
  // The chat had left, but openai isn't a gateway, so no billing outcome is added to the error.
  EXPECT_EQ(error_of(std::move(generating)), "AI isteği iptal edildi.");
  fake_.release();
}

TEST_F(AiRouterTest, ACloseMidFlightFreesTheSlot) {
  auto id = connect("openai");
  script_models({"m1"});
  fake_.script("POST", "/v1/chat/completions", {{.body = chat_answer("Tamam"), .hold = true}});
  auto pending = generate(request(id));
  fake_.wait_held(1);
  // The same number goes to the mark, the idle check and the resume, which ties the three calls to
  // one close.
  mark_ai_closing(ai_, 7);
  EXPECT_EQ(error_of(std::move(pending)), "AI isteği iptal edildi.");
  // Asked directly after the answer, with no wait between, so the slot has to be given back before
  // the answer is delivered.
  EXPECT_EQ(ai_idle_for_close(ai_, 7).value(), std::optional<bool>(true));
  // While the close is pending, new work is turned away with a text of its own; resuming lifts
  // that.
  EXPECT_EQ(error_of(generate(request(id))), "Pencere kapanıyor. İşlem başlatılmadı.");
  resume_ai_after_close_abort(ai_, 7);
  fake_.release();
  // The earlier replies are spent, so both are scripted again for the generation after the resume.
  script_models({"m1"});
  fake_.script("POST", "/v1/chat/completions", {{.body = chat_answer("Tamam")}});
  EXPECT_EQ(envelope(generate(request(id)))["ok"], true);
}

TEST_F(AiRouterTest, AFifthOperationIsRefused) {
  auto id = connect("custom");
  fake_.script("GET", "/v1/models", {{.body = models_of({"m1"}), .hold = true, .repeat = true}});
  std::vector<std::future<test_support::Answer>> running;
  for (int i = 0; i < 4; ++i) running.push_back(list(id));
  fake_.wait_held(4);
  EXPECT_EQ(error_of(list(id)), "Önce çalışan API isteğinin bitmesini bekleyin.");
  // Listings and generations share the same four slots, so four listings keep a generation out as
  // well.
  EXPECT_EQ(error_of(generate(request(id))), "Önce çalışan API isteğinin bitmesini bekleyin.");
  // Still four: the two refused calls sent nothing.
  EXPECT_EQ(fake_.requests().size(), 4u);
  fake_.release();
  for (auto& one : running) EXPECT_EQ(envelope(std::move(one))["ok"], true);
}

// When a gateway generation fails after its request left, what decides the lookup.
TEST_F(AiRouterTest, TheBillingFollowUpRunsOnlyForUnclearOutcomes) {
  auto gateway = connect("gateway");
  auto openai = connect("openai");
  std::string key = gateway_idempotency_key(gateway, "req-1");
  // Builds the headers of a chat reply that reports on billing by itself. A settled reply says 3
  // here while the lookup says 12, so the number in a message would show which of the two it came
  // from. A pending one names no charge.
  auto billing_headers = [&](std::string status, std::string reserved = "") {
    std::vector<std::pair<std::string, std::string>> headers = {
        {"content-type", "application/json"},
        {"x-corvellan-operation-id", key},
        {"x-corvellan-billing-status", status}};
    if (status == "insufficient") headers.emplace_back("x-corvellan-charged-attach", "0");
    if (status == "settled") headers.emplace_back("x-corvellan-charged-attach", "3");
    if (!reserved.empty()) headers.emplace_back("x-corvellan-reserved-attach", reserved);
    return headers;
  };
  // What the scripted lookup reports; the expected text is built from it with the program's own
  // billing_outcome_message.
  Json settled = {{"operationId", key}, {"status", "settled"}, {"chargedAttach", 12}};
  Json insufficient = {{"operationId", key},
                       {"status", "insufficient"},
                       {"chargedAttach", 0},
                       {"reservedAttach", 40}};
  // One failing chat reply with the error it leads to. looked_up says whether the gateway must be
  // asked afterwards.
  struct Case {
    std::string label;
    std::string connection;
    FakeReply chat;
    bool looked_up;
    std::string error;            // the text before the outcome; empty: the outcome alone
    std::optional<Json> outcome;  // none: the error alone
  };
  // The lookup runs when the reply leaves the charge open: a timeout, a conflict, an answer
  // without text, a dropped connection or a pending status. It is left out when the refusal states
  // its own outcome, as with 402 insufficient, or when the status gives the reason by itself, as
  // with 402 without billing headers and 403. The last case repeats the first with a provider that
  // has no billing to ask about.
  const Case cases[] = {
      {"504",
       gateway,
       {.status = 504},
       true,
       "AI sağlayıcısı zamanında yanıt vermedi (HTTP 504).",
       settled},
      {"409", gateway, {.status = 409}, true, "API isteği tamamlanamadı (HTTP 409).", settled},
      {"200 without text",
       gateway,
       {.body = chat_answer("   ")},
       true,
       std::string(kNoAnswerTextMessage),
       settled},
      {"no reply", gateway, {.drop = true}, true, std::string(kApiConnectionMessage), settled},
      {"400 pending",
       gateway,
       {.status = 400, .headers = billing_headers("pending")},
       true,
       "API isteği tamamlanamadı (HTTP 400).",
       settled},
      {"402 insufficient",
       gateway,
       {.status = 402, .headers = billing_headers("insufficient", "40"), .body = "{}"},
       false,
       "",
       insufficient},
      {"402 without billing",
       gateway,
       {.status = 402, .body = "{}"},
       false,
       "Gateway hesabının bakiyesi yetersiz.",
       std::nullopt},
      {"403 settled",
       gateway,
       {.status = 403, .headers = billing_headers("settled")},
       false,
       "Bu anahtarın işlem için erişim izni yok.",
       std::nullopt},
      {"504 not a gateway",
       openai,
       {.status = 504},
       false,
       "AI sağlayıcısı zamanında yanıt vermedi (HTTP 504).",
       std::nullopt},
  };
  for (const auto& c : cases) {
    fake_.reset();
    script_models({"m1"});
    fake_.script("GET", "/v1/catalog", {{.status = 404}});
    fake_.script("POST", "/v1/chat/completions", {c.chat});
    // Scripted for every case, also those that must not ask, so the recorded requests decide the
    // matter and not a missing reply.
    fake_.script("GET", "/api/billing/operations/" + key,
                 {{.headers = {{"x-corvellan-operation-id", key},
                               {"x-corvellan-billing-status", "settled"},
                               {"x-corvellan-charged-attach", "12"}},
                   .body = "{}"}});
    // connector mode is accepted for gateway connections only; openai has to use direct.
    auto made = request(c.connection, c.connection == gateway ? "connector" : "direct");
    std::string expected = c.error;
    if (c.outcome) {
      // An error and an outcome are joined by one space: "A" and "B" give "A B". With an empty
      // error, the outcome stands alone.
      std::string outcome = billing_outcome_message(*c.outcome);
      expected = expected.empty() ? outcome : expected + " " + outcome;
    }
    EXPECT_EQ(error_of(generate(made)), expected) << c.label;
    bool looked_up = false;
    int sent = 0;
    for (const auto& record : fake_.requests()) {
      looked_up = looked_up || record["path"] == "/api/billing/operations/" + key;
      sent += record["path"] == "/v1/chat/completions" ? 1 : 0;
    }
    EXPECT_EQ(looked_up, c.looked_up) << c.label;
    // Repeating a chat could charge twice, so even a timeout or a dropped connection must not lead
    // to a second one.
    EXPECT_EQ(sent, 1) << c.label << ": the chat request is sent once, never again";
  }
}

TEST_F(AiRouterTest, TheAccountConnectionReachesTheMakerHostWithTheSessionToken) {
  sign_in();
  // The first listing succeeds and the second gets a 401, as if the session had ended in between.
  fake_.script("GET", "/v1/models", {{.body = models_of({"m1"})}, {.status = 401}});
  fake_.script("GET", "/v1/catalog", {{.status = 404}});
  auto listed = envelope(list("tellora-account"));
  ASSERT_EQ(listed["ok"], true) << listed.dump();
  auto first = fake_.requests().at(0);
  // The account connection has no saved address or key: it goes over https to the service's own
  // host, with the session token as bearer. The fixture's routing brings that host to the fake.
  EXPECT_EQ(first["scheme"], "https");
  EXPECT_EQ(test::header_of(first, "host"), "corvellan.example");
  EXPECT_EQ(test::header_of(first, "authorization"), "Bearer " + kRouterToken);

  const std::string session_text =
      "Corvellan oturumu sona erdi. Profil ve ayarlar’dan yeniden giriş yap.";
  // A 401 on this connection means the end of the session, so the text is the one shown when
  // nobody is signed in, not one about a refused key.
  EXPECT_EQ(error_of(list("tellora-account")), session_text);

  fake_.reset();
  script_models({"m1"});
  fake_.script("GET", "/v1/catalog", {{.status = 404}});
  fake_.script("POST", "/v1/chat/completions", {{.status = 401, .body = "{}"}});
  auto made = request("tellora-account", "router");
  EXPECT_EQ(error_of(generate(made)), session_text);
  // Models and catalog come first, so the chat is the third request.
  auto chat = fake_.requests().at(2);
  EXPECT_EQ(chat["path"], "/v1/chat/completions");
  EXPECT_EQ(test::header_of(chat, "authorization"), "Bearer " + kRouterToken);
}

TEST_F(AiRouterTest, TheKeyTravelsOnlyInItsHeaderToItsOwnOrigin) {
  auto gateway = connect("gateway");
  auto anthropic = connect("anthropic");
  std::string key = gateway_idempotency_key(gateway, "req-1");
  fake_.script("GET", "/v1/models", {{.body = models_of({"m1", "m2"}), .repeat = true}});
  fake_.script("GET", "/v1/catalog", {{.status = 404, .repeat = true}});
  // The 504 makes the generation ask for the outcome, which brings the lookup into the check of
  // where the key goes. The lookup then fails too, so its error path is covered.
  fake_.script("POST", "/v1/chat/completions", {{.status = 504}});
  fake_.script("GET", "/api/billing/operations/" + key, {{.status = 500}});
  std::vector<std::string> answers;
  answers.push_back(call("list_models", {{"connectionId", gateway}}).get().payload);
  answers.push_back(generate(request(gateway, "router")).get().payload);
  fake_.script("POST", "/v1/messages", {{.status = 400, .body = "{}"}});
  answers.push_back(generate(request(anthropic)).get().payload);
  // The settings are read back as well, since they describe the connections whose key was saved.
  answers.push_back(call("get_settings", Json::object()).get().payload);

  auto requests = fake_.requests();
  // Two for the listing (models, catalog), four for the gateway generation (models, catalog, chat,
  // lookup) and two for anthropic (models, messages). get_settings sends nothing.
  ASSERT_EQ(requests.size(), 8u);
  test::expect_key_only_in_key_header(requests, std::string(kKey),
                                      "127.0.0.1:" + std::to_string(fake_.http_port()));
  // Successes, failures and settings alike: no payload that goes back to the page may contain the
  // key.
  for (const auto& answer : answers) EXPECT_EQ(answer.find(kKey), std::string::npos) << answer;
}

}  // namespace
}  // namespace tellora
