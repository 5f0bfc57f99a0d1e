/*
 * Checks minisign key and signature parsing, verification, and the reading of the version from a
 * signature's trusted comment. Most cases come from the shared vectors file, which the fixture
 * reads again for each test along with the public key. Verification needs both a parsed key and a
 * parsed signature, so the tests assert that parsing worked before they go on. The version field
 * rules are tested apart from this, on literal comments.
 */
#include "updates/minisign.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_vectors.h"

namespace tellora {
namespace {

class MinisignVectors : public ::testing::Test {
 protected:
  // Declared before `key`, because members are initialised in declaration order and the key is
  // parsed from it.
  nlohmann::json vectors = test::read_vectors("update-signatures.json");
  MinisignPublicKey key =
      parse_minisign_public_key(vectors["publicKey"].get<std::string>()).value();
};

TEST_F(MinisignVectors, VerifiesExactlyTheSignaturesMadeWithTheKey) {
  for (const auto& item : vectors["cases"]) {
    SCOPED_TRACE(item["about"].get<std::string>());
    const auto signature = parse_minisign_signature(item["signature"].get<std::string>());
    // Even the signatures that must fail verification have to parse; texts that cannot be read are
    // listed apart under "unreadable".
    ASSERT_TRUE(signature);
    const bool verifies = verify_minisign(key, *signature, item["payload"].get<std::string>());
    EXPECT_EQ(verifies, item["verifies"].get<bool>());
    // The version is compared only for signatures that verify. A null in the vectors means the
    // trusted comment yields no version.
    if (verifies) {
      const auto version = signed_version_field(signature->trusted_comment);
      if (item["version"].is_null()) {
        EXPECT_FALSE(version);
      } else {
        EXPECT_EQ(version, item["version"].get<std::string>());
      }
    }
  }
}

TEST_F(MinisignVectors, ReadsTheKeyFromItsLineOrItsFile) {
  const auto line = parse_minisign_public_key(vectors["publicKeyLine"].get<std::string>());
  ASSERT_TRUE(line);
  EXPECT_EQ(line->key, key.key);
  EXPECT_EQ(line->key_id, key.key_id);

  const std::string file = vectors["publicKey"];
  // In turn: no text, an extra line, a first character lost, the file written twice, and a comment
  // line with no key after it.
  for (const std::string& bad : {std::string(), file + "more\n", file.substr(1), file + file,
                                 std::string("untrusted comment: x\n")}) {
    EXPECT_FALSE(parse_minisign_public_key(bad)) << bad;
  }
}

TEST_F(MinisignVectors, RefusesSignatureTextsItCannotRead) {
  for (const auto& item : vectors["unreadable"]) {
    EXPECT_FALSE(parse_minisign_signature(item["signature"].get<std::string>())) << item["about"];
  }
}

TEST_F(MinisignVectors, RefusesASignatureOfAnotherKeyEvenWithItsKeyIdForged) {
  const auto other = parse_minisign_public_key(vectors["otherPublicKey"].get<std::string>());
  ASSERT_TRUE(other);
  // Kept as a changeable copy, since its key id is overwritten below.
  auto signature = parse_minisign_signature(vectors["cases"][0]["signature"].get<std::string>());
  ASSERT_TRUE(signature);
  const std::string payload = vectors["cases"][0]["payload"];
  EXPECT_FALSE(verify_minisign(*other, *signature, payload));  // key ids differ
  // With the ids now equal, an id comparison can no longer explain the refusal, so the signature
  // itself has to fail under the other key.
  signature->key_id = other->key_id;
  EXPECT_FALSE(verify_minisign(*other, *signature, payload));
}

TEST(SignedVersionField, TakesTheOneVersionFieldAmongTabSeparatedFields) {
  // An empty version and no version are different answers: "version:" gives an empty string, while
  // a comment without the field gives nullopt. Empty fields between tabs are skipped, and two
  // version fields give nullopt even when they agree.
  const struct {
    std::string_view comment;
    std::optional<std::string_view> version;
  } cases[] = {
      {"version:0.7.0", "0.7.0"},
      {"timestamp:1\tfile:x\tversion:0.7.0", "0.7.0"},
      {"\t\tversion:v0.7.0\t", "v0.7.0"},
      {"version:", ""},
      {"", std::nullopt},
      {"timestamp:1", std::nullopt},
      // Spaces separate nothing: minisign's own comment for a file of that name has no field.
      {"timestamp:1\tfile:tellora version:9.9.9", std::nullopt},
      {" version:0.7.0", std::nullopt},
      {"version:0.7.0 version:0.6.0", "0.7.0 version:0.6.0"},
      {"version: 0.7.0", " 0.7.0"},
      {"myversion:0.7.0", std::nullopt},
      {"version:0.7.0\tversion:0.7.0", std::nullopt},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(signed_version_field(item.comment), item.version) << item.comment;
  }
}

}  // namespace
}  // namespace tellora
