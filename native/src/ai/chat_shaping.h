// The pure steps of chat generation: the provider's request body and the gateway's headers,
// and what is read from the answer (text, serving model, alias, the local runtime's thinking
// capability). chat.h sends the request and puts these together.
//
// Pure functions; safe from any thread.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ai/api_types.h"
#include "ai/prompts.h"
#include "base/result.h"

namespace tellora {

inline constexpr std::string_view kNoAnswerTextMessage = "AI geçerli bir metin önerisi döndürmedi.";
inline constexpr std::string_view kAnswerTooLongMessage =
    "AI önerisi 64.000 karakter sınırını aşıyor.";
inline constexpr std::string_view kAnswerCutMessage =
    "AI yanıtı uzunluk sınırında kesildi. Daha kısa bir bölüm seçin.";
inline constexpr std::string_view kLocalAnswerCutMessage =
    "Yerel modelin yanıtı çıktı sınırında kesildi. Eksik metin eklenmedi; daha kısa bir bölüm "
    "seçin.";
inline constexpr std::string_view kNoServingModelMessage =
    "Sağlayıcı yanıtı hangi modelin ürettiğini belirtmedi.";
inline constexpr std::string_view kOtherModelServedMessage =
    "Gateway seçilenden farklı bir model döndürdü. Öneri uygulanmadı.";

inline constexpr std::size_t kMaxAnswerUnits = 64'000;
inline constexpr std::size_t kMaxAliasUnits = 160;

// The chat-completions body (every kind but Anthropic) or the Messages body (Anthropic).
nlohmann::json build_chat_body(std::string_view provider, const nlohmann::json& request,
                               const Prompt& prompt, bool switch_off_thinking);

// The whole seconds of the budget minus 5, from 1 to 75.
int gateway_timeout_seconds(std::chrono::nanoseconds budget);

// "idempotency-key", "x-corvellan-timeout-seconds" and, in mode "connector",
// "x-enforce-model".
HeaderList gateway_request_headers(std::string_view idempotency_key,
                                   std::chrono::nanoseconds budget, std::string_view mode);

// Whether the local runtime's "/api/show" answer says the model thinks.
bool reports_thinking(const nlohmann::json& show_reply);

// The "text" of the blocks whose "type" is "text", in order.
std::vector<std::string> collect_text_blocks(const nlohmann::json& blocks);

// The answer text of a reply, checked for cuts, blankness and length.
Result<std::string> extract_answer_text(std::string_view provider, const nlohmann::json& reply,
                                        bool local_runtime);

// The first capture of (?:^|[,\s;])model=([^,\s;]+) in the header text.
std::optional<std::string> route_model_from_header(std::string_view header);

// The reply's "model", else the route header's model; each must be a usable model id that
// is not reserved.
Result<std::string> serving_model(const nlohmann::json& reply, const HeaderList& headers);

// The catalogue's trimmed name of the serving model, when it is a distinct short name.
std::optional<std::string> model_alias(const nlohmann::json& catalog, std::string_view model);

}  // namespace tellora
