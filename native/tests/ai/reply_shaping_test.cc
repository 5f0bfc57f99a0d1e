// The pure steps of the provider exchange: reading replies, building chat bodies and reading
// answers and catalogues.
#include <gtest/gtest.h>

#include "ai/api_reply.h"
#include "ai/catalog_shaping.h"
#include "ai/chat_shaping.h"

namespace tellora {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Reduces both outcomes to one string so that a table can hold them. The body is dumped again, so
// expected JSON must be compact with sorted keys, whatever the spacing of the input.
std::string message_or_body(const Result<ApiReply>& reply) {
  return reply ? reply.value().body.dump() : reply.error();
}

// nested(2) gives "[[]]"; the depth is the number of arrays inside one another.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A 2xx status alone is not success: the body must be a single JSON object, and its "error" field
// must be absent, null or false.
TEST(InterpretApiResponse, SuccessRepliesMustBeOneJsonObjectWithoutError) {
  struct Case {
    std::string body;
    std::string expected;
  };
  // White space around the object is fine, but a byte order mark, trailing content, a broken UTF-8
  // sequence or a lone surrogate escape is not. Depth counts the outer object: with 127 arrays
  // inside it makes 128 levels and passes, with 128 it makes 129 and fails. Brackets inside a
  // string do not count. An "error" of "", {} or 0 still means refusal, although such values look
  // empty.
  const Case cases[] = {
      {"{}", "{}"},
      {" \t\r\n{\"a\":1}\n ", R"({"a":1})"},
      {"[]", std::string(kApiInvalidJsonMessage)},
      {"\"text\"", std::string(kApiInvalidJsonMessage)},
      {"{}{}", std::string(kApiInvalidJsonMessage)},
      {"{} x", std::string(kApiInvalidJsonMessage)},
      {"\xEF\xBB\xBF{}", std::string(kApiInvalidJsonMessage)},
      {"{\"a\":\"\xC3\"}", std::string(kApiInvalidJsonMessage)},
      {"{\"a\":\"\\ud800\"}", std::string(kApiInvalidJsonMessage)},
      {"", std::string(kApiInvalidJsonMessage)},
      {"{\"a\":" + nested(127) + "}", "{\"a\":" + nested(127) + "}"},
      {"{\"a\":" + nested(128) + "}", std::string(kApiInvalidJsonMessage)},
      {"{\"a\":\"[[[[\"}", R"({"a":"[[[["})"},
      {R"({"error":null,"x":1})", R"({"error":null,"x":1})"},
      {R"({"error":false})", R"({"error":false})"},
      {R"({"error":""})", std::string(kApiRefusedMessage)},
      {R"({"error":{}})", std::string(kApiRefusedMessage)},
      {R"({"error":0})", std::string(kApiRefusedMessage)},
  };
  for (const auto& c : cases) {
    // The body is cut to 40 characters in the failure text because the nested cases run to over
    // 250.
    EXPECT_EQ(message_or_body(interpret_api_response(200, {}, c.body, "openai")), c.expected)
        << c.body.substr(0, 40);
  }
  // On a success status a missing body is reported as too large, which is different from an empty
  // body, reported as invalid JSON.
  EXPECT_EQ(message_or_body(interpret_api_response(200, {}, std::nullopt, "openai")),
            kApiTooLargeMessage);
  // 204 is handled like 200 when it has a body, and the reply headers are handed on for later
  // steps to read.
  auto reply = interpret_api_response(204, {{"x-a", "1"}}, "{}", "openai");
  EXPECT_EQ(reply.value().headers, (HeaderList{{"x-a", "1"}}));
}

TEST(InterpretApiResponse, ErrorStatusesGoThroughTheGatewayTableOrTheStatusTexts) {
  // A gateway error whose message is recognised and given a text of its own. The two texts below
  // tell which route a case took: gateway_text means the body was read and matched, status_text
  // means just the status 429 was used.
  const std::string limited =
      R"({"error":{"type":"api_error","message":"⏳ Provider rate limit'e ulaşıldı. Lütfen biraz bekleyin."}})";
  const std::string gateway_text =
      "Gateway’in AI sağlayıcısı istek sınırına ulaştı. Biraz sonra tekrar deneyin.";
  const std::string status_text =
      "Sağlayıcı istek veya kullanım sınırına ulaşıldı. Biraz sonra tekrar deneyin.";
  struct Case {
    std::string provider;
    HeaderList headers;
    std::optional<std::string> body;
    std::string expected;
  };
  // The type is compared without regard to case or parameters, and a missing or non-ASCII type
  // does not stop the body from being read. A +json ending is accepted, even with nothing before
  // it, while text/html and json5 are not. With no body or an unreadable one the status text is
  // used; unlike on a 200, a missing body is not called too large. Another provider with the same
  // body never reaches the gateway texts.
  const Case cases[] = {
      {"gateway",
       {{"content-type", "application/problem+json; charset=utf-8"}},
       limited,
       gateway_text},
      {"gateway", {{"content-type", "Application/JSON"}}, limited, gateway_text},
      {"gateway", {}, limited, gateway_text},
      {"gateway", {{"content-type", "t\xC3\xA9xt/html"}}, limited, gateway_text},
      {"gateway", {{"content-type", "text/html"}}, limited, status_text},
      {"gateway", {{"content-type", "application/+json"}}, limited, gateway_text},
      {"gateway", {{"content-type", "application/json5"}}, limited, status_text},
      {"gateway", {{"content-type", "application/x+json"}}, limited, gateway_text},
      {"gateway", {}, std::nullopt, status_text},
      {"gateway", {}, "not json", status_text},
      {"openai", {{"content-type", "application/json"}}, limited, status_text},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_or_body(interpret_api_response(429, c.headers, c.body, c.provider)),
              c.expected)
        << c.provider << " " << (c.headers.empty() ? "" : c.headers[0].second);
  }
  // A status without a text of its own gets the general message with its number, and a long body
  // that is not JSON does not alter that.
  EXPECT_EQ(message_or_body(interpret_api_response(500, {}, std::string(20'000, 'x'), "openai")),
            "API isteği tamamlanamadı (HTTP 500).");
  // A redirect counts as a failure even though its body would be a valid object.
  EXPECT_EQ(message_or_body(interpret_api_response(302, {}, "{}", "openai")),
            "API isteği tamamlanamadı (HTTP 302).");
  // A success may use the limit its caller gives, while an error reply is read up to 16,384 bytes.
  EXPECT_EQ(reply_limit(200, 1'000'000), 1'000'000u);
  EXPECT_EQ(reply_limit(500, 1'000'000), 16'384u);
}

// Router requests carry no modelId, and the support object is added just for a non-empty kind, so
// the body builder meets the fields each mode really has.
Json chat_request(std::string mode, std::string operation = "rewrite", std::string kind = "") {
  Json request = {{"mode", mode}, {"modelId", "vendor/m"}, {"operation", operation}};
  if (mode == "router") request.erase("modelId");
  if (!kind.empty()) request["support"] = {{"kind", kind}, {"sourceText", ""}};
  return request;
}

TEST(BuildChatBody, ShapesAndCapsPerProvider) {
  Prompt prompt{"sys", "usr"};
  Json messages = Json::array(
      {{{"role", "system"}, {"content", "sys"}}, {{"role", "user"}, {"content", "usr"}}});
  // This provider takes the cap as max_completion_tokens and gets store set to false; the other
  // bodies checked here use max_tokens. Json objects compare without regard to key order, so just
  // the fields and values count.
  EXPECT_EQ(build_chat_body("openai", chat_request("direct"), prompt, false),
            (Json{{"model", "vendor/m"},
                  {"stream", false},
                  {"messages", messages},
                  {"max_completion_tokens", 4096},
                  {"store", false}}));
  EXPECT_EQ(
      build_chat_body("gateway", chat_request("router"), prompt, false),
      (Json{{"model", "router"}, {"stream", false}, {"messages", messages}, {"max_tokens", 4096}}));
  // Short creative kinds get a lower cap through the gateway: 128 for a joke, 384 for an anecdote.
  // News keeps the full 4096.
  EXPECT_EQ(build_chat_body("gateway", chat_request("connector", "support", "joke"), prompt,
                            false)["max_tokens"],
            128);
  EXPECT_EQ(build_chat_body("gateway", chat_request("connector", "support", "anecdote"), prompt,
                            false)["max_tokens"],
            384);
  EXPECT_EQ(build_chat_body("gateway", chat_request("connector", "support", "news"), prompt,
                            false)["max_tokens"],
            4096);
  // The same joke sent to another provider keeps 4096, so the lower cap depends on the provider as
  // well as the kind.
  EXPECT_EQ(build_chat_body("xai", chat_request("direct", "support", "joke"), prompt,
                            false)["max_tokens"],
            4096);
  // The last argument is the result of the thinking probe; when true it adds reasoning_effort and
  // leaves the cap as it was.
  auto local = build_chat_body("custom", chat_request("direct"), prompt, true);
  EXPECT_EQ(local["reasoning_effort"], "none");
  EXPECT_EQ(local["max_tokens"], 4096);
  // The system text moves out of the message list into its own field, leaving one user message.
  EXPECT_EQ(build_chat_body("anthropic", chat_request("direct"), prompt, false),
            (Json{{"model", "vendor/m"},
                  {"stream", false},
                  {"max_tokens", 4096},
                  {"system", "sys"},
                  {"messages", Json::array({{{"role", "user"}, {"content", "usr"}}})}}));
}

TEST(GatewayRequestHeaders, TimeBudgetMinusFiveBetweenOneAnd75) {
  // Five seconds come off the budget and the result is kept between 1 and 75: 88 gives 83 and is
  // cut to 75, 40 gives 35, 5 gives 0 and is raised to 1. The fraction in 80.999 s does not push
  // the value past 75.
  EXPECT_EQ(gateway_timeout_seconds(88s), 75);
  EXPECT_EQ(gateway_timeout_seconds(80s + 999ms), 75);
  EXPECT_EQ(gateway_timeout_seconds(40s), 35);
  EXPECT_EQ(gateway_timeout_seconds(6s), 1);
  EXPECT_EQ(gateway_timeout_seconds(5s), 1);
  EXPECT_EQ(gateway_timeout_seconds(0s), 1);
  // The header that enforces the model belongs to connector mode, where a certain model was
  // requested; a router request leaves the choice open and goes without it.
  EXPECT_EQ(gateway_request_headers("k", 40s, "connector"),
            (HeaderList{{"idempotency-key", "k"},
                        {"x-corvellan-timeout-seconds", "35"},
                        {"x-enforce-model", "true"}}));
  EXPECT_EQ(gateway_request_headers("k", 88s, "router"),
            (HeaderList{{"idempotency-key", "k"}, {"x-corvellan-timeout-seconds", "75"}}));
}

TEST(ReportsThinking, FromThinkingValuesOrCapabilities) {
  EXPECT_TRUE(reports_thinking({{"capabilities", {"completion", "thinking"}}}));
  // The values have to include false, meaning that thinking can be turned off. A list with just
  // true does not count, nor does a capabilities field that is a plain string instead of a list.
  EXPECT_TRUE(reports_thinking({{"thinking", {{"values", {true, false}}}}}));
  EXPECT_FALSE(reports_thinking({{"thinking", {{"values", {true}}}}}));
  EXPECT_FALSE(reports_thinking({{"capabilities", "thinking"}}));
  EXPECT_FALSE(reports_thinking(Json::object()));
}

// Content is Json, not a string, so that a test can also pass a wrong type such as the number 5.
Json openai_reply(Json content, Json finish = "stop") {
  return {{"choices", Json::array({{{"finish_reason", finish},
                                    {"message", {{"content", std::move(content)}}}}})}};
}

// Each emoji takes four bytes in UTF-8, so 32,000 of them make 128,000 bytes.
std::string emoji_text(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "😀";
  return text;
}

TEST(ExtractAnswerText, ReadsTheProvidersShapeAndRefusesCutBlankOrLongAnswers) {
  // Gives the text or the error as one string, so both kinds of outcome can be compared in a
  // single line.
  auto text_of = [](std::string_view provider, const Json& reply, bool local = false) {
    auto text = extract_answer_text(provider, reply, local);
    return text ? text.value() : text.error();
  };
  // Surrounding spaces stay in the answer. Blankness is only a reason for refusal, and a lone
  // U+FEFF counts as blank too.
  EXPECT_EQ(text_of("openai", openai_reply("  Merhaba ")), "  Merhaba ");
  EXPECT_EQ(text_of("openai", openai_reply(" \n \n")), kNoAnswerTextMessage);
  EXPECT_EQ(text_of("openai", openai_reply("\ufeff")), kNoAnswerTextMessage);
  // Content of the wrong type and an empty choices list give the same message as a blank answer,
  // so odd shapes end in an error and not in an exception.
  EXPECT_EQ(text_of("openai", openai_reply(5)), kNoAnswerTextMessage);
  EXPECT_EQ(text_of("openai", {{"choices", Json::array()}}), kNoAnswerTextMessage);
  // An answer that stopped at its length limit is refused although it has text. A local model gets
  // its own message for this.
  EXPECT_EQ(text_of("openai", openai_reply("x", "length")), kAnswerCutMessage);
  EXPECT_EQ(text_of("custom", openai_reply("x", "length"), true), kLocalAnswerCutMessage);
  // 32,000 emoji are just accepted; one more letter makes the answer too long, and it is refused
  // whole, not shortened.
  EXPECT_EQ(text_of("openai", openai_reply(emoji_text(32'000))), emoji_text(32'000));
  EXPECT_EQ(text_of("openai", openai_reply(emoji_text(32'000) + "a")), kAnswerTooLongMessage);
  // The tool_use block also has a text field, but blocks of another type are skipped, so its "x"
  // must not appear between the two joined parts.
  Json anthropic = {{"stop_reason", "end_turn"},
                    {"content", Json::array({{{"type", "text"}, {"text", "bir"}},
                                             {{"type", "tool_use"}, {"text", "x"}},
                                             {{"type", "text"}, {"text", "iki"}}})}};
  EXPECT_EQ(text_of("anthropic", anthropic), "bir\niki");
  anthropic["stop_reason"] = "max_tokens";
  EXPECT_EQ(text_of("anthropic", anthropic), kAnswerCutMessage);
  EXPECT_EQ(text_of("anthropic", {{"content", "text"}}), kNoAnswerTextMessage);
}

TEST(ServingModel, FromTheReplyOrTheRouteHeader) {
  auto model_of = [](const Json& reply, HeaderList headers) {
    auto model = serving_model(reply, headers);
    return model ? model.value() : model.error();
  };
  // A model named in the reply is used as it stands. "router" in any case, as with "Router" below,
  // is no real model name and sends the lookup to the route header.
  EXPECT_EQ(model_of({{"model", "gpt-4o"}}, {}), "gpt-4o");
  EXPECT_EQ(model_of({{"model", "router"}}, {{"x-corvellan-route", "model=vendor/model-x"}}),
            "vendor/model-x");
  // The value ends at white space, so "vendor/m x" gives vendor/m; a comma ends it as well, as
  // "model=a,b" shows below.
  EXPECT_EQ(model_of({{"model", "router"}}, {{"x-corvellan-route", "tier=a; model=vendor/m x"}}),
            "vendor/m");
  // Neither "Router" nor "LCM" is accepted as a serving model, so the result is an error even
  // though the header has a model entry.
  EXPECT_EQ(model_of({{"model", "Router"}}, {{"x-corvellan-route", "tier=a,model=LCM"}}),
            kNoServingModelMessage);
  // The name must start at the beginning or after a separator; finding "model=" inside "xmodel="
  // does not count.
  EXPECT_EQ(model_of({{"model", "router"}}, {{"x-corvellan-route", "xmodel=vendor/m"}}),
            kNoServingModelMessage);
  EXPECT_EQ(model_of(Json::object(), {}), kNoServingModelMessage);
  EXPECT_EQ(route_model_from_header("model=a,b"), "a");
  EXPECT_FALSE(route_model_from_header("nomodel"));
}

TEST(ModelAlias, OnlyADistinctShortName) {
  // An alias is trimmed, then dropped if it equals the id or is too long: 161 characters yield
  // none. The U+0085 after "a" is trimmed as white space, and an id missing from the catalogue
  // yields none as well.
  Json catalog = {{"models", Json::array({{{"id", "m1"}, {"name", " Model Bir "}},
                                          {{"id", "m2"}, {"name", "m2"}},
                                          {{"id", "m3"}, {"name", std::string(161, 'n')}},
                                          {{"id", "m4"}, {"name", "a\u0085"}}})}};
  EXPECT_EQ(model_alias(catalog, "m1"), "Model Bir");
  EXPECT_FALSE(model_alias(catalog, "m2"));
  EXPECT_FALSE(model_alias(catalog, "m3"));
  EXPECT_EQ(model_alias(catalog, "m4"), "a");
  EXPECT_FALSE(model_alias(catalog, "m9"));
}

TEST(CatalogShaping, AListPageKeepsOnlyWhatTheCatalogueReads) {
  // The large extra array shows that unused fields are dropped, so a big page does not stay in
  // memory. display_name is stored as name, and whisper-1, which is not offered, leaves null in
  // its place so that it still counts towards the entry limit.
  Json page = {{"data", Json::array({{{"id", "claude-a"},
                                      {"display_name", "Claude A"},
                                      {"type", "model"},
                                      {"created_at", "2026-01-05T09:30:00Z"},
                                      {"extra", Json(std::vector<int>(1'000, 7))},
                                      {"deprecated", false}},
                                     {{"id", "whisper-1"}, {"name", "Whisper"}}})}};
  Json entries = Json::array();
  ASSERT_TRUE(collect_list_page(page, entries));
  EXPECT_EQ(entries, Json::parse(R"([{"deprecated":false,"id":"claude-a","name":"Claude A"},
                                     null])"));
}

TEST(CatalogShaping, PagesLimitsModesAndLoadedModels) {
  Json entries = Json::array();
  Json two = {{"data", Json::array({1, 2})}};
  Json one = {{"data", Json::array({1})}};
  Json shapeless = {{"data", "x"}};
  EXPECT_TRUE(collect_list_page(two, entries));
  EXPECT_EQ(entries, Json::array({nullptr, nullptr}));  // counted, though never listed
  // A page whose data is not an array is an error, unlike single entries of a wrong type, which
  // become null.
  EXPECT_EQ(collect_list_page(shapeless, entries).error(), kCatalogShapeMessage);
  // Starts one below the limit of 10,000. Two more entries would make 10,001, so that page is
  // refused. The single entry that follows then brings the size to exactly 10,000, which shows
  // that the refused page added nothing.
  Json full = Json::array();
  Json page = {{"data", Json(std::vector<int>(9'999, 0))}};
  EXPECT_TRUE(collect_list_page(page, full));
  two = {{"data", Json::array({1, 2})}};
  EXPECT_EQ(collect_list_page(two, full).error(), kCatalogTooLargeMessage);
  EXPECT_TRUE(collect_list_page(one, full));
  EXPECT_EQ(full.size(), 10'000u);

  // has_more must be the boolean true; the string "true" ends the listing.
  EXPECT_TRUE(
      std::holds_alternative<LastPage>(anthropic_next_page({{"has_more", "true"}}, 1).value()));
  // The second argument is the number of the page just read. After page 9 another may follow, but
  // a catalogue that still has more after page 10 is an error and is not cut short silently.
  EXPECT_EQ(std::get<std::string>(
                anthropic_next_page({{"has_more", true}, {"last_id", "claude-x"}}, 9).value()),
            "claude-x");
  EXPECT_EQ(anthropic_next_page({{"has_more", true}, {"last_id", "claude-x"}}, 10).error(),
            kCatalogPagesMessage);
  // A last_id with a space in it is refused and not used as the cursor for the next page.
  EXPECT_EQ(anthropic_next_page({{"has_more", true}, {"last_id", "a b"}}, 1).error(),
            kCatalogPagesMessage);

  EXPECT_EQ(catalog_modes("gateway").size(), 2u);
  EXPECT_EQ(catalog_modes("gateway")[0]["id"], "router");
  EXPECT_EQ(catalog_modes("custom"),
            Json::array({{{"id", "direct"},
                          {"name", "Doğrudan"},
                          {"description", "Seçtiğiniz sağlayıcı modeline doğrudan bağlanır."}}}));

  // For a repeated id the first entry wins, so "a" keeps 4096. Lengths run from 1 to 16,777,216: 0
  // and 16,777,217 are dropped, as is 4096.0, which is not an integer. The name is used when model
  // is missing, but not when model is there with a wrong type, so "f" is left out.
  Json ps = {{"models", Json::array({{{"model", "a"}, {"context_length", 4096}},
                                     {{"model", "a"}, {"context_length", 8192}},
                                     {{"name", "b"}, {"context_length", 16'777'216}},
                                     {{"name", "c"}, {"context_length", 0}},
                                     {{"name", "d"}, {"context_length", 16'777'217}},
                                     {{"name", "e"}, {"context_length", 4096.0}},
                                     {{"model", 5}, {"name", "f"}, {"context_length", 1}}})}};
  EXPECT_EQ(read_loaded_models(ps), Json::parse(R"([{"contextLength":4096,"id":"a"},
                                                   {"contextLength":16777216,"id":"b"}])"));
  // A wrong shape gives an empty list instead of an error.
  EXPECT_EQ(read_loaded_models({{"models", "x"}}), Json::array());
}

}  // namespace
}  // namespace tellora
