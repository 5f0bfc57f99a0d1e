/*
 * Turns a parsed manifest into an `UpdateDescription`, and later judges the downloaded bytes
 * against it. The announced version is a mere claim when `evaluate_manifest` stores it;
 * `verify_installer` ties it to the signed trusted comment once the bytes are there.
 */
#include "updates/update_manifest.h"

#include <string>

#include "updates/program_image.h"

namespace tellora {
namespace {

using nlohmann::json;

// The pointer leads into `object`, so it holds only while that value lives unchanged. A missing
// member and one that is not a string both give null.
const std::string* string_member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>()
                                                     : nullptr;
}

// The object that holds this platform's "url" and "signature".
const json* platform_entry(const json& manifest) {
  const auto platforms = manifest.find("platforms");
  if (platforms == manifest.end()) return &manifest;
  // Once "platforms" exists there is no way back to the top level: a wrong type or a missing entry
  // gives null, even if "url" and "signature" stand beside it.
  if (!platforms->is_object()) return nullptr;
  const auto entry = platforms->find(std::string(kUpdatePlatform));
  return entry != platforms->end() && entry->is_object() ? &*entry : nullptr;
}

}  // namespace

Result<std::optional<UpdateDescription>> evaluate_manifest(const json& manifest,
                                                           const ReleaseVersion& running) {
  const std::string* version_text = string_member(manifest, "version");
  if (!version_text) return fail(kUpdateFailedMessage);
  auto version = parse_release_version(*version_text);
  if (!version) return fail(kUpdateFailedMessage);
  // Compared before the entry is read, so an equal or older release counts as nothing newer even
  // when its address or signature is malformed.
  if (*version <= running) return std::optional<UpdateDescription>();

  const json* entry = platform_entry(manifest);
  const std::string* url_text = entry ? string_member(*entry, "url") : nullptr;
  const std::string* signature_text = entry ? string_member(*entry, "signature") : nullptr;
  if (!url_text || !signature_text) return fail(kUpdateFailedMessage);
  auto url = platform::parse_url(*url_text);
  const auto signature_file = decode_minisign_file(*signature_text);
  auto signature = signature_file ? parse_minisign_signature(*signature_file) : std::nullopt;
  if (!url || !signature) return fail(kUpdateFailedMessage);
  return std::optional<UpdateDescription>(
      UpdateDescription{std::move(*version), std::move(*url), std::move(*signature)});
}

bool verify_installer(const MinisignPublicKey& key, const UpdateDescription& update,
                      std::string_view bytes) {
  if (!verify_minisign(key, update.signature, bytes)) return false;
  // Read only now: the trusted comment is bound to the signature by the global signature.
  const auto signed_version = signed_version_field(update.signature.trusted_comment);
  const auto version = signed_version ? parse_release_version(*signed_version) : std::nullopt;
  // A genuinely signed 1.0.0 file announced as 2.0.0 fails at the version comparison.
  return version && *version == update.version && is_linux_x86_64_program(bytes);
}

}  // namespace tellora
