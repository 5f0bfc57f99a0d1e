// minisign public keys and signatures, as minisign 0.11 writes them, verified with libsodium:
// a signature of the bytes themselves ("Ed") or of their BLAKE2b-512 digest ("ED"), and the
// global signature that binds the trusted comment to it. Pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tellora {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 digest of the bytes
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// A minisign file (key or signature) as the updater block and the manifest carry it: its whole
// text in standard base64 with padding; nothing for anything else.
std::optional<std::string> decode_minisign_file(std::string_view base64);

// A key given as its base64 line alone or as the text of a key file (an "untrusted comment:"
// line, then that line); nothing for anything else.
std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view text);
// A key as the updater block carries it: a key file's text in standard base64.
std::optional<MinisignPublicKey> decode_minisign_public_key(std::string_view base64);

// The four lines of a signature file, each ended by a line feed except perhaps the last;
// nothing for anything else.
std::optional<MinisignSignature> parse_minisign_signature(std::string_view text);

// Whether `signature` was made over `bytes` with `key` and its trusted comment is the one
// signed with it. The key ids must match.
bool verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                     std::string_view bytes);

// The value of the one "version:" field among the trusted comment's fields (separated by
// tabs; a space is part of a field); nothing when there is none or more than one. Read it only from
// a signature that `verify_minisign` accepted, so that an edited comment cannot name another
// version.
std::optional<std::string_view> signed_version_field(std::string_view trusted_comment);

}  // namespace tellora
