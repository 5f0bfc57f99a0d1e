/*
 * Checks how a help question and a reference query are trimmed and then accepted or refused. Two
 * tests walk the case lists in help-text.json, turn each case into raw text, hand it to the
 * checker and compare the outcome with the case's expectation, with JSON null standing for a
 * refusal. The last test calls the trimming and control-character helpers directly with
 * hand-written bytes.
 */
#include "help/help_text.h"

#include <gtest/gtest.h>

#include "commands/bounded_json.h"
#include "support/test_vectors.h"

namespace tellora {
namespace {

// The case's text: its "input", or its "json" literal read as the channel reads it.
std::string question_text_of(const nlohmann::json& c) {
  // A failed read is recorded by EXPECT_TRUE and then yields an empty string, so the loop in the
  // calling test can go on to its remaining cases.
  if (c.contains("json")) {
    auto read = parse_bounded_json(c["json"].get<std::string>(), 4096);
    EXPECT_TRUE(read);
    return read ? read.value().get<std::string>() : std::string();
  }
  return test::vector_text(c["input"], c);
}

// A null expectation stays null, matching what the tests build for a refused text, so one
// EXPECT_EQ covers both outcomes.
nlohmann::json expected_of(const nlohmann::json& c, std::string_view key) {
  const auto& value = c[std::string(key)];
  return value.is_null() ? value : nlohmann::json(test::vector_text(value, c));
}

TEST(HelpText, QuestionVectorsAreSentOrRefusedAsThePageExpects) {
  const auto vectors = test::read_vectors("help-text.json");
  for (const auto& c : vectors["question"]) {
    auto checked = check_help_question(question_text_of(c));
    nlohmann::json sent = checked ? nlohmann::json(checked.value()) : nlohmann::json(nullptr);
    EXPECT_EQ(sent, expected_of(c, "sent")) << c["about"];
    if (!checked) {
      EXPECT_EQ(checked.error(), "Yardım sorunuzu yazın. Soru en fazla 500 karakter olabilir.");
    }
  }
}

TEST(HelpText, QueryVectorsAreSearchedOrRefusedAsThePageExpects) {
  const auto vectors = test::read_vectors("help-text.json");
  for (const auto& c : vectors["query"]) {
    auto checked = check_reference_query(question_text_of(c));
    nlohmann::json searched = checked ? nlohmann::json(checked.value()) : nlohmann::json(nullptr);
    EXPECT_EQ(searched, expected_of(c, "searched")) << c["about"];
    if (!checked) {
      EXPECT_EQ(checked.error(),
                "Bir kelime veya kısa kavram seçin. En fazla 120 karakter ve 8 kelime aranabilir.");
    }
  }
}

TEST(HelpText, TrimKeepsNextLineButDropsByteOrderMarks) {
  EXPECT_EQ(trim_help_text("\xEF\xBB\xBF a \xC2\xA0"), "a");
  EXPECT_EQ(trim_help_text("\xC2\x85 a \xC2\x85"), "\xC2\x85 a \xC2\x85");
  // U+0085 is left in place by trimming, yet a text made of it alone is not clean.
  EXPECT_FALSE(is_clean_help_text("\xC2\x85", 500, true));
  // The flag settles the tab: forbidden with false, allowed with true. DEL (0x7F) is forbidden
  // even with true.
  EXPECT_TRUE(has_forbidden_control("a\tb", false));
  EXPECT_FALSE(has_forbidden_control("a\tb", true));
  EXPECT_TRUE(has_forbidden_control("a\x7F", true));
}

}  // namespace
}  // namespace tellora
