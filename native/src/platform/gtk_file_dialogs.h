// File dialogs of the desktop: GtkFileChooserNative, run on the UI thread.
#pragma once

#include "platform/file_dialogs.h"

namespace tellora::platform {

class GtkFileDialogs final : public FileDialogs {
 public:
  DialogChoice ask(const DialogRequest& request) override;
};

}  // namespace tellora::platform
