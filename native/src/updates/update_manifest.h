// The release manifest of the update channel: a JSON object with the release "version" and,
// under "platforms"."linux-x86_64", the program file's "url" and its minisign "signature"
// (the signature file's whole text in standard base64). A manifest without "platforms" may give
// "url" and "signature" at its top level instead. Other members ("notes", "pub_date", other
// platforms) are ignored. Pure functions; safe from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "base/result.h"
#include "platform/url.h"
#include "updates/minisign.h"
#include "updates/release_version.h"

namespace tellora {

inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";
// Every failure of a check or a download.
inline constexpr std::string_view kUpdateFailedMessage =
    "İmzalı Tellora güncellemesi doğrulanamadı.";

// A newer release for this platform, as the manifest announces it.
struct UpdateDescription {
  ReleaseVersion version;
  platform::Url url;
  MinisignSignature signature;
};

// Nothing when the manifest's release is not newer than `running`; the release when it is;
// kUpdateFailedMessage for a manifest that is not an object, a version that
// does not read, or a newer release without this platform's entry, an address that does not
// parse or a signature text that does not read.
Result<std::optional<UpdateDescription>> evaluate_manifest(const nlohmann::json& manifest,
                                                           const ReleaseVersion& running);

// Whether `bytes` are the announced release: a minisign signature by `key` over exactly
// these bytes whose trusted comment names, in its one "version:" field, the announced version
// (leading "v"s aside), and a Linux x86-64 program file.
bool verify_installer(const MinisignPublicKey& key, const UpdateDescription& update,
                      std::string_view bytes);

}  // namespace tellora
