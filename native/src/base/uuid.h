// Random version-4 UUIDs from the operating system's random source (libsodium). Safe from
// any thread.
#pragma once

#include <string>

namespace tellora {

// The 32 lower-case hexadecimal digits of a new version-4 UUID, without hyphens.
std::string random_uuid_hex();
// A new version-4 UUID in its 36-character hyphenated lower-case form.
std::string random_uuid();

}  // namespace tellora
