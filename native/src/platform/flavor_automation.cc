// The end-to-end build: WebDriver may drive it, and file dialogs are answered from the file
// named by TELLORA_TEST_DIALOG_ANSWERS (logged to TELLORA_TEST_DIALOG_LOG).
#include <cstdlib>

#include "platform/application.h"
#include "platform/scripted_file_dialogs.h"

namespace tellora::platform {

BuildFlavor make_build_flavor() {
  const char* answers = std::getenv("TELLORA_TEST_DIALOG_ANSWERS");
  const char* log = std::getenv("TELLORA_TEST_DIALOG_LOG");
  return {true, std::make_unique<ScriptedFileDialogs>(answers ? answers : "", log ? log : "")};
}

}  // namespace tellora::platform
