/*
 * Drives request_generation from end to end against a scripted HTTP fake and a hand-moved clock,
 * then checks the request that went out, the result or error text, and the trace left behind. A
 * test scripts replies by method and path, builds a GenerationCall with call(), and passes it to
 * run() or message(). The call points into the fixture's http_, clock_ and generation_, and its
 * progress is recorded in trace_, which carries over between calls unless the test clears it. A
 * request goes out while generation_ still equals the snapshot set in call().
 */
#include "ai/chat.h"

#include <gtest/gtest.h>

#include "ai/api_reply.h"
#include "ai/catalog_shaping.h"
#include "ai/chat_shaping.h"
#include "ai/provider_api.h"
#include "support/fake_ai_http.h"
#include "support/run_task.h"

namespace tellora {
namespace {

using Json = nlohmann::json;
using test::ScriptedReply;
using namespace std::chrono_literals;

// Used both as the idempotency key of gateway calls and as the operation id in scripted replies.
// The two have to match for a gateway reply to be accepted, as the mismatch case further down
// shows.
constexpr std::string_view kChatKey = "14bb5064-cdbc-8811-b0fb-a3574293e4b7";

ScriptedReply answer(Json body, HeaderList headers = {}) {
  headers.emplace_back("content-type", "application/json");
  return {200, std::move(headers), body.dump()};
}

// The default model equals the modelId in proofread_request, so the served model differs from the
// requested one just where a test passes another name or a route header.
Json openai_answer(std::string text, std::string model = "vendor/m") {
  return {
      {"model", model},
      {"choices", Json::array({{{"finish_reason", "stop"}, {"message", {{"content", text}}}}})}};
}

class ChatTest : public testing::Test {
 protected:
  GenerationCall call(ResolvedConnection connection, Json request) {
    GenerationCall made;
    made.budget = 88s;
    made.client = &http_;
    made.clock = &clock_;
    made.connection = std::move(connection);
    made.request = std::move(request);
    // Must come after the connection is stored: the catalogue reads its id from made.connection,
    // because the parameter has already been moved from. The one model listed gives vendor/m the
    // alias "Model M".
    made.catalog = {
        {"connectionId", made.connection.id},
        {"models", Json::array({{{"id", "vendor/m"}, {"name", "Model M"}, {"available", true}}})}};
    // Snapshot 0 matches the initial value of generation_, so calls go through until a test
    // changes the counter.
    made.settings_generation = &generation_;
    made.settings_snapshot = 0;
    return made;
  }
  Result<Json> run(GenerationCall made) {
    return test::run_task(runtime_, request_generation(std::move(made), trace_, {}));
  }
  // A success comes back as its JSON dump, so a test that expects an error text fails with the
  // unexpected result visible in its output.
  std::string message(GenerationCall made) {
    auto result = run(std::move(made));
    return result ? result.value().dump() : result.error();
  }

  test::FakeAiHttp http_;
  test::ManualClock clock_;
  std::atomic<std::uint64_t> generation_{0};
  GenerationTrace trace_;
  // Declared last so that it is destroyed first, while http_, clock_, generation_ and trace_,
  // which its tasks may use, still exist.
  platform::Runtime runtime_{2, 2};
};

const ResolvedConnection kOpenAi{"c1", "O", "openai", "https://api.example.com", "sk-key-12345"};
const ResolvedConnection kGateway{"c1", "G", "gateway", "https://gw.example/v1", "gw-key-12345"};
// Same provider and address as kGateway; the connection id and the key are what set it apart, and
// a 401 on it is reported as an expired session.
const ResolvedConnection kManaged{"tellora-account", "T", "gateway", "https://gw.example/v1",
                                  "tellora_session-token"};
const ResolvedConnection kAnthropic{"c1", "A", "anthropic", "https://a.example", "ant-key-123"};
const ResolvedConnection kLocal{"c1", "L", "custom", "http://127.0.0.1:11434", "ollama"};

Json proofread_request(std::string mode = "direct", std::string operation = "proofread") {
  Json made = {{"requestId", "req-1"},   {"connectionId", "c1"}, {"mode", mode},
               {"operation", operation}, {"instruction", ""},    {"text", "Metin"},
               {"modelId", "vendor/m"}};
  // In router mode the request names no model; the body that is sent then carries "router" as its
  // model.
  if (mode == "router") made.erase("modelId");
  return made;
}

TEST_F(ChatTest, AnOpenAiRequestAndItsResult) {
  http_.script("POST", "/v1/chat/completions", {answer(openai_answer(" Düzeltildi "))});
  auto result = run(call(kOpenAi, proofread_request()));
  ASSERT_TRUE(result) << result.error();
  auto value = result.value();
  // The spaces around the answer survive: the text is checked for content but not trimmed.
  EXPECT_EQ(value["text"], " Düzeltildi ");
  EXPECT_EQ(value["model"], "vendor/m");
  EXPECT_EQ(value["modelAlias"], "Model M");
  EXPECT_EQ(value["requestId"], "req-1");
  EXPECT_EQ(value["mode"], "direct");
  EXPECT_FALSE(value.contains("billing"));
  // 24 characters ending in Z fit a UTC time with milliseconds, such as 2026-01-05T09:30:00.000Z.
  EXPECT_EQ(value["createdAt"].get<std::string>().size(), 24u);
  EXPECT_EQ(value["createdAt"].get<std::string>().back(), 'Z');

  auto sent = http_.requests().at(0);
  EXPECT_EQ(sent.url, "https://api.example.com/v1/chat/completions");
  // HeaderList compares in order, so this fixes the sequence as well as the values. The first
  // three headers are the ones the gateway test skips.
  EXPECT_EQ(sent.headers, (HeaderList{{"content-type", "application/json"},
                                      {"accept-encoding", "identity"},
                                      {"authorization", "Bearer sk-key-12345"}}));
  auto body = Json::parse(*sent.body);
  EXPECT_EQ(body["max_completion_tokens"], 4096);
  EXPECT_EQ(body["store"], false);
  EXPECT_FALSE(body.contains("max_tokens"));
  EXPECT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(sent.limit, kChatReplyLimit);
  EXPECT_TRUE(trace_.sent);
  EXPECT_EQ(trace_.reply_status, 200);
}

TEST_F(ChatTest, GatewayHeadersBillingAndTheServedModel) {
  // The body below names "router" as its model, so the served model has to come from the route
  // header, which gives vendor/x.
  HeaderList billing = {{"x-corvellan-operation-id", std::string(kChatKey)},
                        {"x-corvellan-billing-status", "settled"},
                        {"x-corvellan-charged-attach", "3"},
                        {"x-corvellan-route", "model=vendor/x"}};
  http_.script("POST", "/v1/chat/completions", {answer(openai_answer("Tamam", "router"), billing)});
  auto made = call(kGateway, proofread_request("router"));
  made.idempotency_key = std::string(kChatKey);
  made.budget = 40s;
  auto result = run(made);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result.value()["model"], "vendor/x");
  EXPECT_EQ(result.value()["billing"],
            (Json{{"operationId", kChatKey}, {"status", "settled"}, {"chargedAttach", 3}}));
  auto sent = http_.requests().at(0);
  EXPECT_EQ(Json::parse(*sent.body)["model"], "router");
  EXPECT_EQ(Json::parse(*sent.body)["max_tokens"], 4096);
  // Skips content-type, accept-encoding and authorization to leave the gateway's own headers. A 40
  // s budget less 5 s gives the 35 sent here.
  HeaderList tail(sent.headers.begin() + 3, sent.headers.end());
  EXPECT_EQ(tail, (HeaderList{{"idempotency-key", std::string(kChatKey)},
                              {"x-corvellan-timeout-seconds", "35"}}));

  // No new reply is scripted, so the earlier one answers again. Connector mode insists on the
  // requested vendor/m, and the route header's vendor/x turns the reply into an error. The 5 s
  // budget would leave 0 s, which is raised to 1.
  made = call(kGateway, proofread_request("connector"));
  made.idempotency_key = std::string(kChatKey);
  made.budget = 5s;
  EXPECT_EQ(message(made), kOtherModelServedMessage);
  sent = http_.requests().back();
  tail.assign(sent.headers.begin() + 3, sent.headers.end());
  EXPECT_EQ(tail, (HeaderList{{"idempotency-key", std::string(kChatKey)},
                              {"x-corvellan-timeout-seconds", "1"},
                              {"x-enforce-model", "true"}}));
  EXPECT_EQ(trace_.billing.value()["status"], "settled");

  // The served model now matches the request, which leaves the foreign operation id as the reason
  // for refusal.
  http_.script("POST", "/v1/chat/completions",
               {answer(openai_answer("Tamam"),
                       {{"x-corvellan-operation-id", "00000000-0000-4000-8000-000000000000"}})});
  made = call(kGateway, proofread_request("connector"));
  made.idempotency_key = std::string(kChatKey);
  EXPECT_EQ(message(made),
            "Gateway işlem kimliği bu istekle eşleşmedi. Yeni üretim başlatmadan "
            "önce işlem durumunu kontrol edin.");
}

TEST_F(ChatTest, RefusedRepliesLeaveTheirTrace) {
  http_.script("POST", "/v1/chat/completions", {{401, {}, "{}"}});
  auto made = call(kManaged, proofread_request("router"));
  // proofread_request writes "c1", so the id is changed to agree with the managed connection.
  made.request["connectionId"] = "tellora-account";
  made.idempotency_key = std::string(kChatKey);
  EXPECT_EQ(message(made), kSessionExpiredMessage);
  EXPECT_TRUE(trace_.sent);
  EXPECT_EQ(trace_.reply_status, 401);
  EXPECT_FALSE(trace_.billing);

  // Clears the 401 and its empty billing, so the checks below see just what the 402 reply leaves.
  // Billing headers are recorded even when the reply is refused.
  trace_ = {};
  http_.script("POST", "/v1/chat/completions",
               {{402,
                 {{"x-corvellan-operation-id", std::string(kChatKey)},
                  {"x-corvellan-billing-status", "insufficient"},
                  {"x-corvellan-charged-attach", "0"}},
                 "{}"}});
  made = call(kGateway, proofread_request("router"));
  made.idempotency_key = std::string(kChatKey);
  EXPECT_EQ(message(made), "Gateway hesabının bakiyesi yetersiz.");
  EXPECT_EQ(trace_.billing.value()["status"], "insufficient");

  // The answer repeats the key of kOpenAi, so the whole reply is refused instead of being shown
  // with the key in it.
  http_.script("POST", "/v1/chat/completions", {answer(openai_answer("key sk-key-12345 here"))});
  EXPECT_EQ(message(call(kOpenAi, proofread_request())),
            "API yanıtı güvenli biçimde gösterilemedi. Anahtarın açığa çıkmasını önlemek için "
            "yanıt reddedildi.");
  // 1,000,001 blank bytes would not parse as JSON either; the size is what gets reported.
  http_.script("POST", "/v1/chat/completions", {{200, {}, std::string(1'000'001, ' ')}});
  EXPECT_EQ(message(call(kOpenAi, proofread_request())), kApiTooLargeMessage);
}

TEST_F(ChatTest, NothingIsSentAfterASettingsChange) {
  // The counter is now 1 while the call holds snapshot 0, so the call ends before any HTTP request
  // and trace_.sent stays false.
  generation_ = 1;
  EXPECT_EQ(message(call(kOpenAi, proofread_request())), kSettingsChangedMessage);
  EXPECT_FALSE(trace_.sent);
  EXPECT_TRUE(http_.requests().empty());
}

TEST_F(ChatTest, AnthropicMessagesShape) {
  http_.script("POST", "/v1/messages",
               {answer({{"model", "claude-x"},
                        {"stop_reason", "end_turn"},
                        {"content", Json::array({{{"type", "text"}, {"text", "a"}},
                                                 {{"type", "text"}, {"text", "b"}}})}})});
  auto result = run(call(kAnthropic, proofread_request()));
  ASSERT_TRUE(result) << result.error();
  // The two text blocks are joined with a newline. The reply names claude-x although vendor/m was
  // requested, which direct mode accepts.
  EXPECT_EQ(result.value()["text"], "a\nb");
  auto body = Json::parse(*http_.requests().at(0).body);
  EXPECT_EQ(body["max_tokens"], 4096);
  // The system prompt travels in its own field, so the messages hold just the user's turn.
  EXPECT_TRUE(body["system"].is_string());
  EXPECT_EQ(body["messages"].size(), 1u);
}

TEST_F(ChatTest, ALocalThinkingModelIsToldNotToThink) {
  http_.script("POST", "/api/show", {answer({{"capabilities", {"completion", "thinking"}}})});
  http_.script("POST", "/v1/chat/completions", {answer(openai_answer("cevap"))});
  auto made = call(kLocal, proofread_request());
  // With this runtime entry in the catalogue, a call sends two requests: a probe to /api/show,
  // then the chat. The probe carries no authorization header, and its "thinking" capability makes
  // the chat body ask for no reasoning.
  made.catalog["localRuntime"] = {{"kind", "ollama"}, {"version", "0.12.3"}};
  ASSERT_TRUE(run(made));
  auto requests = http_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].url, "http://127.0.0.1:11434/api/show");
  EXPECT_EQ(requests[0].headers, (HeaderList{{"content-type", "application/json"}}));
  EXPECT_EQ(*requests[0].body, R"({"model":"vendor/m"})");
  EXPECT_EQ(Json::parse(*requests[1].body)["reasoning_effort"], "none");

  // The last field holds the reply back, so the probe stays unanswered although its body would
  // report thinking.
  http_.script("POST", "/api/show",
               {{200, {}, R"({"capabilities":["thinking"]})", AiHttpEnd::Answered, true}});
  // Runs on another thread because this one has to move the clock while the call is waiting. The
  // order matters: first the probe must be held, then a sleeper must be waiting on the clock, and
  // just then can 5 s pass and end the probe. Moving the clock sooner could miss the timer and
  // leave pending.get() blocked. The chat still goes out, without reasoning_effort.
  auto pending = std::async(std::launch::async, [&] { return run(made); });
  http_.wait_held(1);
  clock_.wait_sleepers(1);
  clock_.advance(5s);
  ASSERT_TRUE(pending.get());
  EXPECT_FALSE(Json::parse(*http_.requests().back().body).contains("reasoning_effort"));
}

}  // namespace
}  // namespace tellora
