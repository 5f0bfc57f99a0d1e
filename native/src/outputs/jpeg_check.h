// The JPEG rule of the Instagram image, the same as the page's: one 8-bit 1080 × 1350
// baseline, extended or progressive frame before a scan, the start and end markers as the
// first and last bytes, at most 8,000,000 bytes. Reads only segment headers, in one forward
// walk that stops at the first scan. Pure; safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"

namespace tellora {

inline constexpr std::string_view kInstagramJpegMessage =
    "Instagram görseli 1080 × 1350 boyutunda ve en fazla 8 MB JPEG olmalı.";
inline constexpr std::size_t kMaxInstagramJpegBytes = 8'000'000;

// Nothing, or kInstagramJpegMessage.
Result<> validate_instagram_jpeg(std::string_view bytes);

}  // namespace tellora
