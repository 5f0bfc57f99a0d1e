// File dialogs of the end-to-end build: answered from a file instead of a person. Each
// dialog takes the next line of the answers file (an absolute path to choose, or "cancel")
// and appends its kind, title and suggested name as one JSON line to the log file.
// Linked into the automation build only.
#pragma once

#include <filesystem>
#include <mutex>

#include "platform/file_dialogs.h"

namespace tellora::platform {

class ScriptedFileDialogs final : public FileDialogs {
 public:
  ScriptedFileDialogs(std::filesystem::path answers, std::filesystem::path log);
  DialogChoice ask(const DialogRequest& request) override;

 private:
  std::mutex mutex_;
  std::filesystem::path answers_;  // guarded by mutex_
  std::filesystem::path log_;      // guarded by mutex_
  std::size_t next_answer_ = 0;    // guarded by mutex_
};

}  // namespace tellora::platform
