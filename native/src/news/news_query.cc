/*
 * Checks a search from the page and pairs it with the catalog address it is to be sent to.
 * validate_news_query fills in the defaults, tests the fields against their limits and returns the
 * effective limit and offset, which the caller later uses to judge the reply. The address is built
 * from a fixed origin and holds nothing from the query.
 */
#include "news/news_query.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "documents/validation.h"
#include "news/news_checks.h"
#include "settings/maker_site.h"

namespace tellora {
namespace {

// Plain text joining, so the base must end in "/", as news_base_address does; the result is parsed
// again.
std::optional<platform::Url> joined(const platform::Url& base, std::string_view word) {
  return platform::parse_url(base.href() + std::string(word));
}

// A space, a letter (Alphabetic) or a number (Nd, Nl, No): a hyphen is neither.
bool is_term_character(UChar32 cp) {
  if (cp == ' ' || u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_term(std::string_view text) {
  // Bounds the length first; the loop then narrows the characters, so "covid 19" passes and
  // "covid-19" does not.
  if (!is_clean_text(text, kMaxNewsTermUnits)) return false;
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    UChar32 cp = 0;
    U8_NEXT(text.data(), i, length, cp);
    if (cp < 0 || !is_term_character(cp)) return false;
  }
  return true;
}

bool is_language(std::string_view text) {
  // "tr" passes; "TR" and "tur" fail.
  return text.size() == 2 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

std::string news_base_address() { return std::string(kMakerSiteOrigin) + "/api/tellora/news/"; }

std::optional<platform::Url> news_categories_url(const platform::Url& base) {
  return joined(base, "categories");
}

std::optional<platform::Url> news_catalog_url(const platform::Url& base) {
  return joined(base, "catalog");
}

Result<ValidatedNewsQuery> validate_news_query(const NewsQuery& query) {
  const auto invalid = fail(kNewsInvalidSearchMessage);
  ValidatedNewsQuery checked;
  checked.limit = query.limit.value_or(kDefaultNewsLimit);
  checked.offset = query.offset.value_or(0);
  // An absent offset counts as 0 and passes, while a limit of 0 is refused.
  if (checked.limit < 1 || checked.limit > kMaxNewsLimit || checked.offset > kMaxNewsOffset) {
    return invalid;
  }
  if (query.q && !is_clean_text(*query.q, kMaxNewsQueryUnits)) return invalid;
  if (query.category && !is_slug_path(*query.category)) return invalid;
  // An empty list passes, since all_of is true for no elements; the same holds for terms and
  // languages.
  if (query.topics.size() > kMaxNewsTopics ||
      !std::all_of(query.topics.begin(), query.topics.end(),
                   [](const std::string& topic) { return is_slug_path(topic); })) {
    return invalid;
  }
  if (query.terms.size() > kMaxNewsTerms ||
      !std::all_of(query.terms.begin(), query.terms.end(),
                   [](const std::string& term) { return is_term(term); })) {
    return invalid;
  }
  if (query.languages.size() > kMaxNewsLanguages ||
      !std::all_of(query.languages.begin(), query.languages.end(),
                   [](const std::string& code) { return is_language(code); })) {
    return invalid;
  }
  // Topics exclude a category and free text excludes terms, but the pairs are independent: topics
  // together with q are accepted.
  if ((!query.topics.empty() && query.category) || (query.q && !query.terms.empty())) {
    return invalid;
  }
  auto base = platform::parse_url(news_base_address());
  auto address = base ? news_catalog_url(*base) : std::nullopt;
  // A failure here lies in the fixed address, not in what the user searched for, hence the
  // different text.
  if (!address) return fail(kNewsInvalidAnswerMessage);
  checked.address = address->href();
  return checked;
}

}  // namespace tellora
