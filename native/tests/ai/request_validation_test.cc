/*
 * Runs the request and connection checks over tables of cases and compares each outcome with the
 * exact message or URL expected. Two builders supply accepted values: connection() gives a usable
 * connection and request() a matching generation request, so a row states just what it changes.
 * message_of turns a result into text, with "(accepted)" standing for success, which lets one
 * column cover both outcomes. The remaining tests cover white space and model ids, URL joining,
 * idempotency keys and the count of letters a support source needs.
 */
#include "ai/request_validation.h"

#include <gtest/gtest.h>

#include "ai/text_rules.h"
#include "support/repeat.h"
#include "support/test_vectors.h"

namespace tellora {
namespace {

using Json = nlohmann::json;
using test::message_of;

// The id "c1" has to equal the connectionId in request(), or the rows of the generation table
// would fail on the connection before reaching their own rule.
ResolvedConnection connection(std::string provider = "openai",
                              std::string base_url = "https://api.example.com/v1") {
  return {"c1", "Bağlantı", std::move(provider), std::move(base_url), "sk-test-key-123456"};
}

TEST(TrimAndModelIds, EachRuleUsesItsOwnWhiteSpaceSet) {
  EXPECT_EQ(trim_unicode_whitespace("\u0085a\u2029"), "a");
  // U+FEFF is not Unicode white space, so trim_unicode_whitespace and is_blank treat it as
  // content, while trim_shown_text takes it off. Swapping one helper for another changes which
  // inputs count as empty.
  EXPECT_EQ(trim_unicode_whitespace("\ufeffa"), "\ufeffa");
  EXPECT_EQ(trim_shown_text("\ufeff a \u0085"), "a");
  EXPECT_TRUE(is_blank(" \u0085\u3000"));
  EXPECT_FALSE(is_blank("\ufeff"));

  struct Case {
    Json value;
    bool valid;
  };
  // The limit is 300 UTF-16 units, not bytes or code points. 150 emoji take two units each, which
  // makes 300 and passes although they are 600 bytes; one more "a" makes 301 and fails although
  // that is just 151 code points. The value is Json so that a number and null can be tried too.
  const Case cases[] = {
      {"gpt-4o", true},
      {"vendor/model:latest", true},
      {"\u0080x", true},  // C1 controls other than U+0085 are allowed
      {test::repeat("a", 300), true},
      {test::repeat("😀", 150), true},
      {test::repeat("a", 301), false},
      {test::repeat("😀", 150) + "a", false},
      {"", false},
      {"a b", false},
      {"a\u0085", false},
      {"a\u00a0", false},
      {"a\ufeff", false},  // refused too: the page's \s holds it
      {"a\u2028", false},
      {"a\x7f", false},
      {"a\x01", false},
      {5, false},
      {nullptr, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_model_id(c.value), c.valid) << c.value.dump();
}

TEST(CheckResolvedConnection, RefusesUnusableIdsProvidersKeysAndAddresses) {
  struct Case {
    ResolvedConnection connection;
    std::string_view message;
  };
  // Applies one change to a fresh accepted connection, so a refusal can come from that field alone
  // and no row affects the next.
  auto with = [](auto change) {
    auto c = connection();
    change(c);
    return c;
  };
  // The rows keep a string_view into this string, so it has to outlive the table.
  const std::string generic(kConnectionUnusableMessage);
  // The length rows sit on both sides of each limit: an id of 100 passes and 101 fails, a key of
  // 16,384 passes and 16,385 fails. Provider names are matched by case, so "Gateway" is refused.
  // An address that cannot be parsed and a plain http address to a remote host get different
  // messages.
  const Case cases[] = {
      {connection(), "(accepted)"},
      {with([](auto& c) { c.id = ""; }), generic},
      {with([](auto& c) { c.id = test::repeat("a", 100); }), "(accepted)"},
      {with([](auto& c) { c.id = test::repeat("a", 101); }), generic},
      {with([](auto& c) { c.provider = "Gateway"; }), generic},
      {with([](auto& c) { c.key = " \u3000"; }), generic},
      {with([](auto& c) { c.key = test::repeat("k", 16'384); }), "(accepted)"},
      {with([](auto& c) { c.key = test::repeat("k", 16'385); }), generic},
      {with([](auto& c) { c.key = "abc\tdef"; }), generic},
      {with([](auto& c) { c.key = "abc\x7f"; }), generic},
      {with([](auto& c) { c.base_url = "not a url"; }), kApiAddressInvalidMessage},
      {with([](auto& c) { c.base_url = "http://api.example.com"; }), kApiAddressNotHttpsMessage},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_of(check_resolved_connection(c.connection)), c.message)
        << c.connection.id.size() << " " << c.connection.key.size() << " " << c.connection.base_url;
  }
}

TEST(JoinApiUrl, AddsV1OnceAndAllowsHttpOnlyOnThisComputer) {
  struct Case {
    std::string base;
    std::string path;
    std::string expected;  // the URL, or the message
  };
  const Case cases[] = {
      {"https://api.example.com", "models", "https://api.example.com/v1/models"},
      {"https://api.example.com/", "models", "https://api.example.com/v1/models"},
      {"https://api.example.com/v1", "models", "https://api.example.com/v1/models"},
      {"https://api.example.com/v1///", "chat/completions",
       "https://api.example.com/v1/chat/completions"},
      {"https://api.example.com/api/v1", "models", "https://api.example.com/api/v1/models"},
      {"https://api.example.com/openai", "models", "https://api.example.com/openai/v1/models"},
      {"https://api.example.com:8443/v2", "messages",
       "https://api.example.com:8443/v2/v1/messages"},
      {"http://localhost:11434", "models", "http://localhost:11434/v1/models"},
      {"http://127.0.0.1:8080/v1/", "models", "http://127.0.0.1:8080/v1/models"},
      {"http://[::1]:11434", "models", "http://[::1]:11434/v1/models"},
      {"http://192.168.1.5:11434", "models", std::string(kApiAddressNotHttpsMessage)},
      {"http://localhost.example.com", "models", std::string(kApiAddressNotHttpsMessage)},
      {"https://user@api.example.com", "models", std::string(kApiAddressNotHttpsMessage)},
      {"https://:pw@api.example.com", "models", std::string(kApiAddressNotHttpsMessage)},
      {"https://api.example.com/v1?x=1", "models", std::string(kApiAddressNotHttpsMessage)},
      {"https://api.example.com/v1?", "models", std::string(kApiAddressNotHttpsMessage)},
      {"https://api.example.com/v1#top", "models", std::string(kApiAddressNotHttpsMessage)},
      {"ftp://api.example.com", "models", std::string(kApiAddressInvalidMessage)},
      {"api.example.com", "models", std::string(kApiAddressInvalidMessage)},
  };
  for (const auto& c : cases) {
    auto joined = join_api_url(connection("custom", c.base), c.path);
    EXPECT_EQ(joined ? joined.value().href() : joined.error(), c.expected) << c.base;
  }
}

TEST(GatewayIdempotencyKey, LowersUuidsAndDerivesVersion8KeysFromOtherIds) {
  // The literal pins the derivation itself. Changing how the two ids are combined would still give
  // stable, well-formed keys, but the same request would then carry a different key.
  EXPECT_EQ(gateway_idempotency_key("c1", "req-1"), "14bb5064-cdbc-8811-b0fb-a3574293e4b7");
  EXPECT_EQ(gateway_idempotency_key("c1", "0F8FAD5B-D9CB-469F-A165-70867728950E"),
            "0f8fad5b-d9cb-469f-a165-70867728950e");
  auto key = gateway_idempotency_key("other", "not_a_uuid");
  // The same pair has to give the same key each time, and the connection id has to take part, so
  // that equal request ids on two connections do not share a key.
  EXPECT_EQ(key, gateway_idempotency_key("other", "not_a_uuid"));
  EXPECT_NE(key, gateway_idempotency_key("c1", "not_a_uuid"));
  ASSERT_TRUE(is_uuid_text(key)) << key;
  // In the 8-4-4-4-12 layout, index 14 is the version digit and index 19 the variant digit. The
  // variant's top bits are 10, which leaves 8, 9, a or b.
  EXPECT_EQ(key[14], '8');
  EXPECT_NE(std::string_view("89ab").find(key[19]), std::string_view::npos) << key;
  // The whole text has to be the UUID. A pattern ending in $ can match before a final line feed in
  // some regex engines, which this row rules out.
  EXPECT_FALSE(is_uuid_text("0f8fad5b-d9cb-469f-a165-70867728950e\n"));
}

TEST(SupportSourceExcerpt, JudgesTheSharedVectorsAsThePageDoes) {
  // A vector that lacks a key makes at() throw, which fails the test instead of skipping the
  // vector.
  for (const auto& c : test::read_vectors("support-source.json")) {
    EXPECT_EQ(has_support_source_excerpt(test::vector_text(c.at("source"), c)),
              c.at("passes").get<bool>())
        << c.at("about").get<std::string>();
  }
}

TEST(SupportSourceExcerpt, CountsALoneSurrogateAsNoLetterAndStaysFastOnLongInput) {
  // 39 letters and a lone surrogate as the bounded reader holds it.
  EXPECT_FALSE(has_support_source_excerpt(test::repeat("a", 39) + "\xED\xA0\x80"));
  // The 40 letters meet the minimum by themselves, so the surrogate neither adds to the count nor
  // spoils the text.
  EXPECT_TRUE(has_support_source_excerpt(test::repeat("a", 40) + "\xED\xA0\x80"));
  // Every word start begins a domain attempt that runs to the end of the text and fails.
  EXPECT_TRUE(has_support_source_excerpt(test::repeat("a.", 8'000)));
  EXPECT_TRUE(has_support_source_excerpt(test::repeat("a-", 8'000)));
}

TEST(SupportSourceExcerpt, AnswersATwoMillionUnitDottedText) {
  // A pattern going back from every word start to the run's end would take hours here.
  EXPECT_TRUE(has_support_source_excerpt(test::repeat("a.", 1'000'000)));
  // The added "com" gives the run a last label of two or more letters, so the whole text becomes
  // one domain and no letters are left to count. Without it each label is a single letter, no
  // domain forms and the million letters count.
  EXPECT_FALSE(has_support_source_excerpt(test::repeat("a.", 1'000'000) + "com"));
}

// Lays the overrides over an accepted direct request. An object holding "$remove" deletes the
// field, whatever its value; anything else replaces the field whole, including null and nested
// objects. A missing field and a null one are therefore separate cases.
Json request(Json overrides = Json::object()) {
  Json base = {{"requestId", "req-1"},   {"connectionId", "c1"}, {"mode", "direct"},
               {"operation", "rewrite"}, {"instruction", ""},    {"text", "Merhaba dünya"},
               {"modelId", "gpt-4o"}};
  for (auto& [key, value] : overrides.items()) {
    if (value.is_object() && value.contains("$remove")) {
      base.erase(key);
    } else {
      base[key] = value;
    }
  }
  return base;
}

// nlohmann reads a braced list of pairs that start with a string as an object, so this is an
// object with one key and not an array.
const Json kRemove = {{"$remove", true}};

// Rows that break two rules fix the order. A numeric text with an unknown operation gets the text
// message, so field types are judged before operations. A router request with the model "a b" is
// told to choose a model, so the id's form is judged before the rule that a router takes none.
TEST(ValidateGenerationRequest, AnswersTheFirstFailingRuleInItsOrder) {
  // Enough for the 40 letters a news source needs outside web addresses. The row with links only
  // leaves just "and", three letters, and is refused.
  const std::string source40 = test::repeat("kaynak ", 7);  // 42 letters
  struct Case {
    std::string about;
    std::string provider;
    Json request;
    std::string_view message;
  };
  // Lengths are UTF-16 units here too: 20,000 emoji make exactly 40,000 and pass. In the 56,001
  // row each part is within its own limit, 40,000 + 1 + 16,000, so just the sum can refuse it. For
  // some fields presence alone matters: "support" on a rewrite is refused even when null. A custom
  // operation needs an instruction but accepts a blank text; the rewrite row with a blank text is
  // refused.
  const Case cases[] = {
      {"valid direct request", "openai", request(), "(accepted)"},
      {"request id missing", "openai", request({{"requestId", kRemove}}), kRequestInvalidMessage},
      {"request id with a dot", "openai", request({{"requestId", "a.b"}}), kRequestInvalidMessage},
      {"request id with a final line feed", "openai", request({{"requestId", "abc\n"}}),
       kRequestInvalidMessage},
      {"request id of 100", "openai", request({{"requestId", test::repeat("a", 100)}}),
       "(accepted)"},
      {"request id of 101", "openai", request({{"requestId", test::repeat("a", 101)}}),
       kRequestInvalidMessage},
      {"other connection", "openai", request({{"connectionId", "c2"}}), kRequestInvalidMessage},
      {"text a number before an unknown operation", "openai",
       request({{"text", 5}, {"operation", "dance"}}), kRequestTextInvalidMessage},
      {"instruction missing", "openai", request({{"instruction", kRemove}}),
       kRequestInstructionInvalidMessage},
      {"unknown operation", "openai", request({{"operation", "dance"}}), kRequestTextLimitsMessage},
      {"text of 40,000", "openai", request({{"text", test::repeat("a", 40'000)}}), "(accepted)"},
      {"text of 40,001", "openai", request({{"text", test::repeat("a", 40'001)}}),
       kRequestTextLimitsMessage},
      {"20,000 emoji count 40,000", "openai", request({{"text", test::repeat("😀", 20'000)}}),
       "(accepted)"},
      {"instruction of 4,001", "openai", request({{"instruction", test::repeat("a", 4'001)}}),
       kRequestTextLimitsMessage},
      {"blank text", "openai", request({{"text", " \u0085 "}}), kRequestTextLimitsMessage},
      {"custom with a blank text", "openai",
       request({{"operation", "custom"}, {"text", "   "}, {"instruction", "Yaz"}}), "(accepted)"},
      {"custom with a blank instruction", "openai",
       request({{"operation", "custom"}, {"instruction", "  "}}), kRequestTextLimitsMessage},
      {"text language null", "openai", request({{"textLanguage", nullptr}}),
       kLanguageInvalidMessage},
      {"text language auto", "openai", request({{"textLanguage", "auto"}}), "(accepted)"},
      {"text language unknown", "openai", request({{"textLanguage", "xx"}}),
       kLanguageInvalidMessage},
      {"target auto", "openai", request({{"operation", "translate"}, {"targetLanguage", "auto"}}),
       kLanguageInvalidMessage},
      {"target with rewrite", "openai", request({{"targetLanguage", "en"}}),
       kLanguageInvalidMessage},
      {"translate to en", "openai", request({{"operation", "translate"}, {"targetLanguage", "en"}}),
       "(accepted)"},
      {"support on rewrite", "openai", request({{"support", nullptr}}),
       kSourceOnlyForSupportMessage},
      {"support not an object", "openai", request({{"operation", "support"}, {"support", "x"}}),
       kSupportFieldMessage},
      {"support without source", "openai",
       request({{"operation", "support"}, {"support", {{"kind", "joke"}}}}), kSupportSourceMessage},
      {"joke with an empty source", "openai",
       request({{"operation", "support"}, {"support", {{"kind", "joke"}, {"sourceText", ""}}}}),
       "(accepted)"},
      {"support with an extra key", "openai",
       request({{"operation", "support"},
                {"support", {{"kind", "joke"}, {"sourceText", ""}, {"url", "x"}}}}),
       kSupportLimitsMessage},
      {"unknown kind", "openai",
       request({{"operation", "support"}, {"support", {{"kind", "poem"}, {"sourceText", ""}}}}),
       kSupportLimitsMessage},
      {"source of 16,001", "openai",
       request({{"operation", "support"},
                {"support", {{"kind", "joke"}, {"sourceText", test::repeat("a", 16'001)}}}}),
       kSupportLimitsMessage},
      {"total of 56,001", "openai",
       request({{"operation", "support"},
                {"text", test::repeat("a", 40'000)},
                {"instruction", test::repeat("a", 1)},
                {"support", {{"kind", "joke"}, {"sourceText", test::repeat("a", 16'000)}}}}),
       kSupportLimitsMessage},
      {"news from links only", "openai",
       request({{"operation", "support"},
                {"support",
                 {{"kind", "news"},
                  {"sourceText", "https://example.com/haber/uzun and www.example.org/x"}}}}),
       kSupportExcerptMessage},
      {"news with an excerpt", "openai",
       request(
           {{"operation", "support"}, {"support", {{"kind", "news"}, {"sourceText", source40}}}}),
       "(accepted)"},
      {"connector on openai", "openai", request({{"mode", "connector"}}), kDirectModeOnlyMessage},
      {"direct without model", "openai", request({{"modelId", kRemove}}), kChooseModelMessage},
      {"model id null", "openai", request({{"modelId", nullptr}}), kChooseModelMessage},
      {"router without model", "gateway", request({{"mode", "router"}, {"modelId", kRemove}}),
       "(accepted)"},
      {"router with a model", "gateway", request({{"mode", "router"}, {"modelId", "x"}}),
       kRouterPicksModelMessage},
      {"router with an invalid model", "gateway", request({{"mode", "router"}, {"modelId", "a b"}}),
       kChooseModelMessage},
      {"direct on the gateway", "gateway", request(), kGatewayModesMessage},
      {"connector without model", "gateway", request({{"mode", "connector"}, {"modelId", kRemove}}),
       kChooseModelMessage},
      {"connector with model", "gateway", request({{"mode", "connector"}}), "(accepted)"},
      {"reserved ids are the catalogue's to refuse", "openai", request({{"modelId", "Router"}}),
       "(accepted)"},
  };
  for (const auto& c : cases) {
    auto conn = connection(c.provider);
    // The label is printed instead of the request, whose text can run to 40,001 characters.
    EXPECT_EQ(message_of(validate_generation_request(c.request, conn)), c.message) << c.about;
  }
}

}  // namespace
}  // namespace tellora
