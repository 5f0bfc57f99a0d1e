// Fuzzes the cleaning of wiki search replies: reply bytes are read as the help reader reads
// them (no byte order mark, nesting at most 128, one JSON value) and turned into result
// cards. Besides crashes and undefined behaviour it checks what the page relies on: at most
// five cards with distinct titles, excerpts of at most 1,200 UTF-16 units without controls
// or direction marks, and addresses that are their own serialization on the kind's wiki.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "commands/bounded_json.h"
#include "commands/file_access.h"
#include "documents/validation.h"
#include "help/reference_results.h"
#include "platform/url.h"

namespace {

using nlohmann::json;
using tellora::LookupKind;

bool has_hidden_character(std::string_view text) {
  for (std::string_view mark : {"\u200E", "\u200F", "\u202A", "\u202B", "\u202C", "\u202D",
                                "\u202E", "\u2066", "\u2067", "\u2068", "\u2069"}) {
    if (text.find(mark) != std::string_view::npos) return true;
  }
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

void check(const json& value, LookupKind kind) {
  auto answer = tellora::parse_reference_results(value, kind, "q");
  if (!answer.ok()) return;
  const auto& results = answer.value()["results"];
  if (results.size() > 5) __builtin_trap();
  std::set<std::string> titles;
  for (const auto& result : results) {
    const auto& title = result["title"].get_ref<const std::string&>();
    const auto& excerpt = result["excerpt"].get_ref<const std::string&>();
    const auto& url = result["url"].get_ref<const std::string&>();
    if (!titles.insert(title).second) __builtin_trap();
    if (tellora::utf16_len(excerpt) > 1200 || !tellora::is_valid_utf8(excerpt)) __builtin_trap();
    if (has_hidden_character(excerpt)) __builtin_trap();
    auto parsed = tellora::platform::parse_url(url);
    if (!parsed || parsed->href() != url) __builtin_trap();
    if (parsed->origin() != tellora::reference_site_origin(kind)) __builtin_trap();
    if (tellora::reference_article_url(kind, title) != url) __builtin_trap();
  }
  (void)answer.value().dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.starts_with("\xEF\xBB\xBF") || !tellora::depth_within_limit(bytes, 128)) return 0;
  const json value = json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (value.is_discarded()) return 0;
  check(value, LookupKind::Dictionary);
  check(value, LookupKind::Encyclopedia);
  return 0;
}
