/*
 * Checks how a blog post is read from JSON, held to its limits, merged with the labels already on
 * Blogger and written as a request body, and how its receipt is written. The functions are called
 * directly on literal values, with no network, file or shared fixture. Each limit case starts from
 * a fresh valid_post() and changes one field, so a failure points to that field.
 */
#include "blogger/blogger_post.h"

#include <gtest/gtest.h>

namespace tellora {
namespace {

using nlohmann::json;

Post valid_post() { return {"123", "doc-1", "Başlık", "<p>merhaba</p>", {"Tellora"}}; }

TEST(ReadPostTest, TakesTheObjectOrTheArrayOfTheFiveFields) {
  auto from_object = read_post(json{{"blogId", "1"},
                                    {"documentId", "d"},
                                    {"title", "t"},
                                    {"content", "c"},
                                    {"labels", {"a", "b"}}});
  ASSERT_TRUE(from_object);
  EXPECT_EQ(from_object->labels, (std::vector<std::string>{"a", "b"}));
  // The array form has no names, so position alone decides: blogId, documentId, title, content,
  // labels.
  auto from_array = read_post(json::array({"1", "d", "t", "c", json::array()}));
  ASSERT_TRUE(from_array);
  EXPECT_EQ(from_array->content, "c");
}

TEST(ReadPostTest, RefusesOtherShapes) {
  json base = {{"blogId", "1"},
               {"documentId", "d"},
               {"title", "t"},
               {"content", "c"},
               {"labels", json::array()}};
  // Each of the four objects differs from `base` in one thing: a sixth member, a missing one, a
  // numeric id, and a number among the labels. A refusal can so be traced to that difference.
  json extra = base;
  extra["status"] = "LIVE";
  json missing = base;
  missing.erase("labels");
  json number = base;
  number["blogId"] = 1;
  json label = base;
  label["labels"] = {"a", 1};
  const json refused[] = {extra,
                          missing,
                          number,
                          label,
                          json::array({"1", "d", "t", "c"}),
                          json::array({"1", "d", "t", "c", json::array(), "x"}),
                          json("post"),
                          json(nullptr)};
  for (const auto& value : refused) EXPECT_FALSE(read_post(value)) << value.dump();
}

TEST(CheckBloggerPostTest, HoldsEveryLimitAtItsBound) {
  struct Case {
    const char* what;
    void (*change)(Post&);
    bool valid;
  };
  // Bounds come in pairs, the last accepted value and the first refused one. Blank text is refused
  // in a title or a label but accepted as content, and twenty equal labels pass, so repeats are no
  // error here.
  const Case cases[] = {
      {"id -1", [](Post& p) { p.blog_id = "-1"; }, true},
      {"id of 24 digits", [](Post& p) { p.blog_id = std::string(24, '9'); }, true},
      {"id of 25 digits", [](Post& p) { p.blog_id = std::string(25, '9'); }, false},
      {"id -", [](Post& p) { p.blog_id = "-"; }, false},
      {"id empty", [](Post& p) { p.blog_id = ""; }, false},
      {"document 120 units", [](Post& p) { p.document_id = std::string(120, 'd'); }, true},
      {"document 121 units", [](Post& p) { p.document_id = std::string(121, 'd'); }, false},
      {"title 200 units", [](Post& p) { p.title = std::string(100, 'a') + std::string(100, 'b'); },
       true},
      {"title of 200 two-byte letters",
       [](Post& p) {
         // Without the clear the six letters of the valid title would stay in front and make 206
         // units. The 200 letters take 400 bytes in UTF-8 and still pass, so the title limit does
         // not count bytes.
         p.title.clear();
         for (int i = 0; i < 200; ++i) p.title += "ş";
       },
       true},
      {"title 201 units", [](Post& p) { p.title = std::string(201, 't'); }, false},
      {"title blank", [](Post& p) { p.title = " \t "; }, false},
      {"content 900,000 bytes", [](Post& p) { p.content = std::string(900'000, 'c'); }, true},
      {"content 900,001 bytes", [](Post& p) { p.content = std::string(900'001, 'c'); }, false},
      {"content empty", [](Post& p) { p.content.clear(); }, false},
      {"content with NUL", [](Post& p) { p.content = std::string("a\0b", 3); }, false},
      {"content of white space", [](Post& p) { p.content = " \n"; }, true},
      {"20 labels", [](Post& p) { p.labels = std::vector<std::string>(20, "x"); }, true},
      {"21 labels", [](Post& p) { p.labels = std::vector<std::string>(21, "x"); }, false},
      {"label 100 units", [](Post& p) { p.labels = {std::string(100, 'l')}; }, true},
      {"label 101 units", [](Post& p) { p.labels = {std::string(101, 'l')}; }, false},
      {"label blank", [](Post& p) { p.labels = {" "}; }, false},
      {"label with control", [](Post& p) { p.labels = {"a\x07"}; }, false},
      {"20 labels of 100 units",
       [](Post& p) { p.labels = std::vector<std::string>(20, std::string(100, 'l')); }, true},
  };
  for (const auto& c : cases) {
    Post post = valid_post();
    c.change(post);
    auto checked = check_blogger_post(post);
    EXPECT_EQ(checked.ok(), c.valid) << c.what;
    // Whatever the broken limit, the answer is the same text; it does not tell which field failed.
    if (!checked) {
      EXPECT_EQ(checked.error(), kInvalidPostMessage);
    }
  }
}

TEST(LabelMergeTest, KeepsRemoteLabelsFirstAndDropsAsciiCaseRepeats) {
  // "b" repeats the remote "B" and is dropped; "C" is new and goes in; "c" then repeats the "C"
  // just added.
  EXPECT_EQ(merge_labels({"A", "B"}, {"b", "C", "c"}), (std::vector<std::string>{"A", "B", "C"}));
  // Only ASCII letters fold: "İ" and "i" differ.
  EXPECT_EQ(merge_labels({"İ"}, {"i", "Ş", "ş"}), (std::vector<std::string>{"İ", "i", "Ş", "ş"}));
  // The number, the blank label and the one of 201 characters are left out, but the second "A"
  // stays: collecting does not remove repeats.
  EXPECT_EQ(collect_remote_labels(json::array({"A", 5, " ", std::string(201, 'x'), "B", "A"})),
            (std::vector<std::string>{"A", "B", "A"}));
}

TEST(PostBodyTest, WritesContentLabelsAndTitleInNameOrder) {
  Post post = valid_post();
  post.labels = {"b", "C", "c"};
  EXPECT_EQ(post_body(post, json::array({"A", "B"})),
            R"({"content":"<p>merhaba</p>","labels":["A","B","C"],"title":"Başlık"})");
  post.labels.clear();
  // With null for the remote labels and none of its own, the post still sends an empty array
  // rather than leaving the member out.
  EXPECT_EQ(post_body(post, nullptr),
            R"({"content":"<p>merhaba</p>","labels":[],"title":"Başlık"})");
}

TEST(PostReceiptTest, AlwaysCarriesTheUrlMember) {
  EXPECT_EQ(write_post_receipt({"5", "DRAFT", std::nullopt}).dump(),
            R"({"postId":"5","status":"DRAFT","url":null})");
  EXPECT_EQ(write_post_receipt({"5", "LIVE", "https://b.example/p.html"}).dump(),
            R"({"postId":"5","status":"LIVE","url":"https://b.example/p.html"})");
}

}  // namespace
}  // namespace tellora
