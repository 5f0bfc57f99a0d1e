/*
 * Hashes the whole view in one libsodium call, with the digest size checked against the library's
 * at compile time.
 */
#include "base/sha256.h"

#include <sodium.h>

namespace tellora {

Sha256Digest sha256(std::string_view bytes) {
  static_assert(crypto_hash_sha256_BYTES == std::tuple_size_v<Sha256Digest>);
  Sha256Digest digest;
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  return digest;
}

}  // namespace tellora
