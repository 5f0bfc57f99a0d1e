// The two texts of every generation (a system message with the assistant's role and rules,
// a user message with the task and the material) and the HTTP headers of every provider
// request. The user message is plain Turkish text for the editing operations and compact,
// key-sorted JSON for a translation with a target language and for support.
//
// Pure functions on a request that passed `validate_generation_request`; safe from any
// thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/api_types.h"
#include "base/result.h"
#include "settings/connection_rules.h"
#include "settings/maker_site.h"

namespace tellora {

inline constexpr std::string_view kTargetLanguageInvalidMessage = "Çeviri dili geçersiz.";
inline constexpr std::string_view kKeyInvalidMessage = "API anahtarı geçerli değil.";
inline constexpr std::string_view kRequestUnpreparedMessage = "AI isteği hazırlanamadı.";

struct Prompt {
  std::string system;
  std::string user;
};

// The English name of a language code, or nothing ("auto" and unknown texts included).
std::optional<std::string_view> language_english_name(std::string_view code);

Result<Prompt> build_prompt(const nlohmann::json& request);

// "content-type", "accept-encoding" "identity", then the key header of the provider kind
// ("x-api-key" and "anthropic-version" for Anthropic, "authorization" Bearer otherwise).
Result<HeaderList> provider_auth_headers(const ResolvedConnection& connection);

}  // namespace tellora
