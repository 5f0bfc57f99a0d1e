/*
 * Draws sixteen random bytes, stamps the version and variant bits and hex-encodes them; the
 * hyphenated form only slices that string.
 */
#include "base/uuid.h"

#include <sodium.h>

namespace tellora {

std::string random_uuid_hex() {
  [[maybe_unused]] static const bool ready = sodium_init() >= 0;
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  // The low nibble stays random and the high one becomes 4: 0xAB turns into 0x4B.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return std::string(hex);
}

std::string random_uuid() {
  std::string digits = random_uuid_hex();
  return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
         digits.substr(16, 4) + "-" + digits.substr(20);
}

}  // namespace tellora
