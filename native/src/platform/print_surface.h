// The print window as the print driver sees it: a narrow interface over the private web view
// that shows one prepared document, then opens the print dialog or prints to a PDF file.
// The GTK and WebKit implementation is gtk_print_surface; tests use a fake.
//
// Every method is called from a worker of the run time, never from the UI thread; the
// implementation does its GTK and WebKit work on the UI thread. Answers come back through
// `PrintAnswer`, called at most once on the UI thread; an answer dropped without a call
// counts as a failure.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tellora::platform {

// One stage of a print job for the diagnostic lines: a fixed English message and, for a
// failure that carries one, the error's code.
using PrintStage = std::function<void(std::string_view message, std::optional<int> code)>;

// The one answer of a loading or printing step.
class PrintAnswer {
 public:
  explicit PrintAnswer(std::function<void(std::optional<bool>)> deliver);
  PrintAnswer(PrintAnswer&&) noexcept;
  PrintAnswer& operator=(PrintAnswer&&) = delete;
  ~PrintAnswer();  // an answer never given is delivered as nothing
  void operator()(bool value);

 private:
  std::function<void(std::optional<bool>)> deliver_;
};

class PrintSurface {
 public:
  virtual ~PrintSurface() = default;

  // True when a print window is open; that window is asked to take the focus.
  virtual bool focus_open_window() = 0;
  // Creates the print window hidden, owned by the main window. False when there is no main
  // window or creation failed.
  virtual bool create_window(PrintStage stage) = 0;
  // Loads `html` into the window's private view; `loaded` answers true once the document
  // was served and its load finished. False when the work could not be handed over.
  virtual bool start_load(std::string html, PrintStage stage,
                          std::shared_ptr<PrintAnswer> loaded) = 0;
  // Without `pdf`: shows the window and the print dialog; `done` answers true once the
  // dialog is shown. With `pdf` (an absolute path): prints the document to that PDF file;
  // `done` answers true once the file was confirmed. False when it could not be handed over.
  virtual bool start_output(std::optional<std::filesystem::path> pdf, PrintStage stage,
                            std::shared_ptr<PrintAnswer> done) = 0;
  // Destroys the print window, when one exists.
  virtual void destroy_window() = 0;
};

}  // namespace tellora::platform
