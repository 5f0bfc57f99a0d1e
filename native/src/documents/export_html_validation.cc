// validate_export_html (see validation.h): an exported HTML page must be exactly the frame
// the page's HTML export writes, and every tag of its body one of the allowed forms.
#include "documents/validation.h"

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/ascii.h"

namespace tellora {
namespace {

constexpr std::string_view kTitleEnd = "</title><style>";
constexpr std::string_view kStyleEnd = "</style></head>";
constexpr std::string_view kHtmlEnd = "</body></html>";
constexpr std::size_t kMaxLanguageTagBytes = 16;

// The text of one tag between "<" and ">". \d and \w are Unicode classes; anchoring at
// both ends is done by the match options, since "$" alone also matches before a final
// line feed.
constexpr std::string_view kHtmlTokenPattern =
    R"re(^(?:/(?:h[1-6]|p|li|ul|ol|pre|code|blockquote|span|strong|em|u|s|sub|sup|main|section|article|footer|div|a|button)|div id="corvellan-source-[a-f0-9]{8}-popup-[1-9][0-9]*" class="source-popover" popover="auto" role="group" aria-label="Kaynak [1-9][0-9]* ayrıntıları"|button type="button" (?:class="source-popover-trigger" popovertarget="corvellan-source-[a-f0-9]{8}-popup-[1-9][0-9]*" aria-label="Kaynak [1-9][0-9]* ayrıntıları"|popovertarget="corvellan-source-[a-f0-9]{8}-popup-[1-9][0-9]*" popovertargetaction="hide")|(?:body|h[1-6]|p|li|ul|ol|pre|code|blockquote|span|strong|em|u|s|sub|sup|main|section|article|footer|div|br|a)(?: (?:class="[a-z\d -]+"|style="[-\w:;, .#%]+"|lang="[a-zA-Z\d-]+"|dir="(?:rtl|ltr)"|start="[\d]+"|role="[a-z-]+"|aria-label="[^<>"\x00-\x1f]*"|rel="noreferrer noopener"|id="corvellan-source-[a-f0-9]{8}-(?:note|ref)-[1-9][0-9]*"|href="(?:(?i:https?://|mailto:)[^<>"\x00-\x20\x7f]*|#corvellan-source-[a-f0-9]{8}-(?:note|ref)-[1-9][0-9]*)"))*)$)re";

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Compiled on first use (a thread-safe static) and then only read.
const pcre2_code* html_token_pattern() {
  static const std::unique_ptr<pcre2_code, CodeDeleter> code = [] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* compiled = pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(kHtmlTokenPattern.data()), kHtmlTokenPattern.size(),
        PCRE2_UTF | PCRE2_UCP | PCRE2_ANCHORED | PCRE2_ENDANCHORED, &error, &offset, nullptr);
    if (compiled == nullptr) throw std::logic_error("html token pattern does not compile");
    pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);  // the interpreter serves without JIT
    return std::unique_ptr<pcre2_code, CodeDeleter>(compiled);
  }();
  return code.get();
}

bool is_language_tag(std::string_view tag) {
  return !tag.empty() && tag.size() <= kMaxLanguageTagBytes &&
         std::all_of(tag.begin(), tag.end(), [](char c) { return is_ascii_alnum(c) || c == '-'; });
}

bool is_plain_style(std::string_view style) {
  if (style.find_first_of("<>\\") != std::string_view::npos) return false;
  std::string lower = ascii_lowercase(style);
  return lower.find("url(") == std::string::npos && lower.find("@import") == std::string::npos &&
         lower.find("/*") == std::string::npos;
}

// Cuts `rest` at the first `marker`: answers the text before it and leaves `rest` after it.
std::optional<std::string_view> take_until(std::string_view& rest, std::string_view marker) {
  const std::size_t at = rest.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view before = rest.substr(0, at);
  rest.remove_prefix(at + marker.size());
  return before;
}

// Every tag of the body must match the token pattern; text between tags is free but "<".
bool is_allowed_body(std::string_view body) {
  const pcre2_code* pattern = html_token_pattern();
  const std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(
      pcre2_match_data_create_from_pattern(pattern, nullptr));
  if (!match) throw std::bad_alloc();
  for (std::size_t open = body.find('<'); open != std::string_view::npos;
       open = body.find('<', open)) {
    const std::size_t close = body.find('>', open + 1);
    if (close == std::string_view::npos) return false;
    const std::string_view token = body.substr(open + 1, close - open - 1);
    const int matched = pcre2_match(pattern, reinterpret_cast<PCRE2_SPTR>(token.data()),
                                    token.size(), 0, 0, match.get(), nullptr);
    if (matched < 0) return false;  // no match, or a tag that is not well-formed UTF-8
    open = close + 1;
  }
  return true;
}

bool is_export_html(std::string_view contents) {
  if (contents.empty() || contents.find('\0') != std::string_view::npos) return false;
  if (!contents.starts_with(kExportHtmlPrefix)) return false;
  std::string_view rest = contents.substr(kExportHtmlPrefix.size());
  const auto language = take_until(rest, kExportHtmlHead);
  if (!language || !is_language_tag(*language)) return false;
  const auto title = take_until(rest, kTitleEnd);
  if (!title || title->find_first_of("<>") != std::string_view::npos) return false;
  const auto style = take_until(rest, kStyleEnd);
  if (!style || !is_plain_style(*style)) return false;
  if (!rest.ends_with(kHtmlEnd)) return false;
  const std::string_view body = rest.substr(0, rest.size() - kHtmlEnd.size());
  if (body.size() < 6 || !(body.starts_with("<body>") || body.starts_with("<body "))) return false;
  return is_allowed_body(body);
}

}  // namespace

Result<> validate_export_html(std::string_view contents) {
  if (!is_export_html(contents)) return fail(kExportHtmlMessage);
  return {};
}

}  // namespace tellora
