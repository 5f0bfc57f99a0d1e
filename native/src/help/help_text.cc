/*
 * Decides whether a question or a reference query may be sent, and in what form. Both checks first
 * refuse invalid UTF-8 and forbidden controls in the whole text, then measure the trimmed text. A
 * question is sent trimmed, with its inner spacing kept, while a query is also limited in words
 * and collapsed to single spaces.
 */
#include "help/help_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ai/text_rules.h"
#include "commands/file_access.h"
#include "commands/text_measures.h"

namespace tellora {
namespace {

// An ill-formed byte (cp < 0) is no white space.
bool is_white_space(UChar32 cp) { return cp >= 0 && u_isUWhiteSpace(cp); }

// The words are views into `text` and must not outlive it. In "tea  leaf" the first space closes
// "tea", the second finds no open word and adds nothing, and "leaf" is added after the loop.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  std::int32_t start = -1;
  while (i < length) {
    std::int32_t at = i;
    UChar32 cp = 0;
    U8_NEXT(bytes, i, length, cp);
    if (is_white_space(cp)) {
      if (start >= 0) words.push_back(text.substr(start, at - start));
      start = -1;
    } else if (start < 0) {
      start = at;
    }
  }
  if (start >= 0) words.push_back(text.substr(start));
  return words;
}

}  // namespace

bool has_forbidden_control(std::string_view text, bool allow_tab_lf_cr) {
  return std::any_of(text.begin(), text.end(), [allow_tab_lf_cr](char c) {
    if (allow_tab_lf_cr && (c == '\t' || c == '\n' || c == '\r')) return false;
    // Without the cast, the bytes of non-ASCII characters would be negative where char is signed,
    // and would count as controls.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

std::string_view trim_help_text(std::string_view text) {
  // U+FEFF is not White_Space and U+0085 is, so each has to be named.
  return trim_code_points(
      text, [](std::int32_t cp) { return cp == 0xFEFF || (cp != 0x85 && is_white_space(cp)); });
}

bool is_clean_help_text(std::string_view text, std::size_t max, bool allow_tab_lf_cr) {
  return !is_blank(text) && utf16_len(text) <= max && !has_forbidden_control(text, allow_tab_lf_cr);
}

std::string collapse_whitespace(std::string_view text) {
  std::string joined;
  for (auto word : words_of(text)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return joined;
}

Result<std::string> check_help_question(std::string_view question) {
  // Runs before trimming because U+000B and U+000C are white space: trimming first would hide them
  // at either end.
  if (!is_valid_utf8(question) || has_forbidden_control(question, true)) {
    return fail(kBadQuestionMessage);
  }
  auto trimmed = trim_help_text(question);
  if (!is_clean_help_text(trimmed, kMaxQuestionUnits, true)) return fail(kBadQuestionMessage);
  return std::string(trimmed);
}

Result<std::string> check_reference_query(std::string_view query) {
  if (!is_valid_utf8(query) || has_forbidden_control(query, true)) return fail(kBadQueryMessage);
  // The length is taken before collapsing, so inner blanks count: "a", 119 spaces and "b" make 121
  // units and are refused.
  if (!is_clean_help_text(trim_help_text(query), kMaxQueryUnits, true)) {
    return fail(kBadQueryMessage);
  }
  if (words_of(query).size() > kMaxQueryWords) return fail(kBadQueryMessage);
  return collapse_whitespace(query);
}

}  // namespace tellora
