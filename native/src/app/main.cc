// The process entry: refuses "--qa-" arguments, builds the configuration on its own
// 8 MiB-stack thread, then runs the application until it closes. A start-up failure is told
// on standard error and, where there is a display, in a dialog.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "app/router.h"
#include "app/startup.h"
#include "config/app_configuration.h"
#include "platform/application.h"
#include "platform/failure_dialog.h"
#include "platform/inherited_children.h"
#include "platform/page_painting.h"
#include "platform/program_file.h"
#include "platform/startup_trace.h"

namespace {

constexpr std::size_t kConfigurationStack = 8 * 1024 * 1024;

[[noreturn]] void leave(int code) {
  std::fflush(nullptr);
  // Worker threads may still wait on the finished main loop; the process ends here.
  std::_Exit(code);
}

// Started from the desktop, the program has no other way to tell why it did not start.
[[noreturn]] void fail_start(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  tellora::platform::show_failure_dialog("Tellora", text);
  leave(101);
}

struct ConfigurationJob {
  std::shared_ptr<const tellora::config::AppConfiguration> config;
};

void* build_configuration(void* data) {
  auto* job = static_cast<ConfigurationJob*>(data);
  try {
    job->config = std::make_shared<const tellora::config::AppConfiguration>(
        tellora::config::build_app_configuration());
  } catch (...) {
    job->config = nullptr;
  }
  return nullptr;
}

std::shared_ptr<const tellora::config::AppConfiguration> configuration_on_large_stack() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConfigurationStack);
  ConfigurationJob job;
  pthread_t thread;
  int failure = pthread_create(&thread, &attributes, build_configuration, &job);
  pthread_attr_destroy(&attributes);
  if (failure != 0) fail_start("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.config) fail_start("the generated Vantor `Context` panicked during creation");
  return job.config;
}

}  // namespace

int main(int argc, char** argv) {
  tellora::platform::trace_startup("entry");
  // Before anything can change the environment or the file behind this process.
  auto program = tellora::platform::record_running_program(argc, argv);
  // Before anything starts a child: any there is now was left by a restart into an update.
  tellora::platform::reap_inherited_children();
  // Before any thread reads the environment; after the program's own was recorded, so that a
  // restart decides anew.
  tellora::platform::choose_page_painting();
  for (int index = 1; index < argc; ++index) {
    std::string_view argument(argv[index]);
    if (argument.size() >= 5 && argument.substr(0, 5) == "--qa-") {
      std::fputs("QA kökü bu derlemede kullanılamaz.\n", stderr);
      leave(1);
    }
  }
  auto config = configuration_on_large_stack();
  tellora::platform::Application app(
      config, tellora::platform::make_build_flavor(),
      {tellora::invoke_router,
       [program](tellora::platform::Application& app) { return tellora::setup_app(app, program); },
       tellora::on_window_event, tellora::read_command_json, tellora::on_page_gone});
  auto outcome = app.run(tellora::on_exit_requested);
  if (outcome.setup_error) {
    fail_start(std::string(tellora::kStartupFailure) + ": " + *outcome.setup_error);
  }
  leave(outcome.exit_code);
}
