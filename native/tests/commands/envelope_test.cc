/*
 * Pins the points at which an error message gives way to the generic one, a payload is refused by
 * size and an identifier is refused, with pairs of inputs close to each limit.
 */
#include "commands/envelope.h"

#include <gtest/gtest.h>

#include <string>

namespace tellora {
namespace {

TEST(Envelope, MessagesAndValues) {
  auto message = [](std::string text) {
    return wrap_command_result(fail(text))["error"]["message"].get<std::string>();
  };
  std::string generic(kAiUnavailableMessage);
  EXPECT_EQ(message(std::string(600, 'a')), std::string(600, 'a'));
  EXPECT_EQ(message(std::string(601, 'a')), generic);
  std::string astral;
  // Each emoji takes two UTF-16 units but four UTF-8 bytes, so 300 make 600 units in 1,200 bytes:
  // the message limit counts units, not bytes.
  for (int i = 0; i < 300; ++i) astral += "😀";
  EXPECT_EQ(message(astral), astral);
  EXPECT_EQ(message(astral + "a"), generic);
  EXPECT_EQ(message("a\nb"), generic);
  EXPECT_EQ(message("a\tb"), generic);
  EXPECT_EQ(message("a\u0085b"), generic);
  EXPECT_EQ(message(""), generic);
  EXPECT_EQ(wrap_command_result(nlohmann::json("\xED\xA0\x80")).dump(),
            R"({"error":{"message":")" + generic + R"("},"ok":false})");
  EXPECT_EQ(check_payload_size(nlohmann::json("\xED\xA0\x80"), 100).error(), generic);
  // Key, quotes, colon and braces take 18 bytes, so 1,982 letters serialize to exactly 2,000.
  nlohmann::json profile = {{"displayName", std::string(1'982, 'a')}};
  EXPECT_TRUE(check_payload_size(profile, 2'000));
  profile["displayName"] = std::string(1'983, 'a');
  EXPECT_EQ(check_payload_size(profile, 2'000).error(), kPayloadTooLargeMessage);
  EXPECT_TRUE(is_identifier(std::string(80, 'a'), 80, false));
  EXPECT_FALSE(is_identifier("a_b", 80, false));
  EXPECT_FALSE(is_identifier("ğ", 80, false));
  EXPECT_TRUE(is_identifier("a_b", 100, true));
}

}  // namespace
}  // namespace tellora
