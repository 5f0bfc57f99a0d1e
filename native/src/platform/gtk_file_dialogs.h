// File dialogs of the desktop: GtkFileChooserNative, run on the UI thread.
#pragma once

#include <atomic>
#include <set>

#include "platform/file_dialogs.h"

namespace tellora::platform {

class GtkFileDialogs final : public FileDialogs {
 public:
  DialogChoice ask(const DialogRequest& request) override;
  void end_all() override;
  void resume() override;
  bool ended() const override { return ended_.load(); }

  struct Pending;

 private:
  void show(const DialogRequest& request, Pending* pending);
  void dismiss_open(int round = 0);

  std::atomic<bool> ended_ = false;
  std::set<Pending*> open_;  // UI thread only
};

}  // namespace tellora::platform
