// The signed update vectors of tests/vectors/update-signatures.json (our own test key) and
// what the update tests build from them: manifests, the updater block, a held update.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "config/app_configuration.h"
#include "updates/updates.h"

namespace tellora::test {

inline constexpr char kUpdateHost[] = "updates.example";
inline constexpr char kUpdateEndpoint[] = "https://updates.example/manifest.json";
inline constexpr char kInstallerUrl[] = "https://updates.example/tellora-0.7.0";

const nlohmann::json& update_vectors();
std::string decoded_base64(const std::string& base64);

// A signed installer of the vectors: the accepted x86-64 program announced as 0.7.0, or the
// one described as `about`.
const nlohmann::json& signed_installer(const std::string& about = "");

nlohmann::json update_manifest(const std::string& version = "0.7.0",
                               const std::string& url = kInstallerUrl,
                               const std::string& signature = signed_installer()["signature"]);
nlohmann::ordered_json updater_block(const std::string& endpoint = kUpdateEndpoint);
// The built-in configuration at version 0.6.9 with these plug-in settings.
config::AppConfiguration updater_configuration(nlohmann::ordered_json plugin_settings);

// The installer `about` as a verified 0.7.0 update, bytes as signed unless given.
VerifiedUpdate verified_update(const std::string& about = "");
VerifiedUpdate verified_update_of(const std::string& about, std::string bytes);
// Makes `updates` hold `update` as a finished download does.
void hold_update(UpdateBackend& updates, VerifiedUpdate update);

}  // namespace tellora::test
