#include "commands/text_measures.h"

#include <gtest/gtest.h>

#include <string>

namespace tellora {
namespace {

TEST(TextMeasures, Utf16LenCountsByLeadBytes) {
  EXPECT_EQ(utf16_len(""), 0u);
  EXPECT_EQ(utf16_len("a\xC5\x9F\xE2\x82\xAC\xF0\x9F\x98\x80"), 5u);  // a ş € 😀
  EXPECT_EQ(utf16_len("\xED\xA0\xBD"), 1u);                           // lone surrogate
  EXPECT_EQ(utf16_len("\xED\xA0\xBD\xED\xB8\x80"), 2u);               // two lone surrogates
  EXPECT_EQ(utf16_len(std::string("a\0b", 3)), 3u);
}

}  // namespace
}  // namespace tellora
