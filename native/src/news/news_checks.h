// The content checks of the news service's replies: what a reply must hold before any of
// it reaches the page or the list of delivered links. They hold the page's own copy of the
// checks as their outer bound: whatever passes here passes the page too (blank texts count
// U+FEFF as blank, a source address may not hold it, and a publication time has the
// page's strict form).
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "news/news_records.h"
#include "platform/url.h"

namespace tellora {

inline constexpr std::size_t kMaxNewsSlugBytes = 120;
inline constexpr std::size_t kMaxNewsIdBytes = 120;
inline constexpr std::size_t kMaxNewsCategories = 250;
inline constexpr std::size_t kMaxNewsOffset = 200;
inline constexpr std::size_t kMaxSourceUrlBytes = 2'048;
inline constexpr std::size_t kMaxPublishedAtBytes = 64;

// One or more segments of a-z 0-9 "_" "-" joined by single "/", at most 120 bytes.
bool is_slug_path(std::string_view text);

// 1 to 120 bytes of A-Z a-z 0-9 "_" "-".
bool is_news_article_id(std::string_view text);

// is_clean_text within `max_units`, and not made of white space and U+FEFF alone.
bool is_news_text(std::string_view text, std::size_t max_units);

// "YYYY-MM-DDTHH:MM:SS", an optional fraction of 1 to 9 digits, then "Z" or "+HH:MM" /
// "-HH:MM"; a real calendar date, seconds 00 to 59.
bool is_news_source_time(std::string_view text);

// The article's source address parsed, or nothing: https written so, a domain host with a
// dot and no empty label, not a local or internal name, no port, user or password, at most
// 2,048 bytes, no white space, control character or U+FEFF.
std::optional<platform::Url> validate_source_url(std::string_view text);

// Both fail with kNewsInvalidAnswerMessage.
Result<> validate_news_categories(const Categories& categories);
Result<> validate_news_page(const NewsPage& page, std::uint64_t limit, std::uint64_t offset);

}  // namespace tellora
