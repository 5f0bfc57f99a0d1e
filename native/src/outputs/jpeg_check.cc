/*
 * Walks the marker segments of a JPEG from just after the start marker, using each length field to
 * find the next marker. The frame segment it passes is checked by `valid_frame`, and the first
 * scan header decides the result. Running out of segments before a scan is a failure.
 */
#include "outputs/jpeg_check.h"

namespace tellora {
namespace {

constexpr unsigned kWidth = 1080;
constexpr unsigned kHeight = 1350;

unsigned byte_at(std::string_view bytes, std::size_t at) {
  // The cast keeps bytes from 0x80 up positive where `char` is signed.
  return static_cast<unsigned char>(bytes[at]);
}

unsigned word_at(std::string_view bytes, std::size_t at) {
  return (byte_at(bytes, at) << 8) | byte_at(bytes, at + 1);
}

bool valid_frame(std::string_view bytes, std::size_t segment, unsigned length) {
  if (length < 11 || byte_at(bytes, segment + 2) != 8) return false;
  if (word_at(bytes, segment + 3) != kHeight || word_at(bytes, segment + 5) != kWidth) return false;
  unsigned components = byte_at(bytes, segment + 7);
  // The length counts its own two bytes, so three components need 8 + 3 * 3 = 17.
  return components >= 1 && components <= 4 && length == 8 + 3 * components;
}

}  // namespace

Result<> validate_instagram_jpeg(std::string_view bytes) {
  const std::size_t size = bytes.size();
  if (size < 4 || size > kMaxInstagramJpegBytes) return fail(kInstagramJpegMessage);
  if (byte_at(bytes, 0) != 0xFF || byte_at(bytes, 1) != 0xD8 || byte_at(bytes, size - 2) != 0xFF ||
      byte_at(bytes, size - 1) != 0xD9) {
    return fail(kInstagramJpegMessage);
  }
  const std::size_t end = size - 2;  // the end marker
  std::size_t at = 2;
  bool frame = false;
  while (at < end) {
    if (byte_at(bytes, at) != 0xFF) return fail(kInstagramJpegMessage);
    while (at < end && byte_at(bytes, at) == 0xFF) ++at;  // fill bytes
    // The marker and both length bytes must lie before the end marker, or `word_at` would read
    // into it.
    if (at + 2 >= end) return fail(kInstagramJpegMessage);
    unsigned marker = byte_at(bytes, at);
    std::size_t segment = at + 1;  // the segment starts with its length field
    unsigned length = word_at(bytes, segment);
    if (marker < 0xC0 || (marker >= 0xD0 && marker <= 0xD9)) return fail(kInstagramJpegMessage);
    if (length < 2 || segment + length > end) return fail(kInstagramJpegMessage);
    if (marker >= 0xC0 && marker <= 0xC2) {
      if (frame || !valid_frame(bytes, segment, length)) return fail(kInstagramJpegMessage);
      frame = true;
    } else if (marker == 0xDA) {
      // At least one byte of scan data must stand between the scan header and the end marker.
      if (frame && length >= 8 && segment + length < end) return {};
      return fail(kInstagramJpegMessage);
    }
    at = segment + length;
  }
  return fail(kInstagramJpegMessage);
}

}  // namespace tellora
