// The end-to-end build: WebDriver may drive it, file dialogs are answered from the file
// named by TELLORA_TEST_DIALOG_ANSWERS (logged to TELLORA_TEST_DIALOG_LOG), and the service
// hosts named in the JSON file TELLORA_TEST_SERVICES are connected to loopback ports, with
// the CA certificate file TELLORA_TEST_CA trusted besides the system's. The updater block is
// the JSON file TELLORA_TEST_UPDATER, never the built-in one. The start-up phases are logged
// to TELLORA_TEST_STARTUP_LOG.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/application.h"
#include "platform/gtk_print_surface.h"
#include "platform/scripted_file_dialogs.h"
#include "platform/startup_trace.h"

namespace tellora::platform {

namespace {

// The Google client that the fake services accept; a test value, not a secret.
constexpr char kTestGoogleClientId[] = "tellora-e2e-client.apps.googleusercontent.com";
constexpr char kTestGoogleClientSecret[] = "tellora-e2e-secret";

// The whole file, or nothing when there is none or it cannot be read.
std::string file_named_by(const char* variable) {
  const char* path = std::getenv(variable);
  if (path == nullptr || *path == '\0') return {};
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

BuildFlavor make_build_flavor() {
  if (const char* trace = std::getenv("TELLORA_TEST_STARTUP_LOG"); trace && *trace) {
    enable_startup_trace(trace);
  }
  const char* answers = std::getenv("TELLORA_TEST_DIALOG_ANSWERS");
  const char* log = std::getenv("TELLORA_TEST_DIALOG_LOG");
  HttpTestRouting routing;
  const char* ca = std::getenv("TELLORA_TEST_CA");
  if (const char* services = std::getenv("TELLORA_TEST_SERVICES"); services && *services) {
    routing = parse_test_routing(file_named_by("TELLORA_TEST_SERVICES"), ca ? ca : "");
  }
  return {true,
          std::make_unique<ScriptedFileDialogs>(answers ? answers : "", log ? log : ""),
          std::move(routing),
          gtk_print_surface,
          kTestGoogleClientId,
          kTestGoogleClientSecret,
          file_named_by("TELLORA_TEST_UPDATER")};
}

}  // namespace tellora::platform
