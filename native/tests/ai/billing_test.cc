/*
 * Checks how the AI client turns a provider's failures and billing data into Turkish messages and
 * a JSON receipt. Status codes and gateway error bodies map to fixed texts. Billing headers and
 * body members are read, compared and reduced to a receipt tied to the operation id that the
 * caller expects. The tests follow that path from single amounts, through whole receipts, to the
 * sentence shown to the user. The common rule is caution: a doubtful or conflicting charge becomes
 * "unknown" instead of a number, while a foreign operation id is an error.
 */
#include "ai/billing.h"

#include <gtest/gtest.h>

namespace tellora {
namespace {

using Json = nlohmann::json;

// The id that the caller expects for its own operation, in lower case. Receipts carry this
// spelling even when the header sends the same id in capitals, so the expected values below can
// all use the constant.
constexpr std::string_view kBillingKey = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The provider name matters for 402: "gateway" gets a text about the Gateway account, "openrouter"
// a general one. 502, 503 and 504 have their own wording and still quote the number. 418 and 302
// stand for codes without a text of their own, so a redirect that reaches this function is
// reported as a failure too.
TEST(HttpStatusMessage, FixedTextsAndTheNumberForTheRest) {
  EXPECT_EQ(http_status_message(401, "openai"),
            "API anahtarı kabul edilmedi. Profil ayarlarını kontrol edin.");
  EXPECT_EQ(http_status_message(402, "gateway"), "Gateway hesabının bakiyesi yetersiz.");
  EXPECT_EQ(http_status_message(402, "openrouter"), "Sağlayıcı bakiyesi yetersiz.");
  EXPECT_EQ(http_status_message(403, "xai"), "Bu anahtarın işlem için erişim izni yok.");
  EXPECT_EQ(http_status_message(429, "custom"),
            "Sağlayıcı istek veya kullanım sınırına ulaşıldı. Biraz sonra tekrar deneyin.");
  EXPECT_EQ(http_status_message(502, "x"), "AI sağlayıcısı isteği tamamlayamadı (HTTP 502).");
  EXPECT_EQ(http_status_message(503, "x"), "AI sağlayıcısı şu anda kullanılamıyor (HTTP 503).");
  EXPECT_EQ(http_status_message(504, "x"), "AI sağlayıcısı zamanında yanıt vermedi (HTTP 504).");
  EXPECT_EQ(http_status_message(418, "x"), "API isteği tamamlanamadı (HTTP 418).");
  EXPECT_EQ(http_status_message(302, "x"), "API isteği tamamlanamadı (HTTP 302).");
}

// Builds {"error": {"type": ..., "message": ...}}. The first parameter has no name and is ignored:
// the status never enters the body, so only the status given to gateway_error_message itself
// counts.
Json error_body(long, std::string type, std::string message) {
  return {{"error", {{"type", std::move(type)}, {"message", std::move(message)}}}};
}

// A translated text is returned only when status, error type and message all match a known
// combination. Anything else gives an empty optional, which leaves the caller free to choose
// another message.
TEST(GatewayErrorMessage, KnowsTheGatewaysTextsByteForByte) {
  const std::string busy =
      "🔄 Model şu an yoğun, lütfen birkaç saniye sonra tekrar deneyin veya farklı bir model "
      "seçin.";
  EXPECT_EQ(gateway_error_message(503, error_body(503, "api_error", busy)),
            "AI modeli şu anda yoğun. Daha sonra tekrar deneyin veya farklı bir model seçin.");
  // From here each call changes one part of the match above: a trailing space in the message, then
  // status 502 instead of 503, then the type "other". One difference is enough to lose the
  // translation.
  EXPECT_FALSE(gateway_error_message(503, error_body(503, "api_error", busy + " ")));
  EXPECT_FALSE(gateway_error_message(502, error_body(503, "api_error", busy)));
  EXPECT_FALSE(gateway_error_message(503, error_body(503, "other", busy)));
  EXPECT_EQ(gateway_error_message(
                429, error_body(429, "api_error",
                                "⏳ Provider rate limit'e ulaşıldı. Lütfen biraz bekleyin.")),
            "Gateway’in AI sağlayıcısı istek sınırına ulaştı. Biraz sonra tekrar deneyin.");
  EXPECT_EQ(
      gateway_error_message(
          400, error_body(
                   400, "api_error",
                   "⚠️ Bu istek denenen modellerle uyumsuz (tool/şema sözleşmesi). Farklı "
                   "bir model seçin veya tekrar deneyin.")),
      "AI isteği seçilen modelin desteklediği biçimle uyumsuz. Farklı bir model seçin.");
  // Without the variation selector after the warning sign it is another text.
  EXPECT_FALSE(gateway_error_message(
      400, error_body(400, "api_error",
                      "⚠ Bu istek denenen modellerle uyumsuz (tool/şema sözleşmesi). Farklı bir "
                      "model seçin veya tekrar deneyin.")));
  // This text is known under its own error type, "source_validation_failed", not under "api_error"
  // like the others here. It also carries a statement about money, which the translation
  // attributes to the Gateway.
  EXPECT_EQ(gateway_error_message(
                502, error_body(502, "source_validation_failed",
                                "Modelin kaynak atıfları doğrulanamadığı için yanıt gösterilmedi. "
                                "Bu yanıt için ücret alınmadı.")),
            "Gateway kaynak atıflarını doğrulayamadığı için öneriyi göstermedi. Gateway bu yanıt "
            "için ücret alınmadığını bildirdi.");
  EXPECT_EQ(gateway_error_message(
                504, error_body(504, "api_error",
                                "⏱ Sağlayıcı zamanında yanıt vermedi. Lütfen tekrar deneyin veya "
                                "farklı bir model seçin.")),
            "Gateway’in AI sağlayıcısı zamanında yanıt vermedi. Daha sonra tekrar deneyin veya "
            "farklı bir model seçin.");
  // Bodies of another shape, with "error" as a string or an array at the top, must give no message
  // instead of throwing on a missing member.
  EXPECT_FALSE(gateway_error_message(503, {{"error", "busy"}}));
  EXPECT_FALSE(gateway_error_message(503, Json::array()));
}

// The second argument is the smallest amount accepted. A value that is no amount gives an empty
// optional, so zero stays distinguishable from "not stated".
TEST(ParseBillingAmount, WholeNumbersBelow2To31FromNumbersOrDigitStrings) {
  struct Case {
    Json value;
    std::int64_t least;
    std::optional<std::int64_t> amount;
  };
  // Numbers are judged by value and strings by their characters: the JSON number 12.0 is 12 and
  // 1e2 is 100, but the string "12.0" fails because of its dot. Leading zeros are allowed, so
  // "0012" is 12. Spaces, line ends and non-ASCII digits are refused. 2147483647 is the last value
  // accepted in both forms and 2147483648 the first one refused. With a least value of 1, a zero
  // is refused as a number and as a string.
  const Case cases[] = {
      {"0012", 0, 12},
      {"12.0", 0, std::nullopt},
      {-1, 0, std::nullopt},
      {12.0, 0, 12},
      {12.5, 0, std::nullopt},
      {2147483647, 0, 2147483647},
      {2147483648, 0, std::nullopt},
      {"2147483647", 0, 2147483647},
      {"2147483648", 0, std::nullopt},
      {"12345678901", 0, std::nullopt},
      {"", 0, std::nullopt},
      {" 1", 0, std::nullopt},
      {"1\n", 0, std::nullopt},
      {"١٢", 0, std::nullopt},
      {0, 0, 0},
      {0, 1, std::nullopt},
      {"0", 1, std::nullopt},
      {1e2, 0, 100},
      {nullptr, 0, std::nullopt},
      {true, 0, std::nullopt},
      {Json::array({1}), 0, std::nullopt},
      {std::numeric_limits<double>::infinity(), 0, std::nullopt},
  };
  // The failure output prints the JSON form, so the string "0" and the number 0 can be told apart.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_billing_amount(c.value, c.least), c.amount) << c.value.dump() << " " << c.least;
  }
}

// Runs the extraction against kBillingKey and unwraps it. The function returns a value, so it
// cannot use ASSERT_TRUE; after an error it reports the text and returns a null JSON, which then
// fails the caller's comparison as well.
Json receipt(const HeaderList& headers, const Json& body) {
  auto read = extract_billing(headers, &body, kBillingKey);
  EXPECT_TRUE(read) << (read ? "" : read.error());
  return read ? read.value() : Json();
}

// Headers and body are two sources for the same facts. Where both speak they must agree, and where
// only one speaks its value is used.
TEST(ExtractBilling, ReadsAgreeingSourcesAndTurnsConflictsIntoUnknown) {
  HeaderList settled = {{"x-corvellan-operation-id", std::string(kBillingKey)},
                        {"x-corvellan-billing-status", "settled"},
                        {"x-corvellan-charged-attach", "7"}};
  // The charge stands in both sources, as the header text "7" and the number 7, and counts as
  // agreement. The reservation comes from the body alone, as the string "10", and appears in the
  // receipt as the number 10.
  Json body = {{"billing", {{"charged_attach", 7}, {"reserved_attach", "10"}}}};
  EXPECT_EQ(receipt(settled, body), (Json{{"operationId", kBillingKey},
                                          {"status", "settled"},
                                          {"reservedAttach", 10},
                                          {"chargedAttach", 7}}));

  // Skips the first header, the operation id, and the body names no id either. Without proof that
  // the figures belong to this operation, "settled" falls to "unknown" and the charge is left out,
  // although both sources still agree on 7. The reservation stays, and operationId is filled from
  // the caller's key.
  HeaderList anonymous(settled.begin() + 1, settled.end());
  EXPECT_EQ(receipt(anonymous, body),
            (Json{{"operationId", kBillingKey}, {"status", "unknown"}, {"reservedAttach", 10}}));

  // Now the header says 7 and the body 8. The charge is dropped, and since "settled" needs a
  // charge, the status becomes "unknown" too. The undisputed reservation of 10 survives.
  body["billing"]["charged_attach"] = 8;
  EXPECT_EQ(receipt(settled, body),
            (Json{{"operationId", kBillingKey}, {"status", "unknown"}, {"reservedAttach", 10}}));

  struct Case {
    std::string about;
    HeaderList headers;
    Json body;
    Json expected;
  };
  HeaderList id = {{"x-corvellan-operation-id", std::string(kBillingKey)}};
  // Appends to a copy of the id header, so each case starts from a proven operation id and
  // "unknown" in its result must come from the other fields.
  auto with = [&](HeaderList more) {
    HeaderList all = id;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // Status and charge have to fit each other. "settled" needs a charge no higher than the
  // reservation, so 11 against 10 gives "unknown" and keeps only the 10. "released" contradicts a
  // charge of 3 but accepts 0. "pending" keeps its status and drops the charge of 4, because
  // nothing final is known yet. A null or unreadable status still counts as a statement and
  // conflicts with a valid one, whereas a null operation id in the body counts as absent.
  const Case cases[] = {
      {"released with 3",
       with({{"x-corvellan-billing-status", "released"}, {"x-corvellan-charged-attach", "3"}}),
       Json::object(),
       {{"operationId", kBillingKey}, {"status", "unknown"}}},
      {"released with 0",
       with({{"x-corvellan-billing-status", "released"}, {"x-corvellan-charged-attach", "0"}}),
       Json::object(),
       {{"operationId", kBillingKey}, {"status", "released"}, {"chargedAttach", 0}}},
      {"pending with a charge",
       with({{"x-corvellan-billing-status", "pending"}, {"x-corvellan-charged-attach", "4"}}),
       Json::object(),
       {{"operationId", kBillingKey}, {"status", "pending"}}},
      {"settled above the reservation",
       with({{"x-corvellan-billing-status", "settled"},
             {"x-corvellan-charged-attach", "11"},
             {"x-corvellan-reserved-attach", "10"}}),
       Json::object(),
       {{"operationId", kBillingKey}, {"status", "unknown"}, {"reservedAttach", 10}}},
      {"settled without a charge",
       with({{"x-corvellan-billing-status", "settled"}}),
       Json::object(),
       {{"operationId", kBillingKey}, {"status", "unknown"}}},
      {"insufficient from the body",
       id,
       {{"corvellan_billing",
         {{"billing_status", "insufficient"}, {"charged_attach", 0}, {"reserved_attach", 40}}}},
       {{"operationId", kBillingKey},
        {"status", "insufficient"},
        {"reservedAttach", 40},
        {"chargedAttach", 0}}},
      {"status header and body disagree",
       with({{"x-corvellan-billing-status", "settled"}}),
       {{"billing", {{"billing_status", "released"}, {"charged_attach", 0}}}},
       {{"operationId", kBillingKey}, {"status", "unknown"}}},
      {"a null status after a text conflicts",
       with({{"x-corvellan-billing-status", "pending"}}),
       {{"billing", {{"billing_status", nullptr}}}},
       {{"operationId", kBillingKey}, {"status", "unknown"}}},
      {"an unknown status",
       with({{"x-corvellan-billing-status", "done"}}),
       Json::object(),
       {{"operationId", kBillingKey}, {"status", "unknown"}}},
      {"a header that is not printable ASCII conflicts with a body text",
       with({{"x-corvellan-billing-status", "settl\xC3\xA9"}}),
       {{"billing", {{"billing_status", "pending"}}}},
       {{"operationId", kBillingKey}, {"status", "unknown"}}},
      {"a zero reservation is no amount",
       with({{"x-corvellan-reserved-attach", "0"}}),
       Json::object(),
       {{"operationId", kBillingKey}, {"status", "unknown"}}},
      {"the token limit",
       with(
           {{"x-corvellan-max-output-tokens", "4096"}, {"x-corvellan-billing-status", "reserved"}}),
       {{"billing", "not an object"}},
       {{"operationId", kBillingKey}, {"status", "reserved"}, {"outputTokenLimit", 4096}}},
      {"upper-case id",
       {{"x-corvellan-operation-id", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
        {"x-corvellan-billing-status", "executing"}},
       Json::object(),
       {{"operationId", kBillingKey}, {"status", "executing"}}},
      {"a null id in the body is ignored",
       id,
       {{"billing", {{"billing_operation_id", nullptr}, {"billing_status", "pending"}}}},
       {{"operationId", kBillingKey}, {"status", "pending"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(receipt(c.headers, c.body), c.expected) << c.about;
}

// A foreign or malformed id is an error and not an "unknown" receipt, since the answer may
// describe someone else's charge.
TEST(ExtractBilling, RefusesAnotherOperationId) {
  // The three ids are a string of another form, a number, and a well-formed id that differs from
  // the key in its first character only. The last one sits under "corvellan_billing", so both
  // billing members are checked.
  for (const Json& body :
       {Json{{"billing", {{"billing_operation_id", "12345"}}}},
        Json{{"billing", {{"billing_operation_id", 5}}}},
        Json{{"corvellan_billing",
              {{"billing_operation_id", "1f8fad5b-d9cb-469f-a165-70867728950e"}}}}}) {
    EXPECT_EQ(extract_billing({}, &body, kBillingKey).error(), kOperationMismatchMessage)
        << body.dump();
  }
  // The body pointer may be null, as when no JSON was received. The header alone is then enough to
  // refuse.
  HeaderList headers = {{"x-corvellan-operation-id", "zz"}};
  EXPECT_EQ(extract_billing(headers, nullptr, kBillingKey).error(), kOperationMismatchMessage);
  // No source at all is not a mismatch: the result is a valid receipt with the caller's id and the
  // status "unknown".
  EXPECT_EQ(extract_billing({}, nullptr, kBillingKey).value(),
            (Json{{"operationId", kBillingKey}, {"status", "unknown"}}));
}

TEST(BillingOutcomeMessage, TellsWhatBecameOfTheMoney) {
  // The reservation sentence is inserted only when reservedAttach is present, which the next call
  // shows by leaving it out. The statement that 0 Kredo was charged follows from the status alone.
  EXPECT_EQ(billing_outcome_message(
                {{"operationId", "k"}, {"status", "insufficient"}, {"reservedAttach", 40}}),
            "Kullanılabilir Kredo bakiyesi bu istek için yetersiz. Bu istek için gereken ön "
            "ayırma: 40 Kredo. Gateway 0 Kredo tahsil edildiğini doğruladı. İşlem: k.");
  EXPECT_EQ(billing_outcome_message({{"operationId", "k"}, {"status", "insufficient"}}),
            "Kullanılabilir Kredo bakiyesi bu istek için yetersiz. Gateway 0 Kredo tahsil "
            "edildiğini doğruladı. İşlem: k.");
  // A missing status is treated like "unknown", which warns the user to check the account before
  // producing the same work again.
  EXPECT_EQ(billing_outcome_message({{"operationId", "k"}}),
            "İşlem veya tahsilat durumu henüz doğrulanamadı. Kesin ücret makbuzu alınamadı; aynı "
            "işi yeniden üretmeden önce Gateway hesabından kontrol edin. İşlem: k.");
  EXPECT_EQ(
      billing_outcome_message({{"operationId", "k"}, {"status", "settled"}, {"chargedAttach", 12}}),
      "Gateway işlemi tamamladı; 12 Kredo tahsil edildi. Yanıt Tellora’ya ulaşmadı; aynı işi "
      "körlemesine yeniden üretmeyin. İşlem: k.");
  // An operationId that is not a string is shown as empty, so the text ends in "İşlem: ." instead
  // of failing. The reservation of 3 is not quoted, because a reserved amount is no final price.
  EXPECT_EQ(
      billing_outcome_message({{"operationId", 5}, {"status", "pending"}, {"reservedAttach", 3}}),
      "Gateway bu işlem için inceleme bekliyor durumunu bildirdi. Ayrılan Kredo kesin ücret "
      "değildir; aynı işi yeniden üretmeden önce Gateway hesabından kontrol edin. İşlem: .");
  EXPECT_EQ(billing_outcome_message({{"operationId", "k"}, {"status", "released"}}),
            "Gateway bu işlem için ücret alınmadığını doğruladı. Yeni bir istek "
            "başlatabilirsiniz. İşlem: k.");
  EXPECT_EQ(billing_outcome_message({{"operationId", "k"}, {"status", "executing"}}),
            "Gateway işlemi hâlâ bekliyor veya yürütüyor. Kesin ücret henüz bildirilmedi; yeniden "
            "üretim başlatmadan önce bekleyin. İşlem: k.");
  // A status of the wrong type must give the same warning as "unknown". Comparing two calls keeps
  // this true if the wording changes.
  EXPECT_EQ(billing_outcome_message({{"operationId", "k"}, {"status", 7}}),
            billing_outcome_message({{"operationId", "k"}, {"status", "unknown"}}));
}

}  // namespace
}  // namespace tellora
