/*
 * Checks which files count as a 64-bit little-endian x86-64 Linux program, judged from their first
 * bytes. Most cases are ELF headers built in memory that differ from an accepted one in a single
 * field, so a wrong answer points at that field. The last test uses the running test binary as a
 * real example.
 */
#include "updates/program_image.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace tellora {
namespace {

// Fields not set here stay zero. The 64-bit layout is used even when `klass` says 32-bit, so that
// case differs in the class byte alone. The trailing text makes the result longer than the 64-byte
// header.
std::string header(unsigned char klass, unsigned char data, std::uint16_t type,
                   std::uint16_t machine) {
  Elf64_Ehdr ehdr{};
  std::memcpy(ehdr.e_ident, ELFMAG, SELFMAG);
  ehdr.e_ident[EI_CLASS] = klass;
  ehdr.e_ident[EI_DATA] = data;
  ehdr.e_ident[EI_VERSION] = EV_CURRENT;
  ehdr.e_type = type;
  ehdr.e_machine = machine;
  ehdr.e_version = EV_CURRENT;
  return std::string(reinterpret_cast<const char*>(&ehdr), sizeof ehdr) + "rest of the file";
}

TEST(ProgramImage, TakesOnlyA64BitLittleEndianX8664Program) {
  // The script is padded with 64 spaces so that it is refused for its content and not for being
  // short. The cut header is 63 bytes, one less than a whole ELF header.
  const struct {
    const char* about;
    std::string bytes;
    bool accepted;
  } cases[] = {
      {"a position-independent executable", header(ELFCLASS64, ELFDATA2LSB, ET_DYN, EM_X86_64),
       true},
      {"a fixed-address executable", header(ELFCLASS64, ELFDATA2LSB, ET_EXEC, EM_X86_64), true},
      {"a relocatable object", header(ELFCLASS64, ELFDATA2LSB, ET_REL, EM_X86_64), false},
      {"a core file", header(ELFCLASS64, ELFDATA2LSB, ET_CORE, EM_X86_64), false},
      {"aarch64", header(ELFCLASS64, ELFDATA2LSB, ET_DYN, EM_AARCH64), false},
      {"32-bit", header(ELFCLASS32, ELFDATA2LSB, ET_DYN, EM_X86_64), false},
      {"big-endian", header(ELFCLASS64, ELFDATA2MSB, ET_DYN, EM_X86_64), false},
      {"a script", "#!/bin/sh\nexec tellora-old \"$@\"\n" + std::string(64, ' '), false},
      {"a cut header", header(ELFCLASS64, ELFDATA2LSB, ET_DYN, EM_X86_64).substr(0, 63), false},
      {"empty", "", false},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(is_linux_x86_64_program(item.bytes), item.accepted) << item.about;
  }
}

TEST(ProgramImage, TakesTheRunningTestProgram) {
  // The first 256 bytes more than cover the header. Should the read fail, the buffer stays all NUL
  // and the expectation fails. The test holds only where the test program itself is built for
  // x86-64.
  std::ifstream self("/proc/self/exe", std::ios::binary);
  std::string start(256, '\0');
  self.read(start.data(), static_cast<std::streamsize>(start.size()));
  EXPECT_TRUE(is_linux_x86_64_program(start));
}

}  // namespace
}  // namespace tellora
