// Wiki search replies (MediaWiki action API, formatversion 2) into the answer the page
// shows: at most five hits, each with its title, a snippet cleaned into plain text and the
// article address. Also the one builder of article addresses, which the opening of an
// article uses too, so a title from a result always opens the same page.
//
// Pure functions; safe from any thread. The three cleaning patterns are compiled once per
// process and shared.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tellora {

enum class LookupKind : std::uint8_t { Dictionary = 0, Encyclopedia = 1 };

inline constexpr std::string_view kDictionaryOrigin = "https://tr.wiktionary.org";
inline constexpr std::string_view kEncyclopediaOrigin = "https://tr.wikipedia.org";
inline constexpr std::string_view kReferenceLicenseAddress =
    "https://creativecommons.org/licenses/by-sa/4.0/";

inline constexpr std::size_t kMaxReferenceResults = 5;
inline constexpr std::size_t kMaxSnippetUnits = 8'000;
inline constexpr std::size_t kMaxExcerptUnits = 1'200;
inline constexpr std::size_t kMaxReferenceTitleUnits = 500;

inline constexpr std::string_view kReferenceSearchFailedMessage =
    "Kaynak araması şu anda tamamlanamıyor. Daha sonra tekrar deneyin.";
inline constexpr std::string_view kReferenceShapeMessage =
    "Kaynak yanıtının biçimi desteklenmiyor.";

// "dictionary" or "encyclopedia", compared exactly.
std::optional<LookupKind> parse_lookup_kind(std::string_view text);
std::string_view lookup_kind_name(LookupKind kind);
std::string_view reference_site_origin(LookupKind kind);

// {kind, query, results: [{title, excerpt, url}, ...]}, or one of the two messages above.
Result<nlohmann::ordered_json> parse_reference_results(const nlohmann::json& value, LookupKind kind,
                                                       std::string_view query);

// The article address "<origin>/wiki/<title>", or nothing for a title that names no article.
std::optional<std::string> reference_article_url(LookupKind kind, std::string_view title);

std::string clean_snippet(std::string_view snippet);
// One entity match, "&" NAME ";", decoded; an unknown name comes back unchanged.
std::string decode_entity(std::string_view match);
// Each C0 control, U+007F, and direction mark or embedding becomes one space.
std::string controls_to_spaces(std::string_view text);

}  // namespace tellora
