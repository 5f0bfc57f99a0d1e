// validate_news_sources (see validation.h): a document's news sources, each an object of
// exactly five members whose texts, address and date are checked in full, no address twice.
#include <set>
#include <string>
#include <string_view>

#include "commands/json_fields.h"
#include "commands/text_measures.h"
#include "documents/document_limits.h"
#include "documents/text_characters.h"
#include "documents/validation.h"
#include "platform/rfc3339.h"
#include "platform/url.h"

namespace tellora {
namespace {

using Json = nlohmann::json;

// The limits ending in Bytes apply to the UTF-8 size, those ending in Units to the UTF-16 length,
// where a character above U+FFFF counts as two.
constexpr std::size_t kMaxNewsSources = 256;
constexpr std::size_t kMaxNewsIdBytes = 120;
constexpr std::size_t kMaxNewsTitleUnits = 500;
constexpr std::size_t kMaxNewsSourceNameUnits = 200;
constexpr std::size_t kMaxSourceUrlUnits = 2'048;
constexpr std::size_t kMaxPublishedAtBytes = 64;

// title and sourceName: not blank, no control character, no direction mark.
bool is_news_text(const Json* value, std::size_t max_units) {
  // A missing member arrives as null and fails here, so callers can pass on a lookup without
  // testing it.
  if (value == nullptr || !value->is_string()) return false;
  const auto& text = value->get_ref<const std::string&>();
  return utf16_len(text) <= max_units && !is_blank(text) && every_code_point(text, [](UChar32 cp) {
           return !is_control(cp) && !is_direction_mark(cp);
         });
}

// Judges the text as written before it is parsed, so the verdict does not rest on how the parser
// treats spaces or backslashes. Requiring "://" refuses forms such as "https:example.com" at this
// point.
bool is_source_url(const Json* value) {
  if (value == nullptr || !value->is_string()) return false;
  const auto& text = value->get_ref<const std::string&>();
  if (utf16_len(text) > kMaxSourceUrlUnits || text.find("://") == std::string::npos) return false;
  const bool plain = every_code_point(text, [](UChar32 cp) {
    return !is_unicode_white_space(cp) && !is_control(cp) && !is_direction_mark(cp) && cp != '\\';
  });
  if (!plain) return false;
  const auto url = platform::parse_url(text);
  return url.has_value() && (url->scheme == "http" || url->scheme == "https") &&
         !url->host.empty() && url->username.empty() && url->password.empty();
}

bool is_published_at(const Json* value) {
  if (value == nullptr) return false;
  // The member must be present, but an explicit null is accepted as a source without a date.
  if (value->is_null()) return true;
  if (!value->is_string()) return false;
  const auto& text = value->get_ref<const std::string&>();
  return text.size() <= kMaxPublishedAtBytes && platform::parse_rfc3339(text).has_value();
}

bool is_news_source(const Json& source) {
  // Five members in total, together with the five different names looked up below, leave no room
  // for an unknown member.
  if (!source.is_object() || source.size() != 5) return false;
  const std::string* id = string_member(source, "id");
  return id != nullptr && is_identifier(*id, kMaxNewsIdBytes, true) &&
         is_news_text(object_member(source, "title"), kMaxNewsTitleUnits) &&
         is_news_text(object_member(source, "sourceName"), kMaxNewsSourceNameUnits) &&
         is_source_url(object_member(source, "sourceUrl")) &&
         is_published_at(object_member(source, "publishedAt"));
}

}  // namespace

Result<> validate_news_sources(const Json& value) {
  if (!value.is_array() || value.size() > kMaxNewsSources) return fail(kNewsSourceMessage);
  // The views point into the strings of `value`, which is not changed while the set lives, so no
  // address is copied.
  std::set<std::string_view> urls;
  for (const Json& source : value) {
    if (!is_news_source(source)) return fail(kNewsSourceMessage);
    // is_news_source has just proved that the address is a string, so the pointer can be followed.
    // Addresses are compared as exact text, and `second` is false for one already in the set.
    if (!urls.insert(*string_member(source, "sourceUrl")).second) return fail(kNewsSourceMessage);
  }
  return {};
}

}  // namespace tellora
