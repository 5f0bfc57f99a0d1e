/*
 * Decodes minisign keys and signatures and verifies them with libsodium. Text is split into lines,
 * the base64 lines are decoded to a fixed size, and the bytes are cut into algorithm letters, key
 * id and key or signature. Parsing checks form only; verification then checks the signature over
 * the content and a second one over the first signature plus the trusted comment. The version
 * field is read from that comment, so it means something only after verification has succeeded.
 */
#include "updates/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tellora {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
  // Runs once, on first use; libsodium answers 1 when it was already initialised, so only a
  // negative result is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Standard base64 with padding, decoding to exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::size_t length = 0;
  const char* end = nullptr;
  // Because an end pointer is passed, libsodium does not report trailing characters as an error;
  // comparing it with the end of the text does. The length test refuses input that decodes to too
  // few bytes.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != size || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return bytes;
}

// Splits the text into lines ended by "\n", the last one optionally unended.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final line feed adds no empty line: "a\n" gives one line, while "a\n\nb" gives three. A
  // carriage return stays part of its line.
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The caller must make sure that at + N lies within the bytes; here the exact size demanded from
// decode_base64 does so.
template <std::size_t N>
std::array<std::uint8_t, N> take(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::array<std::uint8_t, N> part;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), N, part.begin());
  return part;
}

bool verify_detached(const std::array<std::uint8_t, 64>& signature, std::string_view message,
                     const std::array<std::uint8_t, 32>& key) {
  return crypto_sign_verify_detached(signature.data(),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.data()) == 0;
}

}  // namespace

std::optional<std::string> decode_minisign_file(std::string_view base64) {
  // Four characters carry three bytes, and the extra three leave room for an incomplete group: 8
  // characters get 9 bytes, of which at most 6 are used.
  std::string text(base64.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (!sodium_ready() ||
      sodium_base642bin(reinterpret_cast<unsigned char*>(text.data()), text.size(), base64.data(),
                        base64.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != base64.data() + base64.size()) {
    return std::nullopt;
  }
  text.resize(length);
  return text;
}

std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() == 2 && starts_with(lines[0], kUntrustedPrefix)) lines.erase(lines.begin());
  if (lines.size() != 1) return std::nullopt;
  // Two algorithm letters, eight bytes of key id and 32 of key, 42 in all, which gives the offsets
  // 2 and 10 below.
  const auto bytes = decode_base64(lines[0], 2 + 8 + 32);
  if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
  return MinisignPublicKey{take<8>(*bytes, 2), take<32>(*bytes, 10)};
}

std::optional<MinisignPublicKey> decode_minisign_public_key(std::string_view base64) {
  const auto file = decode_minisign_file(base64);
  return file ? parse_minisign_public_key(*file) : std::nullopt;
}

std::optional<MinisignSignature> parse_minisign_signature(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() != 4 || !starts_with(lines[0], kUntrustedPrefix) ||
      !starts_with(lines[2], kTrustedPrefix)) {
    return std::nullopt;
  }
  const auto body = decode_base64(lines[1], 2 + 8 + 64);
  const auto global = decode_base64(lines[3], 64);
  // The second letter decides what was signed: 'd' the content itself, 'D' its digest.
  if (!body || !global || (*body)[0] != 'E' || ((*body)[1] != 'd' && (*body)[1] != 'D')) {
    return std::nullopt;
  }
  MinisignSignature signature;
  signature.prehashed = (*body)[1] == 'D';
  signature.key_id = take<8>(*body, 2);
  signature.signature = take<64>(*body, 10);
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  signature.global_signature = take<64>(*global, 0);
  return signature;
}

bool verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                     std::string_view bytes) {
  // A different key id ends the check before any signature is computed.
  if (!sodium_ready() || signature.key_id != key.key_id) return false;
  // Declared outside the branch because signed_bytes may point into it until the first
  // verification is done.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest;
  std::string_view signed_bytes = bytes;
  if (signature.prehashed) {
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr,
                       0);
    signed_bytes = {reinterpret_cast<const char*>(digest.data()), digest.size()};
  }
  if (!verify_detached(signature.signature, signed_bytes, key.key)) return false;
  // The second signature covers the 64 raw signature bytes followed directly by the comment
  // without its prefix, so neither can be exchanged alone.
  std::string bound(reinterpret_cast<const char*>(signature.signature.data()),
                    signature.signature.size());
  bound += signature.trusted_comment;
  return verify_detached(signature.global_signature, bound, key.key);
}

std::optional<std::string_view> signed_version_field(std::string_view trusted_comment) {
  constexpr std::string_view kField = "version:";
  std::optional<std::string_view> version;
  std::size_t at = 0;
  // For "timestamp:1\tversion:1.2" the first field ends at 11 and the second runs from 12 to 23;
  // the position then becomes 24, past the size, and the loop ends.
  while (at <= trusted_comment.size()) {
    const auto end = std::min(trusted_comment.find('\t', at), trusted_comment.size());
    const auto field = trusted_comment.substr(at, end - at);
    if (starts_with(field, kField)) {
      // A second version field voids the answer even when both values are equal.
      if (version) return std::nullopt;
      version = field.substr(kField.size());
    }
    at = end + 1;
  }
  return version;
}

}  // namespace tellora
