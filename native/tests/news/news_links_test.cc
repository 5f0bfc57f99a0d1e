/*
 * Checks the list of links that lets a delivered article be opened later by its id.
 * remember_news_links adds a page's articles under a session generation, and find_news_link
 * answers for an id when asked under that same generation. The tests cover what happens to older
 * and newer generations, repeated ids, a full list and refused addresses. A last test checks
 * publication times against shared vectors.
 */
#include <gtest/gtest.h>

#include "news/news_backend.h"
#include "news/news_checks.h"
#include "support/test_vectors.h"

namespace tellora {
namespace {

// Without an address the article gets one that ends in its id, so an expected result can be read
// straight from the id.
Article article(std::string id, std::string url = "") {
  Article made;
  made.id = id;
  made.source_url = url.empty() ? "https://haber.example.com/" + id : url;
  return made;
}

// The upper end is excluded: articles(256, 257) makes the single article a256.
std::vector<Article> articles(std::size_t from, std::size_t to) {
  std::vector<Article> made;
  for (std::size_t i = from; i < to; ++i) made.push_back(article("a" + std::to_string(i)));
  return made;
}

std::string found(const OpenNewsLinks& links, std::uint64_t generation, std::string_view id) {
  auto url = find_news_link(links, generation, id);
  return url ? url->href() : "(none)";
}

TEST(NewsLinks, ANewListFindsNothing) {
  auto news = create_news_backend({.routing = {}, .browser = nullptr, .client = nullptr});
  auto links = news->links().lock();
  ASSERT_TRUE(links);
  EXPECT_EQ((*links)->generation, 0u);
  EXPECT_TRUE((*links)->entries.empty());
  // A new list already stands at generation 0, and a lookup under 0 still finds nothing because it
  // has no entries.
  EXPECT_EQ(found(**links, 0, "a"), "(none)");
}

TEST(NewsLinks, GenerationsKeepOlderPagesOutAndStartNewerOnesAfresh) {
  OpenNewsLinks links;
  remember_news_links(links, 5, {article("a")});
  // Generation 3 is older than the stored 5, so this page is dropped and "b" is found under
  // neither number.
  remember_news_links(links, 3, {article("b")});
  EXPECT_EQ(found(links, 5, "a"), "https://haber.example.com/a");
  EXPECT_EQ(found(links, 5, "b"), "(none)");
  EXPECT_EQ(found(links, 3, "b"), "(none)");
  // A newer generation empties the list before adding its own page, so "a" is gone afterwards.
  remember_news_links(links, 6, {article("c")});
  EXPECT_EQ(links.generation, 6u);
  EXPECT_EQ(found(links, 6, "a"), "(none)");
  EXPECT_EQ(found(links, 6, "c"), "https://haber.example.com/c");
  // The generations must be equal: an older one does not find an entry of a newer list.
  EXPECT_EQ(found(links, 5, "c"), "(none)");
}

TEST(NewsLinks, ARepeatedIdKeepsOneEntryTheLatestAtTheBack) {
  OpenNewsLinks links;
  remember_news_links(links, 1, {article("a"), article("b")});
  // The entry for "a" is replaced and moves behind "b". Its place matters because a full list
  // drops entries from the front.
  remember_news_links(links, 1, {article("a", "https://haber.example.com/yeni")});
  ASSERT_EQ(links.entries.size(), 2u);
  EXPECT_EQ(links.entries.back().id, "a");
  EXPECT_EQ(found(links, 1, "a"), "https://haber.example.com/yeni");
  EXPECT_EQ(found(links, 1, "A"), "(none)");  // letter case tells ids apart
}

TEST(NewsLinks, The256LatestStayOpenable) {
  OpenNewsLinks links;
  remember_news_links(links, 1, articles(0, 256));
  EXPECT_EQ(links.entries.size(), 256u);
  EXPECT_EQ(found(links, 1, "a0"), "https://haber.example.com/a0");
  // The 257th id pushes out a0, the oldest, and leaves a1 in place.
  remember_news_links(links, 1, articles(256, 257));
  EXPECT_EQ(links.entries.size(), 256u);
  EXPECT_EQ(found(links, 1, "a0"), "(none)");
  EXPECT_EQ(found(links, 1, "a1"), "https://haber.example.com/a1");
  EXPECT_EQ(found(links, 1, "a256"), "https://haber.example.com/a256");
}

TEST(NewsLinks, ARefusedAddressIsSkippedAndTheRestRemembered) {
  OpenNewsLinks links;
  // The plain http address is refused, but this does not stop the article after it from being
  // remembered.
  remember_news_links(links, 1, {article("a", "http://haber.example.com/a"), article("b")});
  EXPECT_EQ(found(links, 1, "a"), "(none)");
  EXPECT_EQ(found(links, 1, "b"), "https://haber.example.com/b");
}

TEST(NewsLinks, TheKeptAddressIsTheParsedSerialization) {
  OpenNewsLinks links;
  // Parsing puts the host in lower case, drops 443 as the default port of https and writes "ğ" as
  // its UTF-8 bytes C4 9F in percent form.
  remember_news_links(links, 1, {article("a", "https://HABER.example.com:443/ğ")});
  EXPECT_EQ(found(links, 1, "a"), "https://haber.example.com/%C4%9F");
}

// One rule for a publication time on both sides: the page column of the shared dates.
TEST(NewsSourceTime, FollowsThePageColumnOfTheSharedDates) {
  for (const auto& c : test::read_vectors("rfc3339.json")) {
    const std::string input = c["input"];
    EXPECT_EQ(is_news_source_time(input), c["page"].get<bool>()) << c["about"] << ": " << input;
  }
}

}  // namespace
}  // namespace tellora
