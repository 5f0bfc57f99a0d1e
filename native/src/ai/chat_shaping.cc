/*
 * Shapes a generation request for the chosen provider and reads the reply back as answer text,
 * model id and display name. The provider name selects one of two body layouts in build_chat_body,
 * and extract_answer_text must get the same name because it selects the matching reply layout.
 * Fields inside a reply are checked for presence and type before use, so a malformed one ends as a
 * failure or an empty result. No state is kept between calls.
 */
#include "ai/chat_shaping.h"

#include <algorithm>

#include "ai/cached_regex.h"
#include "ai/catalog_filter.h"
#include "ai/text_rules.h"
#include "commands/json_fields.h"
#include "commands/text_measures.h"

namespace tellora {
namespace {

using Json = nlohmann::json;

constexpr int kOutputCap = 4096;
// Needs the start of the text or a separator before "model=", so "submodel=x" does not match. The
// value runs to the next comma, semicolon or whitespace.
constexpr std::string_view kRouteModelPattern = "(?:^|[,\\s;])model=([^,\\s;]+)";

// Only gateway support requests get a lower token limit. A missing or mistyped support object
// leaves the kind empty, which falls through to 4096.
int output_cap(std::string_view provider, const Json& request) {
  if (provider != "gateway" || string_or_empty(request, "operation") != "support") {
    return kOutputCap;
  }
  auto support = request.find("support");
  std::string kind = support != request.end() && support->is_object()
                         ? string_or_empty(*support, "kind")
                         : std::string();
  if (kind == "joke") return 128;
  if (kind == "anecdote") return 384;
  return kOutputCap;
}

// Compares whole JSON values, type included, so the text "false" does not equal the boolean false.
// A value that is not an array contains nothing.
bool contains(const Json& array, const Json& value) {
  return array.is_array() && std::find(array.begin(), array.end(), value) != array.end();
}

// The validity check must stay on the left: get_ref throws when the value is not a string.
bool is_servable(const Json& model) {
  return is_valid_model_id(model) && !is_reserved_model_id(model.get_ref<const std::string&>());
}

}  // namespace

Json build_chat_body(std::string_view provider, const Json& request, const Prompt& prompt,
                     bool switch_off_thinking) {
  // Messages takes the system text as a top-level field, not as a message with a role. The early
  // return means switch_off_thinking has no effect here.
  if (provider == "anthropic") {
    return {{"model", request.value("modelId", Json())},
            {"stream", false},
            {"max_tokens", kOutputCap},
            {"system", prompt.system},
            {"messages", Json::array({{{"role", "user"}, {"content", prompt.user}}})}};
  }
  // In mode "router" the fixed name replaces the request's modelId. Otherwise a missing modelId
  // becomes null.
  Json body = {
      {"model", string_or_empty(request, "mode") == "router" ? Json("router")
                                                             : request.value("modelId", Json())},
      {"stream", false},
      {"messages", Json::array({{{"role", "system"}, {"content", prompt.system}},
                                {{"role", "user"}, {"content", prompt.user}}})}};
  if (provider == "openai") {
    body["max_completion_tokens"] = kOutputCap;
    body["store"] = false;
  } else {
    body["max_tokens"] = output_cap(provider, request);
  }
  if (switch_off_thinking) body["reasoning_effort"] = "none";
  return body;
}

// duration_cast drops the fraction before the subtraction and the clamp: 60.9 s gives 55, 3 s
// gives 1 instead of -2, and 120 s gives 75.
int gateway_timeout_seconds(std::chrono::nanoseconds budget) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(budget).count();
  return static_cast<int>(std::clamp<std::int64_t>(seconds - 5, 1, 75));
}

HeaderList gateway_request_headers(std::string_view idempotency_key,
                                   std::chrono::nanoseconds budget, std::string_view mode) {
  HeaderList headers = {
      {"idempotency-key", std::string(idempotency_key)},
      {"x-corvellan-timeout-seconds", std::to_string(gateway_timeout_seconds(budget))}};
  if (mode == "connector") headers.emplace_back("x-enforce-model", "true");
  return headers;
}

// Either sign is enough. A "values" list without the boolean false settles nothing, and
// "capabilities" is still consulted.
bool reports_thinking(const Json& show_reply) {
  if (!show_reply.is_object()) return false;
  auto thinking = show_reply.find("thinking");
  if (thinking != show_reply.end() && thinking->is_object()) {
    auto values = thinking->find("values");
    if (values != thinking->end() && contains(*values, false)) return true;
  }
  auto capabilities = show_reply.find("capabilities");
  return capabilities != show_reply.end() && contains(*capabilities, "thinking");
}

// Malformed blocks are skipped, not reported. An empty text is kept and still adds a line break
// when the caller joins the blocks.
std::vector<std::string> collect_text_blocks(const Json& blocks) {
  std::vector<std::string> texts;
  if (!blocks.is_array()) return texts;
  for (const auto& block : blocks) {
    if (!block.is_object()) continue;
    auto type = block.find("type");
    auto text = block.find("text");
    if (type != block.end() && *type == "text" && text != block.end() && text->is_string()) {
      texts.push_back(text->get<std::string>());
    }
  }
  return texts;
}

Result<std::string> extract_answer_text(std::string_view provider, const Json& reply,
                                        bool local_runtime) {
  std::optional<std::string> text;
  if (provider == "anthropic") {
    // Checked before the content, so a reply stopped at the token limit fails instead of passing
    // on half a text. value() throws unless the reply is a JSON object.
    if (reply.value("stop_reason", Json()) == "max_tokens") return fail(kAnswerCutMessage);
    auto content = reply.find("content");
    if (content != reply.end() && content->is_array()) {
      std::string joined;
      auto blocks = collect_text_blocks(*content);
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) joined.push_back('\n');
        joined += blocks[i];
      }
      text = std::move(joined);
    }
  } else {
    auto choices = reply.find("choices");
    if (choices != reply.end() && choices->is_array() && !choices->empty()) {
      const Json& choice = choices->front();
      if (choice.is_object()) {
        if (choice.value("finish_reason", Json()) == "length") {
          return fail(local_runtime ? kLocalAnswerCutMessage : kAnswerCutMessage);
        }
        auto message = choice.find("message");
        if (message != choice.end() && message->is_object()) {
          auto content = message->find("content");
          if (content != message->end() && content->is_string()) text = content->get<std::string>();
        }
      }
    }
  }
  // U+FEFF counts as blank too: the page's trim removes it.
  if (!text || trim_shown_text(*text).empty()) return fail(kNoAnswerTextMessage);
  // Counted in UTF-16 units, so an emoji outside the basic plane counts as two; exactly 64,000
  // passes. The text is returned untrimmed.
  if (utf16_len(*text) > kMaxAnswerUnits) return fail(kAnswerTooLongMessage);
  return std::move(*text);
}

std::optional<std::string> route_model_from_header(std::string_view header) {
  auto match = cached_regex(kRouteModelPattern)->find(header);
  // Group 1 is a pair of byte offsets into the header: "a=1;model=m1, b=2" yields "m1".
  if (!match || (*match)[1].first == std::string::npos) return std::nullopt;
  auto [start, end] = (*match)[1];
  return std::string(header.substr(start, end - start));
}

Result<std::string> serving_model(const Json& reply, const HeaderList& headers) {
  auto model = reply.find("model");
  if (model != reply.end() && is_servable(*model)) return model->get<std::string>();
  // Also reached when the body names an invalid or reserved model, not only when it names none.
  auto route = find_header(headers, "x-corvellan-route");
  if (route && is_printable_ascii(*route)) {
    if (auto routed = route_model_from_header(*route); routed && is_servable(Json(*routed))) {
      return std::move(*routed);
    }
  }
  return fail(kNoServingModelMessage);
}

std::optional<std::string> model_alias(const Json& catalog, std::string_view model) {
  auto models = catalog.find("models");
  if (models == catalog.end() || !models->is_array()) return std::nullopt;
  for (const auto& entry : *models) {
    // The first entry with this id decides. If its name is unusable there is no alias, and later
    // duplicates are not tried.
    if (!entry.is_object() || entry.value("id", Json()) != model) continue;
    auto name = entry.find("name");
    if (name == entry.end() || !name->is_string()) return std::nullopt;
    std::string_view trimmed = trim_shown_text(name->get_ref<const std::string&>());
    if (trimmed.empty() || trimmed == model || utf16_len(trimmed) > kMaxAliasUnits ||
        has_control_character(trimmed)) {
      return std::nullopt;
    }
    return std::string(trimmed);
  }
  return std::nullopt;
}

}  // namespace tellora
