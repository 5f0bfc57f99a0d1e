/*
 * Turns a parsed help reply into the JSON envelope that goes back to the page. parse_help_answer
 * reads both texts through reply_text and fails as a whole if a single field is missing or
 * malformed. wrap_help_result then maps that outcome, value or failure, onto the envelope.
 */
#include "help/help_answer.h"

#include <optional>
#include <string>

#include "commands/text_measures.h"
#include "help/help_text.h"

namespace tellora {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A trimmed, non-blank reply text within `max` units, without the controls `allow` refuses.
std::optional<std::string> reply_text(const Json& value, std::string_view key, std::size_t max,
                                      bool allow_tab_lf_cr) {
  auto found = value.find(key);
  if (found == value.end() || !found->is_string()) return std::nullopt;
  const auto& text = found->get_ref<const std::string&>();
  std::string_view trimmed = trim_unicode_whitespace(text);
  // Length and controls are judged before trimming, so a model name of 300 units followed by one
  // space counts 301 and is refused, although the trimmed text would fit.
  if (trimmed.empty() || utf16_len(text) > max || has_forbidden_control(text, allow_tab_lf_cr)) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

}  // namespace

HelpAnswer parse_help_answer(const Json& value) {
  if (!value.is_object()) return fail(kHelpAnswerShapeMessage);
  auto answer = reply_text(value, "answer", kMaxHelpAnswerUnits, true);
  auto model = reply_text(value, "model", kMaxHelpModelUnits, false);
  auto cached = value.find("cached");
  if (!answer || !model || cached == value.end() || !cached->is_boolean()) {
    return fail(kHelpAnswerShapeMessage);
  }
  return OrderedJson{{"answer", *answer}, {"model", *model}, {"cached", cached->get<bool>()}};
}

OrderedJson wrap_help_result(const HelpAnswer& outcome) {
  if (!outcome) return {{"ok", false}, {"error", {{"message", outcome.error()}}}};
  return {{"ok", true}, {"value", outcome.value()}};
}

}  // namespace tellora
