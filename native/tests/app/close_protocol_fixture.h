// The close protocol's fixture: a workspace, the services' states and an update backend in a
// temporary folder, with the events, exits and restarts a close asks for recorded.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "ai/ai_setup.h"
#include "app/close_protocol.h"
#include "blogger/blogger.h"
#include "blogger/blogger_http.h"
#include "blogger/transfer_records.h"
#include "documents/file_operation.h"
#include "documents/workspace_store.h"
#include "help/help_commands.h"
#include "news/news_backend.h"
#include "services/ai_backend.h"
#include "settings/settings_store.h"
#include "support/fake_program_file.h"
#include "support/fake_services.h"
#include "support/fake_window.h"
#include "support/faulty_file_system.h"
#include "support/memory_secret_backend.h"
#include "support/run_task.h"
#include "support/temp_folder.h"
#include "support/update_fixture.h"
#include "updates/updates.h"

namespace tellora::close_test {

using namespace std::chrono_literals;
using test::run_task;
using test_support::FakeWindow;
namespace fs = std::filesystem;

// The program file's calls: one may fail, after a hook ran.
class ProgramFiles : public test::FaultyFileSystem {
 public:
  std::function<void()> before_rename;
  int rename(const fs::path& from, const fs::path& to) override {
    if (before_rename) before_rename();
    return FaultyFileSystem::rename(from, to);
  }
};

template <class T>
void poison(PoisonableMutex<T>& mutex) {
  try {
    auto held = mutex.lock();
    throw std::runtime_error("failure while holding the lock");
  } catch (const std::runtime_error&) {
  }
}

class CloseProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = open_workspace_store(folder.path());
    ASSERT_TRUE(store);
    states.manage(std::make_shared<Backend>(std::move(store).value()));
    auto credentials = CredentialStore::create(
        std::string(config::kIdentifier), std::make_shared<test_support::MemorySecretBackend>());
    ASSERT_TRUE(credentials);
    states.manage(create_ai_backend(folder.path(), credentials.value()).value());
    states.manage(std::make_shared<HelpBackend>());
    states.manage(create_news_backend());
    states.manage(
        std::make_shared<BloggerBackend>(folder.path(), credentials.value(), blogger_build()));
    fs::create_directory(folder / "bin");
    test::write_bytes(program_path(), "the program this process started from");
    UpdateBackendOptions options;
    options.program = std::make_shared<test::FakeProgramFile>(program_path(), program_files);
    states.manage(init_update_controller(test::updater_configuration(test::updater_block()),
                                         folder.path(), std::move(options)));
  }

  fs::path program_path() const { return folder / "bin" / "tellora-automation"; }
  virtual BloggerBuild blogger_build() { return {}; }

  // Short, so that the cases about it end soon; a case that must not meet it sets more.
  std::chrono::milliseconds watchdog = 150ms;
  std::function<void()> wait_for_typed_keys;

  CloseHost host() {
    return CloseHost{runtime,
                     states,
                     [this](std::string_view event, const nlohmann::ordered_json& payload) {
                       std::lock_guard lock(mutex);
                       events.push_back({std::string(event), payload});
                     },
                     [this](int code) {
                       std::lock_guard lock(mutex);
                       exit_codes.push_back(code);
                     },
                     [this](std::vector<int> locks) {
                       std::lock_guard lock(mutex);
                       restarts.push_back(std::move(locks));
                     },
                     [this] { return page_gone.load(); },
                     wait_for_typed_keys,
                     {.watchdog = watchdog, .ai_wait = 100ms, .ai_poll = 5ms}};
  }

  std::vector<std::pair<std::string, nlohmann::ordered_json>> recorded_events() {
    std::lock_guard lock(mutex);
    return events;
  }

  std::vector<int> recorded_exits() {
    std::lock_guard lock(mutex);
    return exit_codes;
  }

  std::vector<std::vector<int>> recorded_restarts() {
    std::lock_guard lock(mutex);
    return restarts;
  }

  Backend& backend() { return states.get<Backend>(); }
  UpdateBackend& updates() { return states.get<UpdateBackend>(); }

  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& [name, payload] : recorded_events()) names.push_back(name);
    return names;
  }

  // A held update, its install requested and the close confirmed by the page; the answer of
  // close_ready.
  Result<nlohmann::ordered_json> install_held_update() {
    test::hold_update(updates(), test::verified_update());
    auto requested = run_task(runtime, request_update_install(host(), main));
    EXPECT_TRUE(requested) << requested.error();
    EXPECT_EQ(event_names(),
              (std::vector<std::string>{"tellora:update-state", "tellora:before-close"}));
    return run_task(runtime, close_ready(host(), main, 1));
  }

  // The close reopened: the page got the error state and its controls back, the update is
  // still installable and the program file as it was.
  void expect_reopened(const Result<nlohmann::ordered_json>& ready, const std::string& before) {
    EXPECT_EQ(ready.error(), "Güncelleme kurulamadı.");
    EXPECT_EQ(test::read_bytes(program_path()), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "bin"), fs::directory_iterator()), 1);
    EXPECT_TRUE(recorded_restarts().empty());
    EXPECT_TRUE(recorded_exits().empty());
    EXPECT_FALSE(backend().closing->load());
    const auto events = recorded_events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].first, "tellora:update-state");
    EXPECT_EQ(events[2].second["status"], "error");
    EXPECT_EQ(events[2].second["message"], "Güncelleme kurulamadı. Belgen açık kaldı.");
    EXPECT_EQ(events[2].second["canInstall"], true);
    EXPECT_EQ(events[3].first, "tellora:close-aborted");
    // The events carry the state's keys in the order of the commands' answers.
    for (const auto& event : {events[0], events[2]}) {
      std::vector<std::string> keys;
      for (const auto& item : event.second.items()) keys.push_back(item.key());
      EXPECT_EQ(keys, (std::vector<std::string>{"version", "status", "automatic", "message",
                                                "canCheck", "canInstall"}));
    }
  }

  test::TempFolder folder;
  ProgramFiles program_files;
  platform::StateRegistry states;
  FakeWindow main{"main", "tellora://localhost/index.html"};
  std::mutex mutex;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events;  // guarded by mutex
  std::vector<int> exit_codes;                                         // guarded by mutex
  std::vector<std::vector<int>> restarts;                              // guarded by mutex
  std::atomic<bool> page_gone = false;
  // Last, so that its threads (a close's watchdog among them) end before what they use goes.
  platform::Runtime runtime{2, 2};
};

}  // namespace tellora::close_test
