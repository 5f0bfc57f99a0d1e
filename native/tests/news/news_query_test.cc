/*
 * Checks how a news query from the page is read, judged and written out again as a request body.
 * read_news_query turns JSON into a query or refuses its shape, validate_news_query then applies
 * the limits and fills in defaults, and write_news_query gives the JSON that is sent. A large
 * table and the shared cases in news-queries.json cover the first two steps. The remaining tests
 * look at defaults and addresses, the exact text of the body, and broken Unicode.
 */
#include "news/news_query.h"

#include <gtest/gtest.h>

#include "news/news_records.h"
#include "support/repeat.h"
#include "support/test_vectors.h"

namespace tellora {
namespace {

using Json = nlohmann::json;

// The verdict on a query as the channel reads the page's text (whole numbers unsigned).
std::string verdict(const Json& value) {
  auto query = read_news_query(Json::parse(value.dump()));
  // The two kinds of refusal stay apart: a query that cannot be read has no message here, while
  // one that breaks a limit gives the checker's own text.
  if (!query) return "(unreadable)";
  auto checked = validate_news_query(query.value());
  return checked ? "(accepted)" : checked.error();
}

// Most limits appear as a pair, the last accepted value and the first refused one, so a limit that
// shifts by one fails on a named case.
TEST(NewsQuery, EveryLimitAtItsEdge) {
  const std::string ok = "(accepted)";
  const std::string invalid(kNewsInvalidSearchMessage);
  struct Case {
    const char* about;
    Json query;
    std::string expected;
  };
  // Lengths of q are counted in UTF-16 units. "ğ" is one unit though it takes two bytes, and an
  // emoji is two, so 50 emoji make 100 and pass while 51 make 102 and fail. A q cannot go with
  // terms, nor topics with a category, but an empty list counts as not given. Null is accepted for
  // limit, offset and q, yet not for topics. The number 1.0 is unreadable because a limit must be
  // written as a whole number.
  const std::vector<Case> cases = {
      {"nothing given", Json::object(), ok},
      {"limit 1", {{"limit", 1}}, ok},
      {"limit 30", {{"limit", 30}}, ok},
      {"limit 0", {{"limit", 0}}, invalid},
      {"limit 31", {{"limit", 31}}, invalid},
      {"offset 0", {{"offset", 0}}, ok},
      {"offset 200", {{"offset", 200}}, ok},
      {"offset 201", {{"offset", 201}}, invalid},
      {"limit and offset null", {{"limit", nullptr}, {"offset", nullptr}}, ok},
      {"q of 100 units", {{"q", test::repeat("ğ", 100)}}, ok},
      {"q of 101 units", {{"q", test::repeat("ğ", 101)}}, invalid},
      {"q of 100 units in pairs", {{"q", test::repeat("😀", 50)}}, ok},
      {"q of 102 units in pairs", {{"q", test::repeat("😀", 51)}}, invalid},
      {"a blank q", {{"q", " \u3000"}}, invalid},
      {"q with a line feed", {{"q", "a\nb"}}, invalid},
      {"q null", {{"q", nullptr}}, ok},
      {"a category of two segments", {{"category", "spor/futbol"}}, ok},
      {"a category of 120 bytes", {{"category", std::string(120, 'a')}}, ok},
      {"a category of 121 bytes", {{"category", std::string(121, 'a')}}, invalid},
      {"a category with a capital", {{"category", "Spor"}}, invalid},
      {"a category with a trailing /", {{"category", "spor/"}}, invalid},
      {"a category with an empty segment", {{"category", "spor//futbol"}}, invalid},
      {"an empty category", {{"category", ""}}, invalid},
      {"250 topics", {{"topics", std::vector<std::string>(250, "spor/futbol")}}, ok},
      {"251 topics", {{"topics", std::vector<std::string>(251, "spor/futbol")}}, invalid},
      {"a topic with a leading /", {{"topics", {"/spor"}}}, invalid},
      {"8 terms", {{"terms", std::vector<std::string>(8, "ekonomi")}}, ok},
      {"9 terms", {{"terms", std::vector<std::string>(9, "ekonomi")}}, invalid},
      {"a term of two Turkish words", {{"terms", {"İstanbul Boğazı"}}}, ok},
      {"a term with digits and a Roman numeral", {{"terms", {"2026 Ⅻ ½"}}}, ok},
      {"a term of 40 units", {{"terms", {std::string(40, 'a')}}}, ok},
      {"a term of 41 units", {{"terms", {std::string(41, 'a')}}}, invalid},
      {"a term with a hyphen", {{"terms", {"çok-yönlü"}}}, invalid},
      {"a term with a full stop", {{"terms", {"a.b"}}}, invalid},
      {"a blank term", {{"terms", {"  "}}}, invalid},
      {"a term with a tab", {{"terms", {"a\tb"}}}, invalid},
      {"tr and en", {{"languages", {"tr", "en"}}}, ok},
      {"a language twice", {{"languages", {"tr", "tr"}}}, ok},
      {"three languages", {{"languages", {"tr", "en", "de"}}}, invalid},
      {"a three-letter language", {{"languages", {"tur"}}}, invalid},
      {"a language in capitals", {{"languages", {"TR"}}}, invalid},
      {"q with terms", {{"q", "ekonomi"}, {"terms", {"faiz"}}}, invalid},
      {"q with no terms", {{"q", "ekonomi"}, {"terms", Json::array()}}, ok},
      {"topics with a category", {{"topics", {"spor"}}, {"category", "spor"}}, invalid},
      {"no topics with a category", {{"topics", Json::array()}, {"category", "spor"}}, ok},
      // The reader's refusals: the command's argument error.
      {"an unknown key", {{"page", 1}}, "(unreadable)"},
      {"a negative limit", {{"limit", -1}}, "(unreadable)"},
      {"limit 1.0", {{"limit", 1.0}}, "(unreadable)"},
      {"limit as a string", {{"limit", "12"}}, "(unreadable)"},
      {"topics null", {{"topics", nullptr}}, "(unreadable)"},
      {"a topic that is a number", {{"topics", {1}}}, "(unreadable)"},
      {"an array in place of the query", Json::array(), "(unreadable)"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(c.query), c.expected) << c.about;
}

// The shared cases: the limit and offset the native side judges by, and the same for every
// query the page sends.
TEST(NewsQuery, SharedCasesAreReadAsTheVectorsSay) {
  // Both kinds of refusal become null here, since the vectors do not tell them apart. An accepted
  // query is reduced to its limit and offset after defaults.
  auto judged = [](const Json& query) -> Json {
    auto read = read_news_query(query);
    if (!read) return nullptr;
    auto checked = validate_news_query(read.value());
    if (!checked) return nullptr;
    return {{"limit", checked.value().limit}, {"offset", checked.value().offset}};
  };
  const auto vectors = test::read_vectors("news-queries.json");
  for (const auto& c : vectors["cases"]) {
    SCOPED_TRACE(c["about"].get<std::string>());
    EXPECT_EQ(judged(c["query"]), c["native"]);
    // When a case has a page form of the query, that form must be judged exactly like the raw one.
    // A null means there is none to compare.
    if (!c["page"].is_null()) {
      EXPECT_EQ(judged(c["page"]), c["native"]);
    }
  }
}

TEST(NewsQuery, DefaultsServeTheCheckOnlyAndTheCatalogueAddressIsFixed) {
  // An untouched query passes, and the limit of 12 and offset of 0 appear in the checked result.
  auto checked = validate_news_query(NewsQuery{});
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked.value().limit, 12u);
  EXPECT_EQ(checked.value().offset, 0u);
  EXPECT_EQ(checked.value().address, "https://corvellan.example/api/tellora/news/catalog");
  auto base = platform::parse_url(news_base_address());
  // Asserted first, because the next line dereferences the parsed address.
  ASSERT_TRUE(base);
  EXPECT_EQ(news_categories_url(*base)->href(),
            "https://corvellan.example/api/tellora/news/categories");
}

TEST(NewsQuery, TheBodyCarriesTheQueryAsReceivedWithTheListsAlwaysWritten) {
  // This value goes to the reader without being dumped and parsed again, so the u suffixes are
  // needed to store the numbers as unsigned, as the channel does.
  auto only_q = read_news_query(Json{{"q", "a/\"b\"\u001f\bç"}, {"limit", 5u}, {"offset", 0u}});
  ASSERT_TRUE(only_q);
  // The quote, U+001F and backspace are escaped, the last in its short form \b, while the slash
  // and "ç" are written as they are.
  EXPECT_EQ(news_json_text(write_news_query(only_q.value())),
            "{\"q\":\"a/\\\"b\\\"\\u001f\\bç\",\"topics\":[],\"terms\":[],\"languages\":[],"
            "\"limit\":5,\"offset\":0}");
  auto full = read_news_query(Json::parse(
      R"({"offset":12,"languages":["tr"],"terms":[],"topics":["a","a"],"limit":12,"q":null})"));
  ASSERT_TRUE(full);
  // The keys come out in a fixed order whatever order they arrived in. A null q is left out, and
  // the repeated topic is kept.
  EXPECT_EQ(news_json_text(write_news_query(full.value())),
            R"({"topics":["a","a"],"terms":[],"languages":["tr"],"limit":12,"offset":12})");
}

TEST(NewsQuery, ALoneSurrogateFromTheChannelIsRefused) {
  // The channel's reader keeps a lone surrogate escape as its three generalized bytes.
  EXPECT_FALSE(read_news_query(Json{{"q", std::string("a\xED\xA0\x80")}}));
  // The same check reaches into lists. ED B0 80 stands for the lone low surrogate U+DC00, whereas
  // the four bytes on the next line are a proper emoji and are accepted.
  EXPECT_FALSE(read_news_query(Json{{"terms", {std::string("\xED\xB0\x80")}}}));
  EXPECT_TRUE(read_news_query(Json{{"terms", {std::string("\xF0\x9F\x98\x80")}}}));
}

}  // namespace
}  // namespace tellora
