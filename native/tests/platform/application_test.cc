#include "platform/application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/gtk_file_dialogs.h"

namespace tellora::platform {
namespace {

using namespace std::chrono_literals;

// A command's follow-up may still run on a worker when the program ends, as a store's starting
// of spell checking does after its answer.
Task<void> touch_application_later(Application& app, std::promise<void>& started,
                                   std::atomic<bool>& finished) {
  started.set_value();
  std::this_thread::sleep_for(50ms);
  app.start_spell_checking();
  finished = true;
  co_return;
}

TEST(Application, LetsARunningTaskFinishBeforeAnyOfItsPartsGo) {
  std::atomic<bool> finished = false;
  {
    Application app{std::make_shared<const config::AppConfiguration>(),
                    {false, std::make_unique<GtkFileDialogs>(), {}},
                    {}};
    std::promise<void> started;
    app.runtime().spawn(touch_application_later(app, started, finished));
    started.get_future().wait();
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace tellora::platform
