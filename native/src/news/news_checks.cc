/*
 * Decides whether a parsed reply of the news service may be used, refusing the whole reply at the
 * first value out of bounds. Small character and digit tests at the top feed the field checks, and
 * validate_news_categories and validate_news_page combine those over full records. The functions
 * keep no state, so they may be called in any order. validate_source_url also hands back the
 * parsed address, which the list of openable links stores.
 */
#include "news/news_checks.h"

#include <unicode/utf8.h>

#include <unordered_set>

#include "ai/text_rules.h"
#include "commands/text_measures.h"
#include "documents/validation.h"
#include "platform/rfc3339.h"

namespace tellora {
namespace {

bool is_slug_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Unicode White_Space beyond the controls, which the address refuses too.
bool is_refused_in_address(UChar32 cp) {
  return cp <= 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

bool has_refused_address_character(std::string_view text) {
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    UChar32 cp = 0;
    // U8_NEXT moves i past one code point and gives a negative value for malformed UTF-8, which is
    // refused as well.
    U8_NEXT(text.data(), i, length, cp);
    if (cp < 0 || is_refused_in_address(cp)) return true;
  }
  return false;
}

bool ends_with_local_name(std::string_view domain) {
  // The leading dot ties the match to a whole label: "printer.local" is refused, "mylocal.com" is
  // not. A bare "localhost" has no dot and falls to the dot test in validate_source_url.
  for (std::string_view suffix : {".local", ".localhost", ".internal", ".home.arpa"}) {
    if (domain.ends_with(suffix)) return true;
  }
  return false;
}

// Digits at `at` to `at + count` of `text`.
bool digits_at(std::string_view text, std::size_t at, std::size_t count) {
  // Checked before the loop, so a short text answers false instead of being read past its end.
  if (at + count > text.size()) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!is_digit(text[i])) return false;
  }
  return true;
}

// Does no checks of its own: digits_at must have accepted both places first. "37" gives 3 * 10 + 7
// = 37.
int two_digits(std::string_view text, std::size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

bool is_language_code(std::string_view text) {
  return text.size() == 2 && text[0] >= 'a' && text[0] <= 'z' && text[1] >= 'a' && text[1] <= 'z';
}

Result<> invalid() { return fail(kNewsInvalidAnswerMessage); }

}  // namespace

bool is_slug_path(std::string_view text) {
  if (text.empty() || text.size() > kMaxNewsSlugBytes) return false;
  // True once the current segment holds a character. A "/" needs it true and resets it, and so
  // does the end of the text, so "a/b" passes while "/a", "a//b", "a/" and the empty text fail.
  bool segment_open = false;
  for (char c : text) {
    if (c == '/') {
      if (!segment_open) return false;
      segment_open = false;
    } else if (is_slug_char(c)) {
      segment_open = true;
    } else {
      return false;
    }
  }
  return segment_open;
}

bool is_news_article_id(std::string_view text) {
  return is_identifier(text, kMaxNewsIdBytes, true);
}

bool is_news_text(std::string_view text, std::size_t max_units) {
  return is_clean_text(text, max_units) && !trim_shown_text(text).empty();
}

bool is_news_source_time(std::string_view text) {
  // 2026-01-05T09:30:00 at fixed places.
  if (text.size() < 20 || !digits_at(text, 0, 4) || text[4] != '-' || !digits_at(text, 5, 2) ||
      text[7] != '-' || !digits_at(text, 8, 2) || text[10] != 'T' || !digits_at(text, 11, 2) ||
      text[13] != ':' || !digits_at(text, 14, 2) || text[16] != ':' || !digits_at(text, 17, 2)) {
    return false;
  }
  // The upper bound of 59 also refuses a leap second written as 23:59:60.
  if (two_digits(text, 11) > 23 || two_digits(text, 14) > 59 || two_digits(text, 17) > 59) {
    return false;
  }
  // Index 19 is the first byte after the seconds; the size test above guarantees it exists.
  std::size_t at = 19;
  if (text[at] == '.') {
    std::size_t digits = 0;
    while (at + 1 + digits < text.size() && is_digit(text[at + 1 + digits])) ++digits;
    if (digits < 1 || digits > 9) return false;
    // Steps over the dot and its digits: ".250Z" has three digits, so at becomes 19 + 1 + 3 = 23
    // and the zone is "Z".
    at += 1 + digits;
  }
  // Empty when the text ends with the fraction, which then fails both zone forms.
  std::string_view zone = text.substr(at);
  bool zone_ok = zone == "Z" || (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') &&
                                 digits_at(zone, 1, 2) && zone[3] == ':' && digits_at(zone, 4, 2) &&
                                 two_digits(zone, 1) <= 23 && two_digits(zone, 4) <= 59);
  // The calendar date is the full parser's to judge.
  return zone_ok && platform::parse_rfc3339(text).has_value();
}

std::optional<platform::Url> validate_source_url(std::string_view text) {
  // The raw text is judged before parsing, since URL parsers may strip or encode such characters
  // and hide them from a later test. The size limit also keeps the length within the 32-bit index
  // used by the scan.
  if (text.size() > kMaxSourceUrlBytes || has_refused_address_character(text)) return std::nullopt;
  auto url = platform::parse_url(text);
  if (!url || url->host_kind != platform::HostKind::Domain) return std::nullopt;
  // A view used for judging only: trailing dots are cut so that "printer.local." still meets the
  // suffix test, while the returned address keeps its host as parsed.
  std::string_view domain = url->host;
  while (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  if (url->scheme != "https" || !text.starts_with("https://") || url->port ||
      !url->username.empty() || !url->password.empty()) {
    return std::nullopt;
  }
  if (domain.find('.') == std::string_view::npos || domain.starts_with('.') ||
      domain.find("..") != std::string_view::npos || ends_with_local_name(domain)) {
    return std::nullopt;
  }
  return url;
}

Result<> validate_news_categories(const Categories& categories) {
  const auto& scope = categories.account_scope;
  // The scope must be exactly 64 lower-case hexadecimal digits; "A" to "F" are refused.
  if (scope.size() != 64) return invalid();
  for (char c : scope) {
    if (!is_digit(c) && (c < 'a' || c > 'f')) return invalid();
  }
  if (categories.categories.size() > kMaxNewsCategories) return invalid();
  // The views point into the categories argument, which outlives the set.
  std::unordered_set<std::string_view> slugs;
  for (const auto& entry : categories.categories) {
    if (!is_slug_path(entry.slug) || !is_news_text(entry.name, 200) ||
        !slugs.insert(entry.slug).second) {
      return invalid();
    }
  }
  return {};
}

Result<> validate_news_page(const NewsPage& page, std::uint64_t limit, std::uint64_t offset) {
  if (page.articles.size() > limit) return invalid();
  std::unordered_set<std::string_view> ids;
  for (const auto& article : page.articles) {
    // One failing article refuses the page. Absent optional fields pass, present ones must be
    // valid, and the final insert fails for an id already seen on this page.
    bool ok = is_news_article_id(article.id) && is_news_text(article.title, 500) &&
              is_news_text(article.summary, 2'000) && is_news_text(article.source_name, 200) &&
              validate_source_url(article.source_url).has_value() &&
              (!article.published_at || (article.published_at->size() <= kMaxPublishedAtBytes &&
                                         is_news_source_time(*article.published_at))) &&
              is_slug_path(article.category) &&
              (!article.language || is_language_code(*article.language)) &&
              ids.insert(article.id).second;
    if (!ok) return invalid();
  }
  // A further page must start right after this one: limit 20 at offset 40 allows only 60. At
  // offset 200 the next would be 220, past the maximum, so the field must then be absent.
  if (page.next_offset &&
      (*page.next_offset != offset + limit || *page.next_offset > kMaxNewsOffset)) {
    return invalid();
  }
  const auto& usage = page.usage;
  // An empty page can therefore report no counted summaries.
  if (usage.counted_summaries > page.articles.size() || usage.summaries_in_current_batch > 99 ||
      usage.charged_kredo > 1) {
    return invalid();
  }
  return {};
}

}  // namespace tellora
