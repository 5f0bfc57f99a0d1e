// Fuzzes the export HTML check twice per input: the input as a whole page, and the input as
// the body of an otherwise valid page, so that the tag walk and the token pattern see
// arbitrary tags. Whatever passes must keep the frame's outer shape.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "documents/validation.h"

namespace {

constexpr std::string_view kEnd = "</body></html>";

void check(std::string_view page) {
  if (!tellora::validate_export_html(page).ok()) return;
  const bool shaped = page.starts_with(tellora::kExportHtmlPrefix) && page.ends_with(kEnd) &&
                      page.find('\0') == std::string_view::npos &&
                      page.find("<script") == std::string_view::npos;
  if (!shaped) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check(input);
  std::string page;
  page.append(tellora::kExportHtmlPrefix).append("tr").append(tellora::kExportHtmlHead);
  page.append("Başlık</title><style>p{}</style></head><body>");
  page.append(input).append(kEnd);
  check(page);
  return 0;
}
