// Fuzzes the strict reader of the Blogger transfer records. Besides looking for crashes and
// undefined behaviour: whatever it accepts nlohmann's parser accepts too, the file it would
// write reads back as the same records and is written again byte for byte, and the one-pass
// reader of the written form agrees with the general reader (which a trailing space picks).
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "blogger/transfer_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto fast = tellora::read_written_transfer_records(text)) {
    if (fast != tellora::read_transfer_records(std::string(text) + " ")) __builtin_trap();
  }
  const auto records = tellora::read_transfer_records(text);
  if (!records) return 0;
  if (!nlohmann::json::accept(text.begin(), text.end())) __builtin_trap();
  const std::string written = tellora::write_transfer_records(*records);
  const auto again = tellora::read_transfer_records(written);
  if (!again || *again != *records) __builtin_trap();
  if (tellora::write_transfer_records(*again) != written) __builtin_trap();
  return 0;
}
