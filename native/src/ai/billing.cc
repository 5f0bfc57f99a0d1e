/*
 * Reads the gateway's billing facts from headers and reply body, cross-checks them and words the
 * result for the user. `extract_billing` gathers each fact from all its sources, and disagreement
 * or a missing operation id leads to the status "unknown" instead of a guess. The receipt it
 * builds is the JSON that `billing_outcome_message` later reads. Error replies take a separate
 * path: an exact lookup in a table of known gateway errors, and a general text per HTTP status.
 */
#include "ai/billing.h"

#include <array>
#include <cmath>
#include <vector>

#include "ai/cached_regex.h"
#include "ai/request_validation.h"
#include "ai/text_rules.h"

namespace tellora {
namespace {

using Json = nlohmann::json;

constexpr std::int64_t kAmountCeiling = 2'147'483'648;  // 2^31, not included
// Ten digits can still exceed the ceiling, as 9,999,999,999 does, so the range is checked again
// after conversion.
constexpr std::string_view kAmountPattern = "^\\d{1,10}$";

// A row applies when status, type and message are all equal to the reply's; `text` is what the
// user then reads. Several rows share status and type, so the message decides between them.
struct GatewayError {
  long status;
  std::string_view type;
  std::string_view message;
  std::string_view text;
};

// The gateway's texts, byte for byte (emoji and variation selectors included).
constexpr std::array<GatewayError, 9> kGatewayErrors = {{
    {400, "api_error",
     "⚠️ Bu istek denenen modellerle uyumsuz (tool/şema sözleşmesi). Farklı bir model "
     "seçin "
     "veya "
     "tekrar deneyin.",
     "AI isteği seçilen modelin desteklediği biçimle uyumsuz. Farklı bir model seçin."},
    {400, "api_error",
     "⚠️ Mesaj geçmişi bu modelin bağlam penceresini aşıyor. Yeni bir sohbet başlatın "
     "veya "
     "daha "
     "büyük bağlamlı model seçin.",
     "Seçilen metin modelin bağlam sınırını aşıyor. Daha kısa bir bölüm seçin veya farklı bir "
     "model kullanın."},
    {429, "api_error", "⏳ Provider rate limit'e ulaşıldı. Lütfen biraz bekleyin.",
     "Gateway’in AI sağlayıcısı istek sınırına ulaştı. Biraz sonra tekrar deneyin."},
    {502, "api_error",
     "🔑 AI sağlayıcıya bağlanırken yetkilendirme hatası. Lütfen yöneticiyle iletişime geçin.",
     "Gateway’in AI sağlayıcısına erişimi reddedildi. Sağlayıcı anahtarı veya erişim izni "
     "yönetici tarafından kontrol edilmeli."},
    {502, "api_error",
     "💳 Seçilen sağlayıcının kredisi tükendi. Farklı bir model deneyin — yönetici "
     "bilgilendirildi.",
     "Gateway’in seçtiği AI sağlayıcısının kredisi tükendi. Farklı bir model deneyebilirsin; "
     "sağlayıcı bakiyesi yönetici tarafından güncellenmeli."},
    {502, "source_validation_failed",
     "Modelin kaynak atıfları doğrulanamadığı için yanıt gösterilmedi. Bu yanıt için ücret "
     "alınmadı.",
     "Gateway kaynak atıflarını doğrulayamadığı için öneriyi göstermedi. Gateway bu yanıt için "
     "ücret alınmadığını bildirdi."},
    {502, "source_validation_failed",
     "Modelin kaynak atıfları doğrulanamadığı için yanıt gösterilmedi. Ön kesintinin iadesi "
     "doğrulanamadı; lütfen destekle iletişime geçin.",
     "Gateway kaynak atıflarını doğrulayamadığı için öneriyi göstermedi. Ön kesintinin iadesi "
     "doğrulanamadı; destekle iletişime geçin."},
    {503, "api_error",
     "🔄 Model şu an yoğun, lütfen birkaç saniye sonra tekrar deneyin veya farklı bir model "
     "seçin.",
     "AI modeli şu anda yoğun. Daha sonra tekrar deneyin veya farklı bir model seçin."},
    {504, "api_error",
     "⏱ Sağlayıcı zamanında yanıt vermedi. Lütfen tekrar deneyin veya farklı bir model seçin.",
     "Gateway’in AI sağlayıcısı zamanında yanıt vermedi. Daha sonra tekrar deneyin veya farklı "
     "bir model seçin."},
}};

// A status outside this list is not an error; the receipt then says "unknown".
constexpr std::array<std::string_view, 6> kKnownStatuses = {
    "settled", "pending", "reserved", "released", "executing", "insufficient"};

// One billing fact under its two names: the response header, and the key inside a billing object
// of the body.
struct Field {
  const char* header;
  const char* body_key;
};
constexpr Field kOperationField{"x-corvellan-operation-id", "billing_operation_id"};
constexpr Field kStatusField{"x-corvellan-billing-status", "billing_status"};
constexpr Field kReservedField{"x-corvellan-reserved-attach", "reserved_attach"};
constexpr Field kChargedField{"x-corvellan-charged-attach", "charged_attach"};
constexpr Field kTokenLimitField{"x-corvellan-max-output-tokens", "output_token_limit"};

// The header's value (false when not printable ASCII), then the key of each billing
// object where it is present, null included.
std::vector<Json> candidates(const Field& field, const HeaderList& headers,
                             const std::vector<const Json*>& billing_objects) {
  std::vector<Json> found;
  if (auto header = find_header(headers, field.header)) {
    // An unprintable header is kept as false rather than dropped, so that it spoils the result: as
    // an operation id it fails the request, and as an amount it is a conflict.
    found.push_back(is_printable_ascii(*header) ? Json(std::string(*header)) : Json(false));
  }
  for (const Json* object : billing_objects) {
    auto member = object->find(field.body_key);
    if (member != object->end()) found.push_back(*member);
  }
  return found;
}

// Three states: a value, a conflict, or neither when the fact was not reported.
struct Amount {
  std::optional<std::int64_t> value;
  bool conflict = false;
};

// Sources must agree on the number, not on its JSON type: "5" in a header and 5 in the body give
// 5. Nulls count as absent only when all of them are null; 5 beside null is a conflict, because
// null does not parse as an amount.
Amount read_amount(const std::vector<Json>& values, std::int64_t least) {
  bool all_null =
      std::all_of(values.begin(), values.end(), [](const Json& v) { return v.is_null(); });
  if (values.empty() || all_null) return {};
  std::optional<std::int64_t> agreed;
  for (const auto& value : values) {
    auto amount = parse_billing_amount(value, least);
    if (!amount || (agreed && *agreed != *amount)) return {std::nullopt, true};
    agreed = amount;
  }
  return {agreed, false};
}

bool is_whole_number(const Json& value, std::int64_t least) {
  return value.is_number_integer() && value.get<std::int64_t>() >= least;
}

// A reservation is mentioned only when the receipt shows at least 1 reserved; otherwise the note
// says that no receipt of the exact charge was obtained.
std::string_view reservation_note(const Json& receipt) {
  auto reserved = receipt.find("reservedAttach");
  if (reserved != receipt.end() && is_whole_number(*reserved, 1)) {
    return "Ayrılan Kredo kesin ücret değildir";
  }
  return "Kesin ücret makbuzu alınamadı";
}

}  // namespace

std::string http_status_message(long status, std::string_view provider) {
  switch (status) {
    case 401:
      return "API anahtarı kabul edilmedi. Profil ayarlarını kontrol edin.";
    case 402:
      // The provider changes the wording for this status alone.
      return provider == "gateway" ? "Gateway hesabının bakiyesi yetersiz."
                                   : "Sağlayıcı bakiyesi yetersiz.";
    case 403:
      return "Bu anahtarın işlem için erişim izni yok.";
    case 429:
      return "Sağlayıcı istek veya kullanım sınırına ulaşıldı. Biraz sonra tekrar deneyin.";
    case 502:
      return "AI sağlayıcısı isteği tamamlayamadı (HTTP 502).";
    case 503:
      return "AI sağlayıcısı şu anda kullanılamıyor (HTTP 503).";
    case 504:
      return "AI sağlayıcısı zamanında yanıt vermedi (HTTP 504).";
    default:
      return "API isteği tamamlanamadı (HTTP " + std::to_string(status) + ").";
  }
}

// The comparison is exact, so a gateway message that differs by one byte gives nothing and the
// caller falls back to `http_status_message`. A body of another shape also gives nothing.
std::optional<std::string> gateway_error_message(long status, const Json& body) {
  if (!body.is_object()) return std::nullopt;
  auto error = body.find("error");
  if (error == body.end() || !error->is_object()) return std::nullopt;
  auto type = error->find("type");
  auto message = error->find("message");
  if (type == error->end() || !type->is_string() || message == error->end() ||
      !message->is_string()) {
    return std::nullopt;
  }
  for (const auto& known : kGatewayErrors) {
    if (known.status == status && *type == known.type && *message == known.message) {
      return std::string(known.text);
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> parse_billing_amount(const Json& value, std::int64_t least) {
  std::int64_t amount = 0;
  // This test comes before the signed one because the library counts unsigned numbers as integers
  // too. Checking the ceiling on the unsigned value keeps a number above the signed range from
  // turning negative: 2,147,483,647 passes, 2,147,483,648 does not.
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number >= static_cast<std::uint64_t>(kAmountCeiling)) return std::nullopt;
    amount = static_cast<std::int64_t>(number);
  } else if (value.is_number_integer()) {
    amount = value.get<std::int64_t>();
  } else if (value.is_number_float()) {
    double number = value.get<double>();
    // 12.0 is accepted as 12 and 12.5 is refused. The range test has to precede the cast, since
    // converting a double that does not fit is undefined behaviour.
    if (!std::isfinite(number) || std::trunc(number) != number || number < 0 ||
        number >= static_cast<double>(kAmountCeiling)) {
      return std::nullopt;
    }
    amount = static_cast<std::int64_t>(number);
  } else if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (!cached_regex(kAmountPattern)->matches(text)) return std::nullopt;
    // The pattern has limited the text to ten digits, so this conversion can neither throw nor
    // overflow.
    amount = std::stoll(text);
  } else {
    return std::nullopt;
  }
  // Catches what the branches let through: negative integers, ten-digit strings from 2,147,483,648
  // up, and values below `least`.
  if (amount < 0 || amount >= kAmountCeiling || amount < least) return std::nullopt;
  return amount;
}

Result<Json> extract_billing(const HeaderList& headers, const Json* body,
                             std::string_view idempotency_key) {
  // These pointers refer into `body`, which must stay alive and unchanged until the candidates are
  // read.
  std::vector<const Json*> billing_objects;
  if (body != nullptr && body->is_object()) {
    for (const char* name : {"billing", "corvellan_billing"}) {
      auto member = body->find(name);
      // A billing member that is not an object is passed over without counting as a conflict.
      if (member != body->end() && member->is_object()) billing_objects.push_back(&*member);
    }
  }

  bool has_operation_text = false;
  for (const auto& value : candidates(kOperationField, headers, billing_objects)) {
    // A null id is treated as not reported, while any other value must be the id of this request.
    if (value.is_null()) continue;
    if (!value.is_string() || !is_uuid_text(value.get_ref<const std::string&>())) {
      return fail(kOperationMismatchMessage);
    }
    std::string lowered = value.get<std::string>();
    // Only the reported id is lowered, so an `idempotency_key` with a capital A to F can never
    // match; callers must pass it in lower case.
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c + 32);
    }
    if (lowered != idempotency_key) return fail(kOperationMismatchMessage);
    // Without a reported id the call still succeeds, but the outcome below stays "unknown".
    has_operation_text = true;
  }

  bool conflict = false;
  std::optional<std::string> status;
  auto statuses = candidates(kStatusField, headers, billing_objects);
  // The first candidate is the header when there is one, and the others must equal it. "settled"
  // beside null is a conflict, and so is null beside "settled" through the other branch; nulls
  // alone simply leave the status unset.
  if (!statuses.empty() && statuses.front().is_string()) {
    status = statuses.front().get<std::string>();
    for (const auto& value : statuses) conflict = conflict || value != statuses.front();
  } else {
    for (const auto& value : statuses) conflict = conflict || value.is_string();
  }
  // The lower bounds differ because a charge may be 0, as for a released operation, while a
  // reported reservation or token limit of 0 is a conflict.
  Amount reserved = read_amount(candidates(kReservedField, headers, billing_objects), 1);
  Amount charged = read_amount(candidates(kChargedField, headers, billing_objects), 0);
  Amount token_limit = read_amount(candidates(kTokenLimitField, headers, billing_objects), 1);
  conflict = conflict || reserved.conflict || charged.conflict || token_limit.conflict;

  std::string outcome = "unknown";
  bool known = status && std::find(kKnownStatuses.begin(), kKnownStatuses.end(), *status) !=
                             kKnownStatuses.end();
  // The reported status is believed only if no source disagreed, an operation id matched and the
  // status is in the list.
  if (!conflict && has_operation_text && known) outcome = *status;

  bool final = outcome == "settled" || outcome == "released" || outcome == "insufficient";
  // A final status must fit its amounts. With 5 reserved, "settled" with 3 charged stands, but
  // with 7 charged, or no charge reported, it drops to "unknown". "released" and "insufficient"
  // need a charge of exactly 0.
  if (final) {
    bool consistent = charged.value.has_value() &&
                      (!reserved.value || *charged.value <= *reserved.value) &&
                      (outcome == "settled" || *charged.value == 0);
    if (!consistent) {
      outcome = "unknown";
      final = false;
    }
  }

  Json receipt = {{"operationId", std::string(idempotency_key)}, {"status", outcome}};
  if (reserved.value) receipt["reservedAttach"] = *reserved.value;
  // A charge is recorded for a final status alone; one reported alongside "pending", or a final
  // status dropped above, is left out so that it cannot be read as the settled price.
  if (final) receipt["chargedAttach"] = *charged.value;
  if (token_limit.value) receipt["outputTokenLimit"] = *token_limit.value;
  return receipt;
}

std::string billing_outcome_message(const Json& receipt) {
  auto status_value = receipt.find("status");
  // A receipt without a text status is worded like an unknown one.
  std::string status = status_value != receipt.end() && status_value->is_string()
                           ? status_value->get<std::string>()
                           : "unknown";
  std::string note(reservation_note(receipt));
  std::string sentence;
  if (status == "settled") {
    auto charged = receipt.find("chargedAttach");
    // The number is written as JSON text; a receipt without a charge shows "null". Settled
    // receipts from `extract_billing` do carry one.
    std::string amount = charged != receipt.end() ? charged->dump() : "null";
    sentence = "Gateway işlemi tamamladı; " + amount +
               " Kredo tahsil edildi. Yanıt Tellora’ya ulaşmadı; aynı işi körlemesine yeniden "
               "üretmeyin.";
  } else if (status == "pending") {
    sentence = "Gateway bu işlem için inceleme bekliyor durumunu bildirdi. " + note +
               "; aynı işi yeniden üretmeden önce Gateway hesabından kontrol edin.";
  } else if (status == "released") {
    sentence =
        "Gateway bu işlem için ücret alınmadığını doğruladı. Yeni bir istek başlatabilirsiniz.";
  } else if (status == "reserved" || status == "executing") {
    sentence =
        "Gateway işlemi hâlâ bekliyor veya yürütüyor. Kesin ücret henüz bildirilmedi; yeniden "
        "üretim başlatmadan önce bekleyin.";
  } else if (status == "insufficient") {
    std::string need;
    auto reserved = receipt.find("reservedAttach");
    // A reservation of 0 would be shown here, while `reservation_note` starts at 1. Receipts from
    // `extract_billing` hold at least 1 when the key is present.
    if (reserved != receipt.end() && is_whole_number(*reserved, 0)) {
      need = " Bu istek için gereken ön ayırma: " + reserved->dump() + " Kredo.";
    }
    sentence = "Kullanılabilir Kredo bakiyesi bu istek için yetersiz." + need +
               " Gateway 0 Kredo tahsil edildiğini doğruladı.";
  } else {
    // This branch takes "unknown" and any status not named above, and advises checking the gateway
    // account before generating again.
    sentence = "İşlem veya tahsilat durumu henüz doğrulanamadı. " + note +
               "; aynı işi yeniden üretmeden önce Gateway hesabından kontrol edin.";
  }
  auto operation = receipt.find("operationId");
  std::string operation_id =
      operation != receipt.end() && operation->is_string() ? operation->get<std::string>() : "";
  return sentence + " İşlem: " + operation_id + ".";
}

}  // namespace tellora
