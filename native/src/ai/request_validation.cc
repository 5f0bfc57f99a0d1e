/*
 * Checks a generation request and its connection, stopping at the first broken rule with that
 * rule's message, and builds the provider URL and the gateway key. validate_generation_request
 * settles the ids, then the sizes of text and instruction, the languages, the support block and
 * last the mode and model. Later steps rely on earlier ones: check_support adds up lengths that
 * are already bounded. The request check compares only the connection's id and provider; key and
 * address are covered by check_resolved_connection, which it does not call. No state is kept
 * between calls.
 */
#include "ai/request_validation.h"

#include <algorithm>
#include <array>

#include "ai/cached_regex.h"
#include "ai/text_rules.h"
#include "ai/web_addresses.h"
#include "base/sha256.h"
#include "commands/json_fields.h"
#include "commands/text_measures.h"

namespace tellora {
namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 6> kProviders = {"gateway",   "openai", "openrouter",
                                                        "anthropic", "xai",    "custom"};
constexpr std::array<std::string_view, 13> kLanguageCodes = {
    "tr", "en", "nl", "de", "fr", "es", "it", "pt", "ar", "ru", "ja", "ko", "zh"};
constexpr std::array<std::string_view, 6> kOperations = {"proofread", "rewrite", "summarize",
                                                         "translate", "custom",  "support"};
constexpr std::array<std::string_view, 6> kSupportKindNames = {"news",     "article", "history",
                                                               "anecdote", "joke",    "social"};

// Limits named in units are compared with utf16_len, so a character outside the BMP counts as two;
// the excerpt minimum counts code points instead.
constexpr std::size_t kMaxConnectionIdUnits = 100;
constexpr std::size_t kMaxKeyUnits = 16'384;
constexpr std::size_t kMinExcerptCharacters = 40;

constexpr std::string_view kUuidPattern =
    "(?i)^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$";
constexpr std::string_view kRequestIdPattern = "^[a-zA-Z0-9_-]{1,100}$";

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

bool has_key(const Json& object, const char* key) { return object.contains(key); }

bool is_local_host(const platform::Url& url) {
  return url.host == "localhost" || url.host == "127.0.0.1" || url.host == "[::1]";
}

// A lone surrogate of the bounded reader (ED A0..BF xx) becomes U+E000 (EE 80 80), which,
// like a lone surrogate in JavaScript, is neither a letter, a digit nor white space.
std::string without_lone_surrogates(std::string_view text) {
  // The replacement matters inside a web address: ill-formed bytes would end the address there and
  // let its remaining letters count towards the excerpt, while U+E000 keeps it whole. Both forms
  // take three bytes, so the copy keeps its length.
  std::string copy(text);
  for (std::size_t i = 0; i + 2 < copy.size(); ++i) {
    auto lead = static_cast<unsigned char>(copy[i]);
    auto next = static_cast<unsigned char>(copy[i + 1]);
    // ED 80 to ED 9F start the ordinary characters U+D000 to U+D7FF, which stay as they are.
    if (lead == 0xED && next >= 0xA0 && next <= 0xBF) {
      copy[i] = static_cast<char>(0xEE);
      copy[i + 1] = static_cast<char>(0x80);
      copy[i + 2] = static_cast<char>(0x80);
      i += 2;
    }
  }
  return copy;
}

Result<> check_support(const Json& request, std::size_t text_units, std::size_t instruction_units) {
  auto support = request.find("support");
  if (support == request.end() || !support->is_object()) return fail(kSupportFieldMessage);
  const std::string* source = string_member(*support, "sourceText");
  if (source == nullptr) return fail(kSupportSourceMessage);
  const std::string* kind = string_member(*support, "kind");
  // Unlike the request itself, the support object refuses keys it does not know.
  bool only_known_keys = std::all_of(
      support->items().begin(), support->items().end(),
      [](const auto& item) { return item.key() == "kind" || item.key() == "sourceText"; });
  std::size_t source_units = utf16_len(*source);
  // The source has its own limit and shares the total: 40,000 units of text and 4,000 of
  // instruction leave 12,000 for the source, although alone it may reach 16,000.
  if (!only_known_keys || kind == nullptr || !is_one_of(kSupportKindNames, *kind) ||
      source_units > kMaxSourceUnits ||
      text_units + instruction_units + source_units > kMaxSupportTotalUnits) {
    return fail(kSupportLimitsMessage);
  }
  // The other three kinds pass with an empty sourceText, but the member itself must be present.
  bool needs_source = *kind == "news" || *kind == "article" || *kind == "history";
  if (needs_source && !has_support_source_excerpt(*source)) return fail(kSupportExcerptMessage);
  return {};
}

Result<> check_mode_and_model(const Json& request, const ResolvedConnection& connection) {
  auto model = request.find("modelId");
  bool has_model = model != request.end();
  // A malformed modelId is refused before the mode is read, so a router request carrying one gets
  // kChooseModelMessage, while one with a well-formed id gets kRouterPicksModelMessage.
  if (has_model && !is_valid_model_id(*model)) return fail(kChooseModelMessage);
  const std::string* mode = string_member(request, "mode");
  if (connection.provider != "gateway") {
    if (mode == nullptr || *mode != "direct") return fail(kDirectModeOnlyMessage);
  } else {
    if (mode == nullptr || (*mode != "router" && *mode != "connector")) {
      return fail(kGatewayModesMessage);
    }
    if (*mode == "router") {
      if (has_model) return fail(kRouterPicksModelMessage);
      return {};
    }
  }
  // Direct and connector requests both arrive here and must name their model.
  if (!has_model) return fail(kChooseModelMessage);
  return {};
}

bool is_known_provider(std::string_view provider) { return is_one_of(kProviders, provider); }

}  // namespace

bool is_language_code(std::string_view code) { return is_one_of(kLanguageCodes, code); }

Result<> check_resolved_connection(const ResolvedConnection& connection) {
  auto id_units = utf16_len(connection.id);
  auto key_units = utf16_len(connection.key);
  if (id_units == 0 || id_units > kMaxConnectionIdUnits ||
      !is_known_provider(connection.provider) || is_blank(connection.key) ||
      key_units > kMaxKeyUnits || has_control_below_space(connection.key)) {
    return fail(kConnectionUnusableMessage);
  }
  // The path "models" only serves to run the address rules of join_api_url; the URL built here is
  // dropped.
  auto joined = join_api_url(connection, "models");
  if (!joined) return joined.failure();
  return {};
}

Result<> validate_generation_request(const Json& request, const ResolvedConnection& connection) {
  if (!request.is_object()) return fail(kRequestInvalidMessage);
  const std::string* request_id = string_member(request, "requestId");
  if (request_id == nullptr || !cached_regex(kRequestIdPattern)->matches(*request_id)) {
    return fail(kRequestInvalidMessage);
  }
  const std::string* connection_id = string_member(request, "connectionId");
  if (connection_id == nullptr || *connection_id != connection.id) {
    return fail(kRequestInvalidMessage);
  }
  const std::string* operation_value = string_member(request, "operation");
  // A missing operation becomes an empty text, which equals no entry of kOperations, so the limits
  // check below reports it, after a missing text or instruction.
  std::string_view operation = operation_value ? std::string_view(*operation_value) : "";
  const std::string* text = string_member(request, "text");
  if (text == nullptr) return fail(kRequestTextInvalidMessage);
  const std::string* instruction = string_member(request, "instruction");
  if (instruction == nullptr) return fail(kRequestInstructionInvalidMessage);

  std::size_t text_units = utf16_len(*text);
  std::size_t instruction_units = utf16_len(*instruction);
  // A custom operation needs an instruction and may have blank text; the others, support included,
  // need text and may leave the instruction blank.
  bool shaped = is_one_of(kOperations, operation) && text_units <= kMaxRequestTextUnits &&
                instruction_units <= kMaxInstructionUnits &&
                (operation == "custom" ? !is_blank(*instruction) : !is_blank(*text));
  if (!shaped) return fail(kRequestTextLimitsMessage);

  if (has_key(request, "textLanguage")) {
    const std::string* language = string_member(request, "textLanguage");
    if (language == nullptr || (*language != "auto" && !is_language_code(*language))) {
      return fail(kLanguageInvalidMessage);
    }
  }
  if (has_key(request, "targetLanguage")) {
    const std::string* target = string_member(request, "targetLanguage");
    // A translation may omit its target, but a target on another operation is refused even when
    // the code is valid. "auto" is accepted only as textLanguage.
    if (operation != "translate" || target == nullptr || !is_language_code(*target)) {
      return fail(kLanguageInvalidMessage);
    }
  }
  if (operation != "support") {
    // Presence alone counts, so even a null support member is refused here.
    if (has_key(request, "support")) return fail(kSourceOnlyForSupportMessage);
  } else if (auto support = check_support(request, text_units, instruction_units); !support) {
    return support;
  }
  return check_mode_and_model(request, connection);
}

Result<platform::Url> join_api_url(const ResolvedConnection& connection,
                                   std::string_view relative_path) {
  auto url = platform::parse_url(connection.base_url);
  if (!url) return fail(kApiAddressInvalidMessage);
  bool scheme_allowed = url->scheme == "https" || (url->scheme == "http" && is_local_host(*url));
  if (!scheme_allowed || !url->username.empty() || !url->password.empty() || url->query ||
      url->fragment) {
    return fail(kApiAddressNotHttpsMessage);
  }
  // Trailing slashes go first, or "/api/v1/" would fail the suffix test and gain a second "/v1".
  // With "models", "/api/v1/" gives "/api/v1/models" and an empty path gives "/v1/models".
  std::string path = url->path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (!path.ends_with("/v1")) path += "/v1";
  url->path = path + "/" + std::string(relative_path);
  return std::move(*url);
}

bool is_uuid_text(std::string_view text) { return cached_regex(kUuidPattern)->matches(text); }

std::string gateway_idempotency_key(std::string_view connection_id, std::string_view request_id) {
  // The connection id plays no part for a UUID, and lowering the letters gives both spellings of
  // one id the same key.
  if (is_uuid_text(request_id)) {
    std::string lowered(request_id);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    return lowered;
  }
  // The JSON array keeps the boundary between the ids: "a" with "bc" and "ab" with "c" give
  // different seeds. Ill-formed UTF-8 is replaced, since a strict dump would throw. A change to
  // the seed's form changes the resulting keys.
  Json seed = Json::array({"tellora-gateway", connection_id, request_id});
  auto digest = sha256(seed.dump(-1, ' ', false, Json::error_handler_t::replace));
  // Sets the version and variant bits and keeps the rest of each byte: 0xA7 at index 6 becomes
  // 0x87, and 0xD5 at index 8 becomes 0x95.
  digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x80);
  digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  // Only the first 16 of the digest's 32 bytes are written; hyphens before bytes 4, 6, 8 and 10
  // give the 8-4-4-4-12 form.
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) key.push_back('-');
    key.push_back(kHex[digest[i] >> 4]);
    key.push_back(kHex[digest[i] & 0x0F]);
  }
  return key;
}

bool has_support_source_excerpt(std::string_view source) {
  // The minimum is also passed as the point where counting may stop, so a long source is not
  // counted to its end.
  return letters_outside_web_addresses(without_lone_surrogates(source), kMinExcerptCharacters) >=
         kMinExcerptCharacters;
}

}  // namespace tellora
