/*
 * Builds update test data from one signed vectors file: manifests, updater settings, and an update
 * that is already held. The vectors are loaded once and shared, and lookups return references into
 * them. A held update is made by picking an installer, pairing its signature with some bytes, and
 * storing the result in the backend's state under its lock.
 */
#include "support/update_fixture.h"

#include <sodium.h>

#include <stdexcept>

#include "support/test_vectors.h"
#include "updates/minisign.h"
#include "updates/release_version.h"

namespace tellora::test {

using nlohmann::json;
using nlohmann::ordered_json;

const json& update_vectors() {
  // A function-local static is read on the first call only and lives until the program ends, so
  // references into it stay valid for callers.
  static const json file = read_vectors("update-signatures.json");
  return file;
}

std::string decoded_base64(const std::string& base64) {
  // Decoded bytes never outnumber the base64 characters, so this buffer is large enough and is cut
  // to the real length afterwards. No characters are set to be ignored, so a line break in the
  // text counts as bad base64.
  std::string bytes(base64.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), base64.data(),
                        base64.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("bad base64");
  }
  bytes.resize(length);
  return bytes;
}

const json& signed_installer(const std::string& about) {
  for (const json& item : update_vectors()["installers"]) {
    // With no description, the first accepted installer in file order is taken; otherwise the
    // description must match exactly.
    if (about.empty() ? item["accepted"].get<bool>() : item["about"] == about) return item;
  }
  throw std::runtime_error("no such installer");
}

json update_manifest(const std::string& version, const std::string& url,
                     const std::string& signature) {
  return {{"version", version},
          {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", base64(signature)}}}}}};
}

ordered_json updater_block(const std::string& endpoint) {
  return {{"updater",
           {{"requireSignedVersion", true},
            {"pubkey", base64(update_vectors()["publicKey"].get<std::string>())},
            {"endpoints", {endpoint}}}}};
}

config::AppConfiguration updater_configuration(ordered_json plugin_settings) {
  auto config = config::build_app_configuration();
  // This version is below the 0.7.0 that the manifests announce by default, so they offer an
  // upgrade.
  config.version = "0.6.9";
  config.plugin_settings = std::move(plugin_settings);
  return config;
}

// No signature is checked here. The bytes are paired with the installer's signature as given, so a
// test can hold an update whose bytes do not match what was signed.
VerifiedUpdate verified_update_of(const std::string& about, std::string bytes) {
  auto signature =
      parse_minisign_signature(signed_installer(about)["signature"].get<std::string>());
  if (!signature) throw std::runtime_error("unreadable signature");
  return {{parse_release_version("0.7.0").value(), platform::parse_url(kInstallerUrl).value(),
           *signature},
          std::make_shared<const std::string>(std::move(bytes))};
}

VerifiedUpdate verified_update(const std::string& about) {
  return verified_update_of(about, decoded_base64(signed_installer(about)["payloadBase64"]));
}

void hold_update(UpdateBackend& updates, VerifiedUpdate update) {
  // Both fields are set through this one lock result, so the update and its status change
  // together.
  auto state = updates.state().lock();
  if (!state) throw std::runtime_error("poisoned update state");
  (*state)->verified = std::move(update);
  (*state)->status = "downloaded";
}

}  // namespace tellora::test
