/*
 * Builds JSON manifests and passes them to evaluate_manifest with 0.6.9 as the running version,
 * then gives the resulting update, a public key and installer bytes to verify_installer.
 * Evaluation has three outcomes that the tests keep apart: an error, a success holding nothing,
 * and a success holding an update. Signatures, payloads and keys come from one shared vector file,
 * while manifest_with supplies a usable 0.7.0 manifest that each case alters. The expectations
 * assume a build whose platform key is linux-x86_64.
 */
#include "updates/update_manifest.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "support/test_vectors.h"

namespace tellora {
namespace {

using nlohmann::json;

// The file is read on the first call and kept until the program ends, so references into it, such
// as good below, stay valid.
const json& vectors() {
  static const json file = test::read_vectors("update-signatures.json");
  return file;
}

// The vector holds the signature file's text, but a manifest carries that text in base64, so it is
// encoded here.
std::string signature_text() {
  return test::base64(vectors()["installers"][0]["signature"].get<std::string>());
}

ReleaseVersion running() { return parse_release_version("0.6.9").value(); }

// The change is applied as a JSON merge patch: nested objects merge key by key, null deletes a
// key, and other values replace what was there. For example, {"version": null} removes the version
// and leaves the platforms alone. The windows entry has a number as its url, so the successful
// cases also show that another platform's bad entry does no harm.
json manifest_with(const json& change) {
  json manifest = {
      {"version", "0.7.0"},
      {"notes", "Yenilikler"},
      {"pub_date", "2026-12-01T10:00:00Z"},
      {"platforms",
       {{"linux-x86_64",
         {{"url", "https://updates.example/tellora-0.7.0"}, {"signature", signature_text()}}},
        {"windows-x86_64", {{"url", 7}}}}}};
  manifest.merge_patch(change);
  return manifest;
}

TEST(UpdateManifest, FindsANewerReleaseForThisPlatform) {
  // The outer value tells whether evaluation succeeded and the inner one whether there is an
  // update, so both are checked before use.
  const auto found = evaluate_manifest(manifest_with(json::object()), running());
  ASSERT_TRUE(found && found.value());
  EXPECT_EQ(found.value()->version.text(), "0.7.0");
  EXPECT_EQ(found.value()->url.href(), "https://updates.example/tellora-0.7.0");

  // Without a platforms member, url and signature are taken from the top level. The leading v in
  // the version is accepted too.
  json top_level = {
      {"version", "v0.7.0"}, {"url", "https://updates.example/t"}, {"signature", signature_text()}};
  const auto flat = evaluate_manifest(top_level, running());
  ASSERT_TRUE(flat && flat.value());
  EXPECT_EQ(flat.value()->url.href(), "https://updates.example/t");
}

TEST(UpdateManifest, AnswersNothingForAReleaseThatIsNotNewer) {
  // The release candidate counts as older because a pre-release sorts before its final version.
  for (const char* version : {"0.6.9", "v0.6.9", "0.6.8", "0.6.9-rc.1", "0.0.1"}) {
    const auto found = evaluate_manifest(manifest_with({{"version", version}}), running());
    ASSERT_TRUE(found) << version;
    EXPECT_FALSE(found.value()) << version;
  }
  // Nothing to fetch, so a release that is not newer needs no entry for this platform.
  const auto found = evaluate_manifest(json{{"version", "0.6.9"}}, running());
  ASSERT_TRUE(found);
  EXPECT_FALSE(found.value());
}

TEST(UpdateManifest, FailsOnWhatItCannotUse) {
  const std::string url = "https://updates.example/t";
  // Each case spoils one thing. The long version is 6 bytes of "0.7.0-" plus the limit minus 5,
  // which is one byte over the limit. Where platforms is present but lacks this platform, valid
  // top-level values must not be used in its place.
  const struct {
    const char* about;
    json manifest;
  } cases[] = {
      {"no object", json::array()},
      {"no version", manifest_with({{"version", nullptr}})},
      {"a number version", manifest_with({{"version", 7}})},
      {"build metadata", manifest_with({{"version", "0.7.0+1"}})},
      {"a 65-byte version",
       manifest_with({{"version", "0.7.0-" + std::string(kMaxReleaseVersionBytes - 5, 'a')}})},
      {"no entry for this platform", manifest_with({{"platforms", {{"linux-x86_64", nullptr}}}})},
      {"only an installer kind of the platform",
       {{"version", "0.7.0"},
        {"platforms",
         {{"linux-x86_64-appimage", {{"url", url}, {"signature", signature_text()}}}}}}},
      {"platforms that are no object", manifest_with({{"platforms", "linux-x86_64"}})},
      {"top-level values beside platforms",
       manifest_with({{"url", url},
                      {"signature", signature_text()},
                      {"platforms", {{"linux-x86_64", nullptr}}}})},
      {"no url", manifest_with({{"platforms", {{"linux-x86_64", {{"url", nullptr}}}}}})},
      {"a relative url", manifest_with({{"platforms", {{"linux-x86_64", {{"url", "/t"}}}}}})},
      {"a file url",
       manifest_with({{"platforms", {{"linux-x86_64", {{"url", "file:///usr/bin/x"}}}}}})},
      {"no signature",
       manifest_with({{"platforms", {{"linux-x86_64", {{"signature", nullptr}}}}}})},
      {"an unreadable signature",
       manifest_with({{"platforms", {{"linux-x86_64", {{"signature", "RWQ="}}}}}})},
      {"a signature file's text, not its base64",
       manifest_with(
           {{"platforms",
             {{"linux-x86_64", {{"signature", vectors()["installers"][0]["signature"]}}}}}})},
  };
  for (const auto& item : cases) {
    const auto found = evaluate_manifest(item.manifest, running());
    ASSERT_FALSE(found) << item.about;
    EXPECT_EQ(found.error(), kUpdateFailedMessage) << item.about;
  }
}

// Base64 text is longer than the bytes it encodes, so its size is enough for the buffer, which is
// then cut to the length reported. With no ignored characters and no end pointer, decoding fails
// on any stray character.
std::string decoded(const std::string& base64) {
  std::string bytes(base64.size(), '\0');
  std::size_t length = 0;
  EXPECT_EQ(
      sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), base64.data(),
                        base64.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
      0);
  bytes.resize(length);
  return bytes;
}

TEST(VerifyInstaller, TakesOnlyTheAnnouncedSignedProgram) {
  const auto key = parse_minisign_public_key(vectors()["publicKey"].get<std::string>()).value();
  // Every record must pass evaluation, even one marked as not accepted, because value() is called
  // on both layers. A refusal therefore has to come from verify_installer.
  for (const auto& item : vectors()["installers"]) {
    SCOPED_TRACE(item["about"].get<std::string>());
    json manifest =
        manifest_with({{"platforms",
                        {{"linux-x86_64",
                          {{"signature", test::base64(item["signature"].get<std::string>())}}}}}});
    const auto update = evaluate_manifest(manifest, running()).value().value();
    const std::string bytes = decoded(item["payloadBase64"]);
    EXPECT_EQ(verify_installer(key, update, bytes), item["accepted"].get<bool>());
  }

  const auto& good = vectors()["installers"][0];
  const auto update =
      evaluate_manifest(
          manifest_with(
              {{"platforms",
                {{"linux-x86_64",
                  {{"signature", test::base64(good["signature"].get<std::string>())}}}}}}),
          running())
          .value()
          .value();
  // The checks below start from the first record and change one input each: the bytes, the key or
  // the announced version. Flipping the lowest bit of the last byte keeps the payload's length, so
  // a size comparison could not catch it.
  std::string changed = decoded(good["payloadBase64"]);
  changed.back() ^= 1;
  EXPECT_FALSE(verify_installer(key, update, changed)) << "one byte changed";
  const auto other =
      parse_minisign_public_key(vectors()["otherPublicKey"].get<std::string>()).value();
  EXPECT_FALSE(verify_installer(other, update, decoded(good["payloadBase64"]))) << "another key";
  // The copy keeps the url and signature, so only the version differs from what was signed.
  auto announced_later = update;
  announced_later.version = parse_release_version("0.7.1").value();
  EXPECT_FALSE(verify_installer(key, announced_later, decoded(good["payloadBase64"])))
      << "signed for 0.7.0, announced as 0.7.1";
}

}  // namespace
}  // namespace tellora
