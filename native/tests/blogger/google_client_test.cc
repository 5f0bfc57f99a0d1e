/*
 * Covers the rules that decide whether Google can be used at all, and two small concurrency
 * helpers of the Blogger backend. A client id must pass is_google_client_id before
 * google_client_settings yields settings, and BloggerBackend::configured follows the same rule.
 * The cancel signal and the permit are tested without network or storage, which is why the
 * backends get a folder that does not exist and a null pointer.
 */
#include "blogger/google_client.h"

#include <gtest/gtest.h>

#include <string>

#include "blogger/blogger.h"

namespace tellora {
namespace {

const std::string kSuffix(kGoogleClientIdSuffix);

TEST(GoogleClientTest, ClientIdRule) {
  struct Case {
    std::string about;
    std::string id;
    bool accepted;
  };
  // The suffix takes 27 bytes, so 1 + 27 = 28 is the shortest id accepted and 160 + 27 = 187 the
  // longest. Before the suffix only ASCII letters, digits and hyphens pass.
  const Case cases[] = {
      {"28 bytes: one byte and the suffix", "a" + kSuffix, true},
      {"187 bytes: 160 bytes and the suffix", std::string(160, 'x') + kSuffix, true},
      {"188 bytes", std::string(161, 'x') + kSuffix, false},
      {"letters, digits and hyphen", "123-abc-XYZ" + kSuffix, true},
      {"underscore before the suffix", "a_b" + kSuffix, false},
      {"full stop before the suffix", "a.b" + kSuffix, false},
      {"the bare suffix", kSuffix, false},
      {"another suffix", "abc.apps.example.com", false},
      {"empty", "", false},
      {"non-ASCII before the suffix", "\xC5\x9F" + kSuffix, false},
  };
  for (const auto& one : cases) {
    EXPECT_EQ(is_google_client_id(one.id), one.accepted) << one.about;
    EXPECT_EQ(google_client_settings({one.id, ""}).has_value(), one.accepted) << one.about;
  }
}

TEST(GoogleClientTest, SettingIsTrimmedAndAnEmptySecretIsNone) {
  // The last two bytes are a no-break space in UTF-8, so trimming has to reach beyond ASCII white
  // space.
  auto settings = google_client_settings({" \n\t1-a" + kSuffix + "\r\n\xC2\xA0", ""});
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->client_id, "1-a" + kSuffix);
  EXPECT_FALSE(settings->client_secret);
  // The id is trimmed but the secret is kept byte for byte, spaces included.
  settings = google_client_settings({"1-a" + kSuffix, " s "});
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->client_secret, " s ");
}

TEST(GoogleClientTest, TokenForm) {
  struct Case {
    std::string about;
    std::string text;
    bool accepted;
  };
  // A token is 1 to 4,096 bytes from '!' (0x21) to '~' (0x7E), so space, control bytes and
  // anything above ASCII are refused.
  const Case cases[] = {
      {"one byte", "!", true},
      {"4,096 printable bytes", std::string(4096, '~'), true},
      {"4,097 bytes", std::string(4097, 'a'), false},
      {"empty", "", false},
      {"a space", "a b", false},
      {"a tab", "a\tb", false},
      {"DEL", "a\x7F", false},
      {"non-ASCII", "a\xC3\xA9", false},
      {"slash and plus", "1//a+b=", true},
  };
  for (const auto& one : cases) EXPECT_EQ(is_google_token(one.text), one.accepted) << one.about;
}

TEST(GoogleClientTest, BackendIsConfiguredByTheRuleAlone) {
  auto configured = [](GoogleClientBuild build) {
    return BloggerBackend("/nonexistent", nullptr, {std::move(build), {}}).configured();
  };
  EXPECT_TRUE(configured({"a" + kSuffix, ""}));
  EXPECT_TRUE(configured({"a" + kSuffix, "secret"}));
  // A secret cannot make up for a missing id.
  EXPECT_FALSE(configured({"", "secret"}));
  EXPECT_FALSE(configured({std::string(161, 'x') + kSuffix, ""}));
  EXPECT_FALSE(BloggerBackend("/nonexistent", nullptr).configured());
}

TEST(BloggerCancelSignalTest, ASubscriptionSeesOnlyLaterAdvances) {
  BloggerCancelSignal signal;
  signal.advance();
  // Taken at count 1, so the first advance is already behind it; the one that brings the count to
  // 2 cancels it. The second subscription starts at 2 and stays uncancelled.
  auto first = signal.subscribe();
  EXPECT_FALSE(first.advanced().cancelled());
  signal.advance();
  EXPECT_TRUE(first.advanced().cancelled());
  auto second = signal.subscribe();
  EXPECT_FALSE(second.advanced().cancelled());
  EXPECT_EQ(signal.count(), 2u);
}

TEST(BloggerPermitTest, OnePermitGivenBackWhenDropped) {
  BloggerBackend backend("/nonexistent", nullptr);
  {
    auto permit = backend.try_take_permit();
    ASSERT_TRUE(permit);
    EXPECT_FALSE(backend.try_take_permit());
    auto moved = std::move(*permit);
    // Destroys the moved-from permit. It must not give anything back, because ownership now lies
    // with `moved`, which releases the permit at the end of this block.
    permit.reset();
    EXPECT_FALSE(backend.try_take_permit());
  }
  EXPECT_TRUE(backend.try_take_permit());
}

}  // namespace
}  // namespace tellora
