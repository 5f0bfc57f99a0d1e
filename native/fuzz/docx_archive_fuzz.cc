// Feeds arbitrary bytes to the DOCX archive check: it must answer, never read out of bounds,
// and a package it passes must satisfy its own tiling rule.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "conversions/docx_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto verdict = tellora::validate_docx_archive(bytes);
  if (verdict && (size < 22 || bytes.substr(0, 4) != "PK\x03\x04")) __builtin_trap();
  (void)tellora::check_zip_extra_field(bytes.substr(0, 64));
  (void)tellora::is_safe_zip_entry_name(bytes.substr(0, 64));
  return 0;
}
