// Native open and save dialogs. Called from worker threads; the dialog itself runs on the
// UI thread and the caller waits for the user's answer (never call from the UI thread).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tellora::platform {

struct FileFilter {
  std::string name;                     // e.g. "Tellora belgesi (.tlra)"
  std::vector<std::string> extensions;  // without the dot, e.g. {"tlra"}
};

enum class DialogKind { Open, Save };

struct DialogRequest {
  DialogKind kind = DialogKind::Open;
  std::string title;
  FileFilter filter;
  std::string suggested_name;  // save dialogs only
};

// What the user chose: the file's URI as the dialog reports it ("file:///…", or another
// scheme for a file that is not local). Nothing when the dialog was cancelled.
using DialogChoice = std::optional<std::string>;

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Shows the dialog and waits for the answer. Save dialogs ask before replacing a file.
  virtual DialogChoice ask(const DialogRequest& request) = 0;
};

}  // namespace tellora::platform
