// The native check of a DOCX package before it is stored: the ZIP container alone, without
// inflating or reading a part. It insists on the exact, gap-free layout a sound writer
// produces and refuses every archive feature a DOCX export does not need (ZIP64, encryption,
// several disks, unsafe, repeated or case-folded repeated names, special file types). The
// page's own reader checks the same bytes by independent rules; this check trusts nothing
// the page says. Pure functions, safe from any thread.
#pragma once

#include <string_view>

#include "base/result.h"

namespace tellora {

inline constexpr std::string_view kDocxArchiveMessage =
    "DOCX arşiv yapısı geçersiz veya desteklenen sınırları aşıyor.";

// Success, or kDocxArchiveMessage at the first rule the package breaks.
Result<> validate_docx_archive(std::string_view bytes);

// True for a relative name without "..", ".", empty segments, ":", "\" or control
// characters; one trailing "/" (a directory) is allowed. `name` is UTF-8.
bool is_safe_zip_entry_name(std::string_view name);

// Success when the extra field is a sequence of records (tag, size, data) that tiles it
// exactly and holds no ZIP64 record; else kDocxArchiveMessage.
Result<> check_zip_extra_field(std::string_view field);

}  // namespace tellora
