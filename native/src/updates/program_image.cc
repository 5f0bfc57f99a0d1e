/*
 * Recognises a program file by its ELF header alone; nothing after the header is examined.
 */
#include "updates/program_image.h"

#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tellora {
namespace {

// Joins bytes low first, so neither the alignment of the data nor the host's byte order matters:
// 0x3E 0x00 reads as 62. Callers must have checked the range.
std::uint16_t read_u16(std::string_view bytes, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
  return read_u16(bytes, at) | (static_cast<std::uint32_t>(read_u16(bytes, at + 2)) << 16);
}

}  // namespace

bool is_linux_x86_64_program(std::string_view bytes) {
  // Guarantees that every header offset read below lies within the bytes.
  if (bytes.size() < sizeof(Elf64_Ehdr)) return false;
  if (std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 || bytes[EI_CLASS] != ELFCLASS64 ||
      bytes[EI_DATA] != ELFDATA2LSB || bytes[EI_VERSION] != EV_CURRENT) {
    return false;
  }
  const std::uint16_t type = read_u16(bytes, offsetof(Elf64_Ehdr, e_type));
  return (type == ET_EXEC || type == ET_DYN) &&
         read_u16(bytes, offsetof(Elf64_Ehdr, e_machine)) == EM_X86_64 &&
         read_u32(bytes, offsetof(Elf64_Ehdr, e_version)) == EV_CURRENT;
}

}  // namespace tellora
