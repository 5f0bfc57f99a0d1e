// Fuzzes the Instagram JPEG rule: whatever passes starts and ends with the image markers and
// holds a 1080 × 1350 frame header somewhere before its end.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "outputs/jpeg_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!tellora::validate_instagram_jpeg(input).ok()) return 0;
  const bool shaped = input.starts_with("\xFF\xD8") && input.ends_with("\xFF\xD9") &&
                      input.find(std::string_view("\x05\x46\x04\x38", 4)) != std::string_view::npos;
  if (!shaped) __builtin_trap();
  return 0;
}
