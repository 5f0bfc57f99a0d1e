/*
 * Runs every reply of a shared vector file through the native news parser and validators and
 * compares the verdict with the recorded one. The test loops over the cases, and judge turns each
 * into an optional text: no value means the reply was refused, a value is the JSON the page would
 * get. The exact text is compared only where a case records it.
 */
#include <gtest/gtest.h>

#include "news/news_checks.h"
#include "news/news_records.h"
#include "support/test_vectors.h"

namespace tellora {
namespace {

using Json = nlohmann::json;

// The native verdict on one reply case, and the text the page then receives.
std::optional<std::string> judge(const Json& c, std::string_view token) {
  const std::string reply = c["reply"].get<std::string>();
  if (c["record"] == "categories") {
    auto record = parse_news_response<Categories>(reply, token);
    if (!record) {
      EXPECT_EQ(record.error(), kNewsInvalidAnswerMessage);
      return std::nullopt;
    }
    if (!validate_news_categories(record.value())) return std::nullopt;
    return news_json_text(write_categories(record.value()));
  }
  auto record = parse_news_response<NewsPage>(reply, token);
  if (!record) return std::nullopt;
  auto checked = validate_news_page(record.value(), c["limit"].get<std::uint64_t>(),
                                    c["offset"].get<std::uint64_t>());
  if (!checked) {
    EXPECT_EQ(checked.error(), kNewsInvalidAnswerMessage);
    return std::nullopt;
  }
  return news_json_text(write_news_page(record.value()));
}

TEST(NewsReplies, SharedCasesAreJudgedAndWrittenAsTheVectorsSay) {
  auto vectors = test::read_vectors("news-replies.json");
  const std::string token = vectors["token"];
  // Guards against an empty or shortened vector file, with which the loop would pass while
  // checking little or nothing.
  ASSERT_GT(vectors["cases"].size(), 100u);
  for (const auto& c : vectors["cases"]) {
    SCOPED_TRACE(c["about"].get<std::string>());
    auto answer = judge(c, token);
    EXPECT_EQ(answer.has_value(), c["accepted"].get<bool>());
    if (answer && c.contains("answer")) {
      EXPECT_EQ(*answer, c["answer"].get<std::string>());
    }
  }
}

}  // namespace
}  // namespace tellora
