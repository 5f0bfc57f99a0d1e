// A print surface and a clock for the print driver's tests: the surface answers each step as
// the test says (at once, with a value, dropped, or never) and may write the PDF; the clock
// lets a limited wait run out at once instead of waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "outputs/print_window.h"
#include "platform/print_surface.h"
#include "support/temp_folder.h"

namespace tellora::test {

enum class Reply { Yes, No, Drop, Never };

class FakePrintSurface final : public platform::PrintSurface {
 public:
  bool window_open = false;
  bool create_succeeds = true;
  Reply load = Reply::Yes;
  Reply output = Reply::Yes;
  std::string pdf_bytes = "%PDF-1.7\nxref\nstartxref\n9\n%%EOF\n";
  std::function<void()> during_output;  // runs before the output step answers
  int focused = 0;
  int created = 0;
  int destroyed = 0;
  std::string html;
  std::optional<std::filesystem::path> pdf_path;

  bool focus_open_window() override {
    if (window_open) ++focused;
    return window_open;
  }
  bool create_window(platform::PrintStage) override {
    if (!create_succeeds) return false;
    ++created;
    window_open = true;
    return true;
  }
  bool start_load(std::string document, platform::PrintStage stage,
                  std::shared_ptr<platform::PrintAnswer> loaded) override {
    html = std::move(document);
    stage("private WebKit controller created", std::nullopt);
    if (load == Reply::Yes) stage("local document loaded", std::nullopt);
    if (load == Reply::No) stage("local document could not be loaded", std::nullopt);
    answer(load, std::move(loaded));
    return true;
  }
  bool start_output(std::optional<std::filesystem::path> pdf, platform::PrintStage stage,
                    std::shared_ptr<platform::PrintAnswer> done) override {
    pdf_path = pdf;
    if (during_output) during_output();
    if (pdf) {
      stage("PrintToPdf started", std::nullopt);
      if (output == Reply::Yes) {
        write_bytes(*pdf, pdf_bytes);
        stage("PrintToPdf callback confirmed the PDF", std::nullopt);
      }
    }
    answer(output, std::move(done));
    return true;
  }
  void destroy_window() override {
    if (window_open) ++destroyed;
    window_open = false;
  }

 private:
  void answer(Reply reply, std::shared_ptr<platform::PrintAnswer> to) {
    if (reply == Reply::Yes) (*to)(true);
    if (reply == Reply::No) (*to)(false);
    if (reply == Reply::Never) kept_.push_back(std::move(to));
  }
  std::vector<std::shared_ptr<platform::PrintAnswer>> kept_;
};

// Answers a wait at once: true when the signal already fired, false (the limit ran out) when
// a limit was given, else it waits for the signal. Records the limits asked for.
class FakePrintClock final : public PrintClock {
 public:
  std::vector<std::optional<std::chrono::seconds>> limits;

  platform::Task<bool> wait(const platform::CancelSource& signal,
                            std::optional<std::chrono::seconds> limit) override {
    {
      std::lock_guard lock(mutex_);
      limits.push_back(limit);
    }
    if (signal.cancelled()) co_return true;
    if (limit) co_return false;
    auto waiting = signal.wait();
    co_await std::move(waiting);
    co_return true;
  }

 private:
  std::mutex mutex_;
};

}  // namespace tellora::test
