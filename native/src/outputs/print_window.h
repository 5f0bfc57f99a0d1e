// The print driver: shows a prepared HTML document in the private print window, then either
// opens the print dialog (the window stays until the user closes it) or prints to a PDF file
// (the window goes away). It runs inside the print command's task and waits for the print
// surface's answers with limits: 20 seconds for the document to load, 90 seconds for a PDF,
// none for the print dialog. On every failure after the window was made, the window is
// destroyed, so a failed job leaves no window behind.
//
// When the environment variable TELLORA_PRINT_DIAGNOSTICS is exactly "1", each stage writes
// one line to standard error: "Tellora Linux print: " and the stage, with the error code of a
// failure as "(0x%08X)".
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/print_surface.h"
#include "platform/runtime.h"

namespace tellora {

inline constexpr std::string_view kPrintFailedMessage =
    "Yazdırma veya PDF hazırlama tamamlanamadı.";
inline constexpr std::string_view kPrintWindowOpenMessage =
    "Önce açık Tellora yazdırma penceresini kapat.";
inline constexpr std::string_view kPrintLoadTimeoutMessage =
    "Yazdırma görünümünü hazırlama süresi doldu.";
inline constexpr std::string_view kPdfTimeoutMessage = "PDF hazırlama süresi doldu.";

inline constexpr std::chrono::seconds kPrintLoadLimit{20};
inline constexpr std::chrono::seconds kPdfLimit{90};

// A document to print: the prepared HTML and, for a PDF, the absolute path to write it to.
struct PrintJob {
  std::string html;
  std::optional<std::filesystem::path> pdf_path;
};

// Waits for a signal with an optional limit. Injected so that tests decide when time runs
// out instead of waiting.
class PrintClock {
 public:
  virtual ~PrintClock() = default;
  // True when `signal` fired, false when `limit` passed first.
  virtual platform::Task<bool> wait(const platform::CancelSource& signal,
                                    std::optional<std::chrono::seconds> limit) = 0;
};

// The steady clock of the run time.
PrintClock& steady_print_clock();

// Runs one print job; success means the print dialog opened, or the PDF file was confirmed.
platform::Task<Result<>> print_in_window(platform::PrintSurface& surface, PrintClock& clock,
                                         PrintJob job);

// Writes one diagnostic line when TELLORA_PRINT_DIAGNOSTICS is exactly "1" (read on every
// call) to `out` (standard error when null).
void print_diagnostic(std::string_view message, std::optional<int> code = std::nullopt,
                      std::FILE* out = nullptr);

}  // namespace tellora
