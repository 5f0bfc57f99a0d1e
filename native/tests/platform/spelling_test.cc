/*
 * Checks which spelling languages follow from a null-terminated list of locale names: Turkish
 * first, then at most one more in these cases.
 */
#include "platform/spelling.h"

#include <gtest/gtest.h>

namespace tellora::platform {
namespace {

TEST(Spelling, TurkishFirstThenTheLanguageOfTheUsersLocale) {
  struct Case {
    std::vector<const char*> locale_names;
    std::vector<std::string> expected;
  };
  // Encoding and modifier are cut off, so de_DE@euro gives de_DE. Another Turkish locale such as
  // tr_CY adds nothing, and names without a language leave Turkish alone.
  const Case cases[] = {
      {{"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C", nullptr}, {"tr_TR", "en_US"}},
      {{"de_DE@euro", "de", "C", nullptr}, {"tr_TR", "de_DE"}},
      {{"tr_TR.UTF-8", "tr_TR", "tr", "C", nullptr}, {"tr_TR"}},
      {{"tr_CY.UTF-8", "C", nullptr}, {"tr_TR"}},
      {{"C.UTF-8", "C", nullptr}, {"tr_TR"}},
      {{"POSIX", "_X", nullptr}, {"tr_TR"}},
      {{nullptr}, {"tr_TR"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spelling_languages(c.locale_names.data()), c.expected) << c.locale_names[0];
  }
  EXPECT_EQ(spelling_languages(nullptr), std::vector<std::string>{"tr_TR"});
}

}  // namespace
}  // namespace tellora::platform
