// The one kind of installer this build takes: a program file for Linux on x86-64. Pure
// function; safe from any thread.
#pragma once

#include <string_view>

namespace tellora {

// Whether `bytes` start with the header of a 64-bit little-endian ELF executable or
// position-independent executable for x86-64 (a script, a library-only object or another
// architecture is refused).
bool is_linux_x86_64_program(std::string_view bytes);

}  // namespace tellora
