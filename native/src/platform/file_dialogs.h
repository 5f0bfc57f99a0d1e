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

class CallingWindow;

struct DialogRequest {
  DialogKind kind = DialogKind::Open;
  std::string title;
  FileFilter filter;
  std::string suggested_name;  // save dialogs only
  // The window the dialog belongs to; it outlives the wait. Null: no parent.
  const CallingWindow* parent = nullptr;
};

// What the user chose: the file's URI as the dialog reports it ("file:///…", or another
// scheme for a file that is not local). Nothing when the dialog was cancelled.
using DialogChoice = std::optional<std::string>;

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Shows the dialog and waits for the answer. Save dialogs ask before replacing a file.
  virtual DialogChoice ask(const DialogRequest& request) = 0;
  // For a close that has to end (a signal's), which no one may hold up by a dialog left
  // open: the dialogs open now answer as cancelled and go away, and those asked later answer
  // so without showing, until `resume`. Safe from any thread; dialogs that answer without a
  // person need neither.
  virtual void end_all() {}
  virtual void resume() {}
  // Whether `end_all` holds.
  virtual bool ended() const { return false; }
};

// The dialogs of `dialogs`, each with `parent` as its parent window: a command that shows a
// dialog asks through one of these made for the window that called it.
class ParentedDialogs final : public FileDialogs {
 public:
  ParentedDialogs(FileDialogs& dialogs, const CallingWindow& parent)
      : dialogs_(dialogs), parent_(parent) {}
  DialogChoice ask(const DialogRequest& request) override {
    DialogRequest parented = request;
    parented.parent = &parent_;
    return dialogs_.ask(parented);
  }

 private:
  FileDialogs& dialogs_;
  const CallingWindow& parent_;
};

}  // namespace tellora::platform
