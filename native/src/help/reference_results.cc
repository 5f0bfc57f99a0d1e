/*
 * Turns a wiki's search reply into the list shown to the user, and a title into the address of its
 * article. `parse_reference_results` walks the hits, skips the unusable ones, and builds each
 * entry from `reference_article_url` and `clean_snippet`. Snippets arrive as HTML and leave as
 * short plain text, through a series of replacements whose order matters. The opening command
 * calls the same address builder, so a listed title leads to the address listed with it.
 */
#include "help/reference_results.h"

#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <set>
#include <utility>

#include "ai/cached_regex.h"
#include "ai/text_rules.h"
#include "commands/file_access.h"
#include "commands/text_measures.h"
#include "help/help_text.h"
#include "platform/url.h"

namespace tellora {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Matches a script or style element together with its content, across line breaks and in any
// letter case. The lazy ".*?" stops at the first closing tag, so text between two such elements is
// kept.
constexpr std::string_view kScriptStylePattern =
    R"((?is)<script\b[^>]*>.*?</script\s*>|<style\b[^>]*>.*?</style\s*>)";
constexpr std::string_view kTagPattern = "<[^>]*>";
// The digit limits keep numeric values within 32 bits. A longer number does not match and stays in
// the text as written.
constexpr std::string_view kEntityPattern = "(?i)&(#x[0-9a-f]{1,6}|#[0-9]{1,7}|[a-z][a-z0-9]+);";

// Names are compared with their case, which tells "auml" from "Auml"; so "&LT;" matches the
// pattern but is not found here. "lrm" and "rlm" are known but decode to nothing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 31> kNamedEntities{{
    {"lt", "<"},     {"gt", ">"},     {"amp", "&"},    {"quot", "\""},  {"apos", "'"},
    {"nbsp", " "},   {"ensp", " "},   {"emsp", " "},   {"lrm", ""},     {"rlm", ""},
    {"bull", "•"},   {"middot", "·"}, {"hellip", "…"}, {"ndash", "–"},  {"mdash", "—"},
    {"lsquo", "‘"},  {"rsquo", "’"},  {"ldquo", "“"},  {"rdquo", "”"},  {"laquo", "«"},
    {"raquo", "»"},  {"auml", "ä"},   {"Auml", "Ä"},   {"ouml", "ö"},   {"Ouml", "Ö"},
    {"uuml", "ü"},   {"Uuml", "Ü"},   {"ccedil", "ç"}, {"Ccedil", "Ç"}, {"eacute", "é"},
    {"Eacute", "É"},
}};

// The subject with every match of `pattern` replaced by `replace(match)`, left to right,
// without overlap. None of the patterns matches an empty text.
template <class Replace>
std::string replace_all(std::string_view pattern, std::string_view subject, Replace replace) {
  auto regex = cached_regex(pattern, true);
  std::string out;
  std::size_t at = 0;
  while (at < subject.size()) {
    auto match = regex->find(subject, at);
    if (!match) break;
    auto [start, end] = (*match)[0];
    out.append(subject.substr(at, start - at));
    out += replace(subject.substr(start, end - start));
    at = end;
  }
  // Adds what follows the last match, or the whole subject when nothing matched.
  out.append(subject.substr(std::min(at, subject.size())));
  return out;
}

std::string encode_code_point(std::uint32_t cp) {
  std::string out(4, '\0');
  std::int32_t length = 0;
  UBool error = false;
  // Writes one to four bytes and moves `length` on: U+20AC becomes E2 82 AC, so `out` is cut to 3.
  // A code point that cannot be encoded gives an empty string.
  U8_APPEND(reinterpret_cast<std::uint8_t*>(out.data()), length, 4, static_cast<UChar32>(cp),
            error);
  out.resize(error ? 0 : static_cast<std::size_t>(length));
  return out;
}

// Keeps whole characters while the UTF-16 count stays within `max`.
std::string_view cut_to_units(std::string_view text, std::size_t max) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  std::size_t units = 0;
  while (i < length) {
    std::int32_t at = i;
    UChar32 cp = 0;
    U8_NEXT(bytes, i, length, cp);
    units += cp > 0xFFFF ? 2 : 1;
    // `at` is where the current character starts, so it is dropped whole. With `max` 3, two
    // letters and an emoji count 1, 2 and then 4, and only the letters are kept.
    if (units > max) return text.substr(0, static_cast<std::size_t>(at));
  }
  return text;
}

// Bytes of a path segment that the URL Standard's path set (with "^") and the segment's own
// "/", "%" and "\" escape.
bool escaped_in_segment(unsigned char byte) {
  // Covers each byte of a non-ASCII character as well. A space would be escaped here too, but the
  // caller has already turned it into "_".
  if (byte <= 0x20 || byte >= 0x7F) return true;
  constexpr std::string_view kEscaped = "\"#%/<>?\\^`{}";
  return kEscaped.find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace

std::optional<LookupKind> parse_lookup_kind(std::string_view text) {
  if (text == "dictionary") return LookupKind::Dictionary;
  if (text == "encyclopedia") return LookupKind::Encyclopedia;
  return std::nullopt;
}

std::string_view lookup_kind_name(LookupKind kind) {
  return kind == LookupKind::Dictionary ? "dictionary" : "encyclopedia";
}

std::string_view reference_site_origin(LookupKind kind) {
  return kind == LookupKind::Dictionary ? kDictionaryOrigin : kEncyclopediaOrigin;
}

std::string decode_entity(std::string_view match) {
  // Drops the "&" and the ";". For "&#x41;" the name is "#x41", the digits "41" are read in base
  // 16, and the result is "A".
  std::string_view name = match.substr(1, match.size() - 2);
  if (name.starts_with('#')) {
    bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    std::string_view digits = name.substr(hex ? 2 : 1);
    std::uint32_t cp = 0;
    auto read = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
    // Zero, surrogates and values above U+10FFFF are not characters that can be written, so they
    // become a space.
    bool usable =
        read.ec == std::errc() && cp >= 1 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    return usable ? encode_code_point(cp) : std::string(" ");
  }
  for (const auto& [known, text] : kNamedEntities) {
    if (known == name) return std::string(text);
  }
  // An unknown name stays as it was written, "&" and ";" included.
  return std::string(match);
}

std::string controls_to_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    std::int32_t at = i;
    UChar32 cp = 0;
    U8_NEXT(bytes, i, length, cp);
    // Besides the ASCII controls, these are the invisible marks, embeddings, overrides and
    // isolates that change text direction and could reorder what is shown around the excerpt. An
    // ill-formed byte has a negative `cp` and is copied as it is.
    bool control = (cp >= 0 && cp <= 0x1F) || cp == 0x7F || cp == 0x200E || cp == 0x200F ||
                   (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
    if (control) {
      out += ' ';
    } else {
      out.append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
    }
  }
  return out;
}

std::string clean_snippet(std::string_view snippet) {
  // Must run before the tags are removed; otherwise the tags would go and the script or style text
  // between them would stay in the excerpt.
  std::string text =
      replace_all(kScriptStylePattern, snippet, [](std::string_view) { return std::string(" "); });
  text = replace_all(kTagPattern, text, [](std::string_view) { return std::string(); });
  // Decoding follows tag removal, so an escaped "&lt;b&gt;" survives as the literal "<b>". The
  // excerpt is therefore plain text and must not be inserted as markup. There is one pass only:
  // "&amp;lt;" ends as "&lt;".
  text = replace_all(kEntityPattern, text, decode_entity);
  // Comes after decoding so that controls written as entities are caught too; "&#8238;" is U+202E
  // and ends as a space.
  text = collapse_whitespace(controls_to_spaces(text));
  // Cutting last makes the limit count the final text, not markup or extra blanks. The cut may
  // fall inside a word.
  return std::string(cut_to_units(text, kMaxExcerptUnits));
}

std::optional<std::string> reference_article_url(LookupKind kind, std::string_view title) {
  // A lone surrogate from the page names no article and cannot be written as UTF-8.
  if (!is_valid_utf8(title)) return std::nullopt;
  std::string_view trimmed = trim_unicode_whitespace(title);
  // The length is that of the title as given, blanks at the ends included.
  if (trimmed.empty() || utf16_len(title) > kMaxReferenceTitleUnits) return std::nullopt;
  // A URL parser resolves "." and ".." as path steps, so they could never name an article.
  if (has_forbidden_control(title, false) || trimmed == "." || trimmed == "..") {
    return std::nullopt;
  }
  std::string address = std::string(reference_site_origin(kind)) + "/wiki/";
  constexpr char kHex[] = "0123456789ABCDEF";
  // Works byte by byte on the UTF-8: "AC/DC" becomes "AC%2FDC", and "Çay ve" becomes
  // "%C3%87ay_ve".
  for (char c : trimmed) {
    auto byte = static_cast<unsigned char>(c);
    if (c == ' ') {
      address += '_';
    } else if (escaped_in_segment(byte)) {
      address += '%';
      address += kHex[byte >> 4];
      address += kHex[byte & 0x0F];
    } else {
      address += c;
    }
  }
  // What the browser is handed must be the parser's own serialization of it.
  auto parsed = platform::parse_url(address);
  if (!parsed || parsed->href() != address) return std::nullopt;
  return address;
}

Result<OrderedJson> parse_reference_results(const Json& value, LookupKind kind,
                                            std::string_view query) {
  if (value.is_object()) {
    auto error = value.find("error");
    // An error object wins even when the reply also carries results.
    if (error != value.end() && error->is_object()) return fail(kReferenceSearchFailedMessage);
  }
  const Json* hits = nullptr;
  if (value.is_object()) {
    auto found = value.find("query");
    if (found != value.end() && found->is_object()) {
      auto search = found->find("search");
      if (search != found->end()) hits = &*search;
    }
  }
  // An empty array passes, and a search without hits answers an empty list and not a failure.
  if (hits == nullptr || !hits->is_array()) return fail(kReferenceShapeMessage);

  OrderedJson results = OrderedJson::array();
  std::set<std::string, std::less<>> seen;
  // Limits the hits looked at, not the entries returned: a skipped hit is not made up for by a
  // later one.
  std::size_t examined = std::min(hits->size(), kMaxReferenceResults);
  for (std::size_t i = 0; i < examined; ++i) {
    const Json& hit = (*hits)[i];
    if (!hit.is_object()) continue;
    auto title = hit.find("title");
    auto snippet = hit.find("snippet");
    if (title == hit.end() || !title->is_string()) continue;
    if (snippet == hit.end() || !snippet->is_string()) continue;
    const auto& snippet_text = snippet->get_ref<const std::string&>();
    if (utf16_len(snippet_text) > kMaxSnippetUnits) continue;
    if (auto ns = hit.find("ns"); ns != hit.end()) {
      // A hit without "ns" is accepted, but one that has it must hold the integer 0; the text "0"
      // or the number 0.0 is skipped.
      bool main_space = (ns->is_number_unsigned() || ns->is_number_integer()) && *ns == 0;
      if (!main_space) continue;
    }
    const auto& title_text = title->get_ref<const std::string&>();
    auto url = reference_article_url(kind, title_text);
    if (!url) continue;
    std::string key(trim_unicode_whitespace(title_text));
    // Titles are compared after trimming, and the first hit wins. The set keeps its own copy of
    // `key`, which is why it can be moved into the entry below.
    if (!seen.insert(key).second) continue;
    results.push_back(
        {{"title", std::move(key)}, {"excerpt", clean_snippet(snippet_text)}, {"url", *url}});
  }
  // `query` is echoed exactly as the caller passed it.
  return OrderedJson{{"kind", lookup_kind_name(kind)}, {"query", query}, {"results", results}};
}

}  // namespace tellora
