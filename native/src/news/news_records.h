// The records the news feed exchanges with the maker's news service: the query the page
// sends through `news_articles`, and the categories and article pages the service answers.
//
// Readers follow one rule set: one JSON text (surrounding JSON white space only, so no
// byte-order mark), keys matched exactly, a known key twice refused, an unknown key skipped
// whatever its value (nesting above 64 refused there too), whole numbers unsigned 64-bit
// without fraction or exponent, and no lone surrogate escape. A refusal's description names
// the record ("struct Article", ...); no user sees it.
//
// Writers give compact JSON with keys in the order of the fields below; strings escape only
// the quote, the reverse solidus and characters below U+0020. Writing valid records never
// fails.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tellora {

inline constexpr std::string_view kNewsInvalidAnswerMessage = "Gazetto geçerli bir yanıt vermedi.";

struct NewsQuery {
  std::optional<std::string> q;
  std::optional<std::string> category;
  std::vector<std::string> topics;
  std::vector<std::string> terms;
  std::vector<std::string> languages;
  std::optional<std::uint64_t> limit;
  std::optional<std::uint64_t> offset;
};

struct Category {
  std::string slug;
  std::string name;
};

struct Categories {
  std::string account_scope;
  std::vector<Category> categories;
  bool tariff_enabled = false;
};

struct Article {
  std::string id;
  std::string title;
  std::string summary;
  std::string source_name;
  std::string source_url;
  std::optional<std::string> published_at;
  std::string category;
  std::optional<std::string> language;
};

struct NewsUsage {
  std::uint64_t counted_summaries = 0;
  std::uint64_t summaries_in_current_batch = 0;
  std::uint64_t charged_kredo = 0;
};

struct NewsPage {
  std::vector<Article> articles;
  std::optional<std::uint64_t> next_offset;
  NewsUsage usage;
};

// The `query` argument of `news_articles` as the command channel parsed it: any key other
// than the seven is refused, null reads as absent for q, category, limit and offset.
Result<NewsQuery> read_news_query(const nlohmann::json& value);

// The service's replies, from their JSON text.
Result<Categories> read_categories(std::string_view text);
Result<NewsPage> read_news_page(std::string_view text);

// The records as the page receives them; the query as the request body.
nlohmann::ordered_json write_news_query(const NewsQuery& query);
nlohmann::ordered_json write_categories(const Categories& categories);
nlohmann::ordered_json write_news_page(const NewsPage& page);
// Compact text of a written record.
std::string news_json_text(const nlohmann::ordered_json& value);

// Reads a reply, writes it again and refuses it when the rewritten text holds `token`, so
// that a token the service echoed, plainly or as escapes, never reaches the page. Every
// refusal is kNewsInvalidAnswerMessage.
// Record is Categories or NewsPage.
template <class Record>
Result<Record> parse_news_response(std::string_view body, std::string_view token);

}  // namespace tellora
