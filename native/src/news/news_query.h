// The checks of a news search before it is sent: `validate_news_query` holds a query to the
// service's limits and fixes the effective limit and offset the answer is judged by.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "news/news_records.h"
#include "platform/url.h"

namespace tellora {

inline constexpr std::string_view kNewsInvalidSearchMessage = "Haber araması geçersiz.";
inline constexpr std::uint64_t kDefaultNewsLimit = 12;
inline constexpr std::uint64_t kMaxNewsLimit = 30;
inline constexpr std::size_t kMaxNewsTopics = 250;
inline constexpr std::size_t kMaxNewsTerms = 8;
inline constexpr std::size_t kMaxNewsLanguages = 2;
inline constexpr std::size_t kMaxNewsQueryUnits = 100;
inline constexpr std::size_t kMaxNewsTermUnits = 40;

// The maker's news service; the two request addresses are this joined with a word.
std::string news_base_address();
std::optional<platform::Url> news_categories_url(const platform::Url& base);
std::optional<platform::Url> news_catalog_url(const platform::Url& base);

struct ValidatedNewsQuery {
  std::string address;  // the catalogue address
  std::uint64_t limit = kDefaultNewsLimit;
  std::uint64_t offset = 0;
};

// kNewsInvalidSearchMessage for a query past a limit; kNewsInvalidAnswerMessage when the
// catalogue address cannot be built.
Result<ValidatedNewsQuery> validate_news_query(const NewsQuery& query);

}  // namespace tellora
