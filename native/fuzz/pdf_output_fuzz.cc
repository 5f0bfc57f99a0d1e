// Fuzzes the PDF check: whatever passes must keep the shape the writer relies on, a header
// and a trailer ending "%%EOF" after trailing white space.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "outputs/pdf_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  tellora::find_pdf_xref(input);
  if (!tellora::validate_pdf_output(input).ok()) return 0;
  const bool shaped = input.size() >= 32 && input.starts_with("%PDF-") &&
                      tellora::trim_pdf_tail(input).ends_with("%%EOF");
  if (!shaped) __builtin_trap();
  return 0;
}
