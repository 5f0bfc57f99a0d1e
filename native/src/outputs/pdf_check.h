// The check of a PDF that the print view wrote or that an export would replace: a complete
// file with its header, its trailer ("startxref", an offset and "%%EOF" within the last
// kilobyte) and a cross-reference section where the offset points. Reads at most the header,
// the last 1,024 bytes and 80 bytes at the offset. Pure; safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"

namespace tellora {

inline constexpr std::string_view kPdfInvalidMessage =
    "PDF çıktısı geçersiz veya boyut sınırını aşıyor.";
inline constexpr std::size_t kMaxPdfBytes = 32'000'000;

// Nothing, or kPdfInvalidMessage: 32 to 32,000,000 bytes, a "%PDF-1.0".."%PDF-1.7" or
// "%PDF-2.0" header ended by CR or LF, and within the last 1,024 bytes the trailer
// "startxref", an offset and "%%EOF", the offset pointing at "xref" or "N G obj".
Result<> validate_pdf_output(std::string_view bytes);

// True when `section` (the bytes from the cross-reference offset up to "startxref") begins,
// within its first 80 bytes and after any delimiters, with "xref" or with two digit runs and
// "obj".
bool find_pdf_xref(std::string_view section);

// The bytes without their trailing PDF white space (NUL, TAB, LF, FF, CR, space).
std::string_view trim_pdf_tail(std::string_view bytes);

}  // namespace tellora
