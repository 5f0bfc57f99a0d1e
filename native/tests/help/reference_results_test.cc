/*
 * Checks how a wiki search reply becomes the result cards shown to the user. Replies are built by
 * hand with hit() and reply_of(), passed to parse_reference_results, and compared as JSON text or,
 * through titles_of(), as a list of titles. The steps behind a card, cleaning the snippet and
 * building the article address, are then tested alone with tables of input and expected output.
 */
#include "help/reference_results.h"

#include <gtest/gtest.h>

#include <string>

#include "documents/validation.h"

namespace tellora {
namespace {

using Json = nlohmann::json;

// Builds a hit that is usable as it stands, with namespace 0 and a short snippet, so a case
// changes just the field it is about.
Json hit(std::string title, std::string snippet = "s") {
  return {{"ns", 0}, {"title", std::move(title)}, {"snippet", std::move(snippet)}};
}

// A list of one hit is written Json::array({...}): braces around one value copy it in clang.
Json reply_of(Json hits) { return {{"query", {{"search", std::move(hits)}}}}; }

// A failed parse turns into one "(failed) ..." entry, so a comparison with the expected titles
// fails with the message in view and does not read a missing value.
std::vector<std::string> titles_of(const Result<nlohmann::ordered_json>& answer) {
  std::vector<std::string> titles;
  if (!answer) return {"(failed) " + answer.error()};
  for (const auto& result : answer.value()["results"]) titles.push_back(result["title"]);
  return titles;
}

TEST(ReferenceResults, AnswersKindQueryAndCardsInTheReplysOrder) {
  auto answer = parse_reference_results(
      reply_of(Json::array({hit("Kitap", "<span class='searchmatch'>kitap</span>&nbsp;okuma")})),
      LookupKind::Dictionary, "kitap");
  ASSERT_TRUE(answer);
  // The comparison is on text, so the order of the keys is part of what is checked: kind, query,
  // results, and within a card title, excerpt, url.
  EXPECT_EQ(answer.value().dump(),
            R"({"kind":"dictionary","query":"kitap","results":[{"title":"Kitap",)"
            R"("excerpt":"kitap okuma","url":"https://tr.wiktionary.org/wiki/Kitap"}]})");
  // An empty list of hits is a successful answer with no cards, not an error.
  auto empty = parse_reference_results(reply_of(Json::array()), LookupKind::Encyclopedia, "x");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.value().dump(), R"({"kind":"encyclopedia","query":"x","results":[]})");
}

TEST(ReferenceResults, RefusesAnErrorObjectOrAMissingList) {
  struct Case {
    Json reply;
    std::string message;
  };
  const std::string failed = "Kaynak araması şu anda tamamlanamıyor. Daha sonra tekrar deneyin.";
  const std::string shape = "Kaynak yanıtının biçimi desteklenmiyor.";
  // The first case holds both an error object and a well-formed list, which shows that the error
  // decides. An empty error object is enough for the same message, while a missing or wrongly
  // typed list gives the message about the shape.
  const Case cases[] = {
      {{{"error", {{"code", "x"}}}, {"query", {{"search", Json::array()}}}}, failed},
      {{{"error", Json::object()}}, failed},
      {Json::array(), shape},
      {{{"query", Json::object()}}, shape},
      {{{"query", {{"search", Json::object()}}}}, shape},
      {{{"query", "x"}}, shape},
      {"text", shape},
  };
  for (const auto& c : cases) {
    auto answer = parse_reference_results(c.reply, LookupKind::Encyclopedia, "q");
    ASSERT_FALSE(answer) << c.reply;
    EXPECT_EQ(answer.error(), c.message) << c.reply;
  }
  // An error that is no object is ignored.
  auto reply = reply_of(Json::array({hit("A")}));
  reply["error"] = "x";
  EXPECT_EQ(titles_of(parse_reference_results(reply, LookupKind::Encyclopedia, "q")),
            std::vector<std::string>{"A"});
}

TEST(ReferenceResults, SkipsUnusableHitsAmongTheFirstFiveOnly) {
  struct Case {
    std::string about;
    Json hits;
    std::vector<std::string> titles;
  };
  // A hit without "ns" is kept, unlike one whose "ns" is present but is not the whole number 0.
  Json no_ns = hit("NoNs");
  no_ns.erase("ns");
  // The cut to five comes before unusable hits are dropped. In the second case "x" takes one of
  // the five places, so hits 1, 3, 4 and 5 remain and hit 6 does not move up to fill the gap.
  // Duplicates are compared after trimming and with letter case kept, so " Kitap " repeats "Kitap"
  // but "kitap" does not. A snippet may have 8,000 units; at 8,001 its hit is dropped.
  const Case cases[] = {
      {"seven hits",
       {hit("1"), hit("2"), hit("3"), hit("4"), hit("5"), hit("6"), hit("7")},
       {"1", "2", "3", "4", "5"}},
      {"second not an object",
       {hit("1"), "x", hit("3"), hit("4"), hit("5"), hit("6")},
       {"1", "3", "4", "5"}},
      {"trimmed duplicate", {hit("Kitap"), hit(" Kitap ")}, {"Kitap"}},
      {"case differs", {hit("Kitap"), hit("kitap")}, {"Kitap", "kitap"}},
      {"namespaces",
       {{{"ns", 14}, {"title", "a"}, {"snippet", ""}},
        {{"ns", 0.0}, {"title", "b"}, {"snippet", ""}},
        {{"ns", "0"}, {"title", "c"}, {"snippet", ""}},
        {{"ns", nullptr}, {"title", "d"}, {"snippet", ""}},
        no_ns},
       {"NoNs"}},
      {"title or snippet not text",
       {{{"title", 1}, {"snippet", ""}}, {{"title", "a"}}, {{"title", "b"}, {"snippet", nullptr}}},
       {}},
      {"unusable titles", {hit("."), hit(".."), hit(" "), hit("a\tb"), hit("ok")}, {"ok"}},
      {"snippet of 8,001 units", {hit("long", std::string(8001, 'x')), hit("ok")}, {"ok"}},
      {"snippet of 8,000 units", Json::array({hit("edge", std::string(8000, 'x'))}), {"edge"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(titles_of(parse_reference_results(reply_of(c.hits), LookupKind::Dictionary, "q")),
              c.titles)
        << c.about;
  }
}

TEST(ReferenceResults, CleansSnippetsIntoPlainText) {
  struct Case {
    std::string snippet;
    std::string excerpt;
  };
  // Tags go before entities are decoded, so "&lt;img ...&gt;" ends as visible text and is not
  // taken for a tag. A closed script or style element is replaced by a space together with its
  // content, whereas other tags vanish without one: "<scripts>x</scripts>y" gives "xy". An
  // unclosed script loses just its tag. Entity names are case-sensitive and need their semicolon,
  // and unknown ones stay as written. Numbers that name no usable character, such as 0, a
  // surrogate or a value above 0x10FFFF, leave nothing behind.
  const Case cases[] = {
      {"<span class='searchmatch'>kitap</span>&nbsp;okuma", "kitap okuma"},
      {"a<script>x</script>b", "a b"},
      {"<STYLE type='t'>p{}</STYLE >c", "c"},
      {"a<script>never closed", "anever closed"},
      {"<scripts>x</scripts>y", "xy"},
      {"&#x131;&#305;&amp;&AMP;&copy;", "ıı&&AMP;&copy;"},
      {"&#0;x", "x"},
      {"&#xD800;", ""},
      {"&#x110000;a", "a"},
      {"&lt;img src=x onerror=alert(1)&gt;", "<img src=x onerror=alert(1)>"},
      {"&Lt;&lt", "&Lt;&lt"},
      {"a&lrm;b&rlm;c", "abc"},
      {"&hellip;&ndash;&mdash;&laquo;&raquo;&Ccedil;&uuml;", "…–—«»Çü"},
      {"a\u202Eb\u2066c\u200Fd", "a b c d"},
      {"a&#x202E;b&#7;c", "a b c"},
      {"a\u0085b\u00A0c", "a b c"},
      {"a\u0080b", "a\u0080b"},
      {"  x \n\t y  ", "x y"},
  };
  // Direction marks differ by spelling: the named "&lrm;" and "&rlm;" disappear, giving "abc",
  // while a raw U+200F or a numeric U+202E becomes a space. Runs of white space shrink to one
  // space and the ends are trimmed.
  for (const auto& c : cases) EXPECT_EQ(clean_snippet(c.snippet), c.excerpt) << c.snippet;
}

TEST(ReferenceResults, CutsExcerptsAtWholeCharacters) {
  EXPECT_EQ(clean_snippet(std::string(1300, 'a')), std::string(1200, 'a'));
  // The limit is 1,200 UTF-16 units and the emoji needs two. After 1,199 letters it would end at
  // 1,201, so it is left out whole and the excerpt stops at 1,199 rather than keeping half a pair.
  std::string pair_at_the_edge = std::string(1199, 'a') + "😀" + "b";
  EXPECT_EQ(clean_snippet(pair_at_the_edge), std::string(1199, 'a'));
  // Here 1,198 letters plus two units fill the limit exactly, so the emoji stays and the "b" is
  // cut.
  EXPECT_EQ(utf16_len(clean_snippet(std::string(1198, 'a') + "😀b")), 1200u);
}

TEST(ReferenceResults, BuildsArticleAddressesThatOpenUnchanged) {
  struct Case {
    LookupKind kind;
    std::string title;
    // Empty when the title cannot be turned into an address.
    std::optional<std::string> url;
  };
  const std::string wiki = "https://tr.wikipedia.org/wiki/";
  // Titles are trimmed first, then a plain space becomes an underscore and other characters are
  // percent-encoded as needed. A no-break space inside a title is not treated as a plain space: it
  // becomes %C2%A0. The titles "." and ".." are refused because a URL parser resolves them as path
  // steps, which would lead to another page; "..." is an ordinary name. The length is measured
  // before trimming: 499 letters and two spaces make 501 and are refused, although 499 would
  // remain.
  const Case cases[] = {
      {LookupKind::Encyclopedia, "Ankara", wiki + "Ankara"},
      {LookupKind::Dictionary, "kitap okuma", "https://tr.wiktionary.org/wiki/kitap_okuma"},
      {LookupKind::Encyclopedia, "Ankara Üniversitesi", wiki + "Ankara_%C3%9Cniversitesi"},
      {LookupKind::Encyclopedia, "AC/DC", wiki + "AC%2FDC"},
      {LookupKind::Encyclopedia, "a^b", wiki + "a%5Eb"},
      {LookupKind::Encyclopedia, "a\"#%<>?\\`{}b", wiki + "a%22%23%25%3C%3E%3F%5C%60%7B%7Db"},
      {LookupKind::Encyclopedia, "[x]|y'", wiki + "[x]|y'"},
      {LookupKind::Encyclopedia, "  Ankara\u00A0 ", wiki + "Ankara"},
      {LookupKind::Encyclopedia, "a\u00A0b", wiki + "a%C2%A0b"},
      {LookupKind::Encyclopedia, "...", wiki + "..."},
      {LookupKind::Encyclopedia, ".", std::nullopt},
      {LookupKind::Encyclopedia, " .. ", std::nullopt},
      {LookupKind::Encyclopedia, " ", std::nullopt},
      {LookupKind::Encyclopedia, "a\tb", std::nullopt},
      {LookupKind::Encyclopedia, "a\nb", std::nullopt},
      {LookupKind::Encyclopedia, "a\x7F", std::nullopt},
      {LookupKind::Encyclopedia, "a\xED\xA0\x80", std::nullopt},
      {LookupKind::Encyclopedia, std::string(500, 'a'), wiki + std::string(500, 'a')},
      {LookupKind::Encyclopedia, std::string(499, 'a') + "  ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reference_article_url(c.kind, c.title), c.url) << c.title;
  }
}

}  // namespace
}  // namespace tellora
