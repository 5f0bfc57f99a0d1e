/*
 * Builds and reads file names by code point, so a length limit cannot cut through a UTF-8
 * sequence. safe_file_name chains the steps: sanitize_file_name repairs, shortens and replaces,
 * then trim_white_space and a loop over final dots clean the ends. The ICU macros walk the bytes
 * with int32_t indexes, hence the casts and the INT32_MAX caps.
 */
#include "documents/file_names.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <climits>
#include <memory>

#include "base/ascii.h"
#include "commands/file_access.h"
#include "documents/output_text.h"
#include "platform/path_text.h"

namespace tellora {
namespace {

bool is_replaced(UChar32 cp) {
  if ((cp >= 0 && cp < 0x20) || (cp >= 0x7F && cp <= 0x9F)) return true;
  return std::u32string_view(U"\\/:*?\"<>|").find(static_cast<char32_t>(cp)) !=
         std::u32string_view::npos;
}

void append_utf8(std::string& out, UChar32 cp) {
  char buffer[U8_MAX_LENGTH];
  int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, cp);  // cp is a scalar value: U8_NEXT gives no surrogates
  out.append(buffer, static_cast<std::size_t>(length));
}

// Decodes the UTF-8 character that ends at `end`; answers its start.
std::size_t previous_start(std::string_view text, std::size_t end, UChar32& cp) {
  auto index = static_cast<int32_t>(end);
  // U8_PREV moves `index` back to the start of the character and sets a negative `cp` for
  // malformed bytes.
  U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, index, cp);
  return static_cast<std::size_t>(index);
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 cp;
    U8_NEXT(data, next, length, cp);
    // A negative `cp` marks a malformed byte. Stopping before `start` moves keeps that byte in the
    // result.
    if (cp < 0 || !u_isUWhiteSpace(cp)) break;
    start = next;
  }
  std::size_t end = text.size();
  // The backward scan stops at `start`, so text made only of white space gives an empty view and
  // never a negative length.
  while (end > static_cast<std::size_t>(start)) {
    UChar32 cp;
    std::size_t before = previous_start(text, end, cp);
    if (cp < 0 || !u_isUWhiteSpace(cp)) break;
    end = before;
  }
  return text.substr(static_cast<std::size_t>(start), end - static_cast<std::size_t>(start));
}

std::string sanitize_file_name(std::string_view name, std::size_t max_chars) {
  const std::string repaired = without_lone_surrogates(name);
  const auto* data = reinterpret_cast<const uint8_t*>(repaired.data());
  // Suggested names are bounded by their callers (200 UTF-16 units) far below this.
  auto length = static_cast<int32_t>(std::min<std::size_t>(repaired.size(), INT32_MAX));
  std::string out;
  std::size_t taken = 0;
  // `taken` counts characters while `i` counts bytes: "a/bc" with a limit of 3 gives "a-b".
  for (int32_t i = 0; i < length && taken < max_chars; ++taken) {
    UChar32 cp;
    U8_NEXT(data, i, length, cp);
    // This must come before append_utf8, which encodes without checks and needs a real scalar
    // value.
    if (cp < 0) cp = 0xFFFD;
    append_utf8(out, is_replaced(cp) ? UChar32('-') : cp);
  }
  return out;
}

std::string safe_file_name(std::string_view suggested) {
  // Cutting comes before trimming, so the result may be shorter than 150 characters. "Rapor/2.. "
  // becomes "Rapor-2.. ", then "Rapor-2.." and finally "Rapor-2"; "..." ends empty and gets the
  // default name. `name` is a view into `sanitized`, which must stay alive and unchanged until the
  // return.
  std::string sanitized = sanitize_file_name(suggested, 150);
  std::string_view name = trim_white_space(sanitized);
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name.empty() ? std::string(kUntitledName) : std::string(name);
}

std::optional<std::string> file_display_name(const std::filesystem::path& path) {
  std::string name = path.filename().native();
  if (!is_valid_utf8(name)) return std::nullopt;
  const auto* data = reinterpret_cast<const uint8_t*>(name.data());
  auto length = static_cast<int32_t>(std::min<std::size_t>(name.size(), INT32_MAX));
  int32_t end = 0;
  // Steps over whole characters, so 300 two-byte letters are cut to 255 letters, or 510 bytes.
  for (int taken = 0; end < length && taken < 255; ++taken) U8_FWD_1(data, end, length);
  name.resize(static_cast<std::size_t>(end));
  return name;
}

std::optional<std::filesystem::path> local_file_path(const std::string& uri) {
  auto parsed = platform::parse_file_uri(uri);
  if (!parsed) return std::nullopt;
  // Case is ignored, so "LocalHost" counts as local too.
  if (parsed->host && !equals_ascii_ignoring_case(*parsed->host, "localhost")) return std::nullopt;
  return std::move(parsed->path);
}

}  // namespace tellora
