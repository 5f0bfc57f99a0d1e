// SHA-256 digests of raw bytes (libsodium), used to tell whether a file still holds what
// the program last read or wrote. Pure function; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tellora {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

}  // namespace tellora
