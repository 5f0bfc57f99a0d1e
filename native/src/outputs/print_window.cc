/*
 * Drives one print job through the print surface as a coroutine. Each stage hands the surface a
 * callback from a `OneShot`, waits on its signal through the `PrintClock`, and then reads the
 * stored result. The clock tells whether an answer came in time, and the `OneShot` tells whether
 * that answer was a success, so the two kinds of failure get different messages.
 */
#include "outputs/print_window.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace tellora {
namespace {

using platform::CancelSource;
using platform::PrintAnswer;
using platform::Task;

class SteadyClock final : public PrintClock {
 public:
  Task<bool> wait(const CancelSource& signal, std::optional<std::chrono::seconds> limit) override {
    // Tasks are named before they are awaited: g++ 12 destroys temporaries of a co_await
    // expression twice.
    if (!limit) {
      auto waiting = signal.wait();
      co_await std::move(waiting);
      co_return true;
    }
    auto waiting = platform::with_timeout(waited(signal), *limit);
    auto fired = co_await std::move(waiting);
    // An empty result means the limit passed before the signal fired.
    co_return fired.has_value();
  }

 private:
  // Takes the source by value, so the coroutine frame holds its own copy and not a reference to
  // the caller's.
  static Task<bool> waited(CancelSource signal) {
    auto waiting = signal.wait();
    co_await std::move(waiting);
    co_return true;
  }
};

// One answer from the UI thread to the driver: the value (nothing when the answer was
// dropped) and the signal that it came.
class OneShot {
 public:
  std::shared_ptr<PrintAnswer> answer() {
    // The callback shares ownership of the state, so an answer that arrives after the driver has
    // timed out still has somewhere to go.
    auto state = state_;
    return std::make_shared<PrintAnswer>([state](std::optional<bool> value) {
      {
        // The value is stored before the signal fires, and the lock is released first, so the
        // woken driver finds the value and can take the mutex.
        std::lock_guard lock(state->mutex);
        state->value = value;
      }
      state->signal.cancel();
    });
  }
  const CancelSource& signal() const { return state_->signal; }
  bool succeeded() const {
    std::lock_guard lock(state_->mutex);
    // A dropped answer has no value and counts as a failure.
    return state_->value.value_or(false);
  }

 private:
  struct State {
    std::mutex mutex;
    std::optional<bool> value;  // guarded by mutex
    CancelSource signal;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

bool is_absolute_without_nul(const std::filesystem::path& path) {
  return path.is_absolute() && path.native().find('\0') == std::string::npos;
}

platform::PrintStage diagnostics() {
  return [](std::string_view message, std::optional<int> code) { print_diagnostic(message, code); };
}

}  // namespace

PrintClock& steady_print_clock() {
  static SteadyClock clock;
  return clock;
}

void print_diagnostic(std::string_view message, std::optional<int> code, std::FILE* out) {
  const char* value = std::getenv("TELLORA_PRINT_DIAGNOSTICS");
  if (value == nullptr || std::string_view(value) != "1") return;
  std::string line = "Tellora Linux print: " + std::string(message);
  if (code) {
    // The longest text is 13 characters and a terminator; code -1 gives " (0xFFFFFFFF)".
    char text[16];
    std::snprintf(text, sizeof text, " (0x%08X)", static_cast<unsigned>(*code));
    line += text;
  }
  line += "\n";
  std::fputs(line.c_str(), out == nullptr ? stderr : out);
}

Task<Result<>> print_in_window(platform::PrintSurface& surface, PrintClock& clock, PrintJob job) {
  print_diagnostic("started");
  // An open window is brought to the front and the new job refused, leaving that window's own job
  // alone.
  if (surface.focus_open_window()) co_return fail(kPrintWindowOpenMessage);
  // Checked before the window exists, so a plain return is enough.
  if (job.pdf_path && !is_absolute_without_nul(*job.pdf_path)) co_return fail(kPrintFailedMessage);
  if (!surface.create_window(diagnostics())) co_return fail(kPrintFailedMessage);
  print_diagnostic("print window created");

  // From here every failure destroys the window.
  auto failed = [&surface](std::string_view message) {
    surface.destroy_window();
    return Result<>(fail(message));
  };
  OneShot load;
  // Only the HTML is moved out; `job.pdf_path` is still needed for the output stage.
  if (!surface.start_load(std::move(job.html), diagnostics(), load.answer())) {
    co_return failed(kPrintFailedMessage);
  }
  auto loading = clock.wait(load.signal(), kPrintLoadLimit);
  if (!co_await std::move(loading)) co_return failed(kPrintLoadTimeoutMessage);
  if (!load.succeeded()) co_return failed(kPrintFailedMessage);

  OneShot output;
  if (!surface.start_output(job.pdf_path, diagnostics(), output.answer())) {
    co_return failed(kPrintFailedMessage);
  }
  if (!job.pdf_path) {
    // The user may take any amount of time, so no limit applies and the result of the wait is not
    // examined.
    auto dialog = clock.wait(output.signal(), std::nullopt);
    co_await std::move(dialog);
    if (!output.succeeded()) co_return failed(kPrintFailedMessage);
    co_return Result<>();  // the window stays with its dialog
  }
  auto printing = clock.wait(output.signal(), kPdfLimit);
  if (!co_await std::move(printing)) co_return failed(kPdfTimeoutMessage);
  if (!output.succeeded()) co_return failed(kPrintFailedMessage);
  // A finished PDF has no further use for the window, unlike the dialog branch above.
  surface.destroy_window();
  co_return Result<>();
}

}  // namespace tellora
