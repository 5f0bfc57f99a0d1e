/*
 * Checks a PDF from its two ends instead of parsing it. `read_trailer` works backwards from the
 * last byte, cutting off one trailer part at a time, and yields an offset. `validate_pdf_output`
 * turns positions in the window into file positions and hands the bytes at that offset to
 * `find_pdf_xref`.
 */
#include "outputs/pdf_check.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace tellora {
namespace {

constexpr std::size_t kMinPdfBytes = 32;
constexpr std::size_t kTailWindow = 1024;
constexpr std::size_t kXrefWindow = 80;

bool is_pdf_space(char byte) {
  return byte == '\0' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' ||
         byte == ' ';
}

// Counting "<" as a delimiter lets "12 0 obj<<" split into "12", "0" and "obj".
bool is_pdf_delimiter(char byte) { return is_pdf_space(byte) || byte == '<'; }

bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char byte : text) {
    if (!is_digit(byte)) return false;
  }
  return true;
}

bool valid_header(std::string_view bytes) {
  // Reading bytes 7 and 8 relies on the caller having checked the minimum size first.
  bool version_1 = bytes.starts_with("%PDF-1.") && bytes[7] >= '0' && bytes[7] <= '7';
  bool version_2 = bytes.starts_with("%PDF-2.0");
  return (version_1 || version_2) && (bytes[8] == '\r' || bytes[8] == '\n');
}

// Reads the trailer inside the tail window: the start of "startxref" in the window and the
// offset it names.
struct Trailer {
  std::size_t startxref = 0;
  std::uint64_t offset = 0;
};

std::optional<Trailer> read_trailer(std::string_view window) {
  std::string_view tail = trim_pdf_tail(window);
  // More than five bytes are required so that one is left for `back()` once the marker is removed.
  if (tail.size() <= 5 || !tail.ends_with("%%EOF")) return std::nullopt;
  tail.remove_suffix(5);
  if (!is_pdf_space(tail.back())) return std::nullopt;
  tail = trim_pdf_tail(tail);
  std::size_t digits = 0;
  while (digits < tail.size() && is_digit(tail[tail.size() - 1 - digits])) ++digits;
  // A tail of nothing but digits is refused too, since removing them would leave no byte for the
  // next check.
  if (digits == 0 || digits == tail.size()) return std::nullopt;
  std::string_view number = tail.substr(tail.size() - digits);
  tail.remove_suffix(digits);
  if (!is_pdf_space(tail.back())) return std::nullopt;
  tail = trim_pdf_tail(tail);
  constexpr std::string_view kStartxref = "startxref";
  // An exact match is refused because the next line reads the byte before the keyword.
  if (!tail.ends_with(kStartxref) || tail.size() == kStartxref.size()) return std::nullopt;
  if (!is_pdf_space(tail[tail.size() - kStartxref.size() - 1])) return std::nullopt;
  Trailer trailer;
  trailer.startxref = tail.size() - kStartxref.size();
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), trailer.offset);
  // A number too large for 64 bits ends here as a conversion error.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return trailer;
}

}  // namespace

std::string_view trim_pdf_tail(std::string_view bytes) {
  while (!bytes.empty() && is_pdf_space(bytes.back())) bytes.remove_suffix(1);
  return bytes;
}

bool find_pdf_xref(std::string_view section) {
  std::string_view window = section.substr(0, kXrefWindow);
  std::string_view tokens[3];
  std::size_t count = 0;
  std::size_t at = 0;
  while (count < 3) {
    while (at < window.size() && is_pdf_delimiter(window[at])) ++at;
    if (at == window.size()) break;
    std::size_t start = at;
    while (at < window.size() && !is_pdf_delimiter(window[at])) ++at;
    tokens[count++] = window.substr(start, at - start);
    // A leading "xref" settles it; otherwise all three tokens are needed.
    if (count == 1 && tokens[0] == "xref") return true;
  }
  return count == 3 && all_digits(tokens[0]) && all_digits(tokens[1]) && tokens[2] == "obj";
}

Result<> validate_pdf_output(std::string_view bytes) {
  if (bytes.size() < kMinPdfBytes || bytes.size() > kMaxPdfBytes) return fail(kPdfInvalidMessage);
  if (!valid_header(bytes)) return fail(kPdfInvalidMessage);
  std::size_t window_start = bytes.size() > kTailWindow ? bytes.size() - kTailWindow : 0;
  // Once trailing white space is trimmed something must remain (a window of only white
  // space has no trailer to read).
  auto trailer = read_trailer(bytes.substr(window_start));
  if (!trailer) return fail(kPdfInvalidMessage);
  // In a 5,000-byte file the window starts at 3,976, so "startxref" at 1,000 in the window is at
  // 4,976 in the file.
  std::uint64_t startxref = window_start + trailer->startxref;
  // Offsets 0 to 8 fall inside the header. An offset at or past "startxref" would make the
  // subtraction below empty or wrap around.
  if (trailer->offset <= 8 || trailer->offset >= startxref) return fail(kPdfInvalidMessage);
  auto section = bytes.substr(trailer->offset, startxref - trailer->offset);
  if (!find_pdf_xref(section)) return fail(kPdfInvalidMessage);
  return {};
}

}  // namespace tellora
