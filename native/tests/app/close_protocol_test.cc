#include "app/close_protocol.h"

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

namespace tellora {
namespace {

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

TEST_F(CloseProtocol, ConfirmedCloseExitsWithZero) {
  auto epoch = run_task(runtime, request_close(host(), false));
  ASSERT_TRUE(epoch);
  EXPECT_EQ(epoch.value(), 1u);
  EXPECT_EQ(recorded_events(), (decltype(events){{"tellora:before-close", 1}}));

  auto second = run_task(runtime, request_close(host(), false));
  EXPECT_EQ(second.error(), "Pencere kapanıyor.");
  EXPECT_EQ(recorded_events().size(), 1u);

  auto ready = run_task(runtime, close_ready(host(), main, 1));
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_TRUE(ready.value().is_null());
  EXPECT_TRUE(backend().closing->load());
  std::lock_guard lock(mutex);
  EXPECT_EQ(exit_codes, std::vector<int>{0});
}

TEST_F(CloseProtocol, TheKeysTypedBeforeReachThePageBeforeTheCloseBegins) {
  std::vector<std::size_t> events_seen;
  wait_for_typed_keys = [&] {
    events_seen.push_back(recorded_events().size());
    EXPECT_FALSE(backend().closing->load());
  };
  ASSERT_TRUE(run_task(runtime, request_close(host(), false)));
  EXPECT_EQ(events_seen, std::vector<std::size_t>{0});
  EXPECT_EQ(event_names(), std::vector<std::string>{"tellora:before-close"});
}

TEST_F(CloseProtocol, ACloseAfterThePageEndedExitsWithoutAskingIt) {
  page_gone = true;
  spawn_close_after_page_gone(host());  // no close pending: nothing to end yet
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(recorded_exits().empty());

  ASSERT_TRUE(run_task(runtime, request_close(host(), false)));
  EXPECT_TRUE(recorded_events().empty());
  EXPECT_TRUE(backend().closing->load());
  EXPECT_EQ(recorded_exits(), std::vector<int>{0});
  EXPECT_EQ(run_task(runtime, request_close(host(), false)).error(), "Pencere kapanıyor.");
}

// The whole process group gets SIGTERM: the page ends after the close was announced to it,
// with a workspace write it sent still running.
TEST_F(CloseProtocol, ThePageEndingDuringACloseExitsOnceItsWritesEnded) {
  ASSERT_TRUE(run_task(runtime, request_close(host(), false)));
  backend().pending_writes->store(1);
  page_gone = true;
  spawn_close_after_page_gone(host());
  spawn_close_after_page_gone(host());
  std::this_thread::sleep_for(30ms);
  EXPECT_TRUE(recorded_exits().empty());
  backend().pending_writes->store(0);
  for (int wait = 0; wait < 200 && recorded_exits().empty(); ++wait) {
    std::this_thread::sleep_for(5ms);
  }
  std::this_thread::sleep_for(200ms);  // past the watchdog, which finds the close confirmed
  EXPECT_EQ(recorded_exits(), std::vector<int>{0});
  EXPECT_EQ(recorded_events(), (decltype(events){{"tellora:before-close", 1}}));
  EXPECT_TRUE(backend().closing->load());
}

TEST_F(CloseProtocol, WatchdogAbortsASilentCloseAndAStaleReadyIsRefused) {
  ASSERT_TRUE(run_task(runtime, request_close(host(), false)));
  for (int wait = 0; wait < 200 && recorded_events().size() < 2; ++wait) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(recorded_events().size(), 2u);
  EXPECT_EQ(recorded_events()[1].first, "tellora:close-aborted");

  auto late = run_task(runtime, close_ready(host(), main, 1));
  EXPECT_EQ(late.error(), "Kapanış isteği artık geçerli değil.");
  // A new close starts at once with a larger epoch.
  EXPECT_EQ(run_task(runtime, request_close(host(), false)).value(), 2u);
}

TEST_F(CloseProtocol, FailedCloseAbortsOnceAndStaleFailuresDoNothing) {
  ASSERT_TRUE(run_task(runtime, request_close(host(), false)));
  EXPECT_TRUE(run_task(runtime, close_failed(host(), main, 1)));
  EXPECT_TRUE(run_task(runtime, close_failed(host(), main, 1)));
  EXPECT_TRUE(run_task(runtime, close_failed(host(), main, 7)));
  auto events = recorded_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], (decltype(events)::value_type{"tellora:close-aborted", nullptr}));
}

TEST_F(CloseProtocol, ACloseEndsTheNewsAndUpdateTransfersAndAnAbortRenewsTheirSignals) {
  const NewsBackend& news = states.get<NewsBackend>();
  const std::vector<std::function<platform::CancelSource()>> signals = {
      [&] { return news.close_signal(); }, [&] { return updates().close_signal(); }};
  std::vector<platform::CancelSource> before;
  for (const auto& signal : signals) before.push_back(signal());
  ASSERT_TRUE(run_task(runtime, request_close(host(), false)));
  for (std::size_t i = 0; i < signals.size(); ++i) {
    EXPECT_TRUE(before[i].cancelled()) << i;
    EXPECT_TRUE(signals[i]().cancelled()) << i;  // a transfer started now ends at once
  }
  EXPECT_TRUE(run_task(runtime, close_failed(host(), main, 1)));
  for (std::size_t i = 0; i < signals.size(); ++i) EXPECT_FALSE(signals[i]().cancelled()) << i;
}

TEST_F(CloseProtocol, RefusesWhileAFileOperationHoldsTheSlot) {
  auto operation = run_task(runtime, run_file_step(runtime, backend()));
  ASSERT_TRUE(operation);
  ASSERT_TRUE(run_task(runtime, request_close(host(), false)));
  auto ready = run_task(runtime, close_ready(host(), main, 1));
  EXPECT_EQ(ready.error(), "Dosya işlemi tamamlanmadığı için pencere kapatılmadı.");
  EXPECT_EQ(recorded_events().back().first, "tellora:close-aborted");
  EXPECT_FALSE(backend().closing->load());
}

// A file dialog left open: it answers when the test does, or as cancelled when a close
// ends it.
class OpenDialog final : public platform::FileDialogs {
 public:
  platform::DialogChoice ask(const platform::DialogRequest&) override {
    std::unique_lock lock(mutex_);
    asked_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return ended_ || answered_; });
    return answered_ ? platform::DialogChoice("file:///tmp/x.tlra") : std::nullopt;
  }
  void end_all() override {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  void resume() override {
    std::lock_guard lock(mutex_);
    ended_ = false;
  }
  bool ended() const override {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  void answer() {
    std::lock_guard lock(mutex_);
    answered_ = true;
    changed_.notify_all();
  }
  void wait_asked() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return asked_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;
  bool ended_ = false;
  bool answered_ = false;
};

// A command that holds the file slot while its dialog is open; answers what the dialog did.
class CloseOverADialog : public CloseProtocol {
 protected:
  void SetUp() override {
    CloseProtocol::SetUp();
    watchdog = 60s;
    auto slot = run_task(runtime, run_file_step(runtime, backend()));
    ASSERT_TRUE(slot);
    command = std::async(std::launch::async, [this, slot = std::move(slot).value()]() mutable {
      auto choice = dialog.ask({});
      { auto ended = std::move(slot); }
      return choice;
    });
    dialog.wait_asked();
  }

  CloseHost close(bool must_end) {
    CloseHost made = host();
    made.must_end = must_end;
    made.dialogs = &dialog;
    return made;
  }

  OpenDialog dialog;
  std::future<platform::DialogChoice> command;
};

TEST_F(CloseOverADialog, TheWindowsCloseIsRefusedAndLeavesTheDialogOpen) {
  ASSERT_TRUE(run_task(runtime, request_close(close(false), false)));
  auto ready = run_task(runtime, close_ready(close(false), main, 1));
  EXPECT_EQ(ready.error(), "Dosya işlemi tamamlanmadığı için pencere kapatılmadı.");
  EXPECT_EQ(command.wait_for(0s), std::future_status::timeout);
  dialog.answer();
  EXPECT_EQ(command.get(), "file:///tmp/x.tlra");
  EXPECT_TRUE(recorded_exits().empty());
}

TEST_F(CloseOverADialog, ASignalsCloseEndsTheDialogAndExits) {
  ASSERT_TRUE(run_task(runtime, request_close(close(true), false)));
  auto ready = run_task(runtime, close_ready(close(false), main, 1));
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_EQ(command.get(), std::nullopt);
  EXPECT_EQ(recorded_exits(), std::vector<int>{0});
}

TEST_F(CloseOverADialog, ASignalDuringTheWindowsCloseMakesItEnd) {
  ASSERT_TRUE(run_task(runtime, request_close(close(false), false)));
  EXPECT_EQ(run_task(runtime, request_close(close(true), false)).error(), "Pencere kapanıyor.");
  auto ready = run_task(runtime, close_ready(close(false), main, 1));
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_EQ(command.get(), std::nullopt);
  EXPECT_EQ(recorded_exits(), std::vector<int>{0});
}

TEST_F(CloseOverADialog, ASignalsCloseEndsTheDialogAlsoWhenThePageHasEnded) {
  page_gone = true;
  ASSERT_TRUE(run_task(runtime, request_close(close(true), false)));
  EXPECT_EQ(command.get(), std::nullopt);
  EXPECT_EQ(recorded_exits(), std::vector<int>{0});
}

TEST_F(CloseOverADialog, AnAbortedSignalsCloseLetsTheNextDialogShow) {
  ASSERT_TRUE(run_task(runtime, request_close(close(true), false)));
  EXPECT_EQ(command.get(), std::nullopt);
  EXPECT_TRUE(dialog.ended());
  EXPECT_TRUE(run_task(runtime, close_failed(close(false), main, 1)));
  EXPECT_FALSE(dialog.ended());
}

// A refused create whose pending record a full disk kept in the file: once the disk has
// room again, the close takes the record out, so that the next start does not block the pair.
class CloseAfterAFullDisk : public CloseProtocol {
 protected:
  void SetUp() override {
    CloseProtocol::SetUp();
    ASSERT_TRUE(save_transfer_records(blogger().transfers_path(), {{"k", pending}, {"o", other}}));
    blogger().unwritten_records() = {{"k", {pending, std::nullopt}}};
  }

  BloggerBackend& blogger() { return states.get<BloggerBackend>(); }

  void expect_written() {
    EXPECT_EQ(load_transfer_records(blogger().transfers_path()).value(),
              (TransferRecords{{"o", other}}));
    EXPECT_TRUE(blogger().unwritten_records().empty());
  }

  TransferRecord pending{std::nullopt, "L", std::nullopt};
  TransferRecord other{"77", "M", "S"};
};

TEST_F(CloseAfterAFullDisk, TheConfirmedCloseWritesTheKeptOutcomes) {
  ASSERT_TRUE(run_task(runtime, request_close(host(), false)));
  ASSERT_TRUE(run_task(runtime, close_ready(host(), main, 1)));
  EXPECT_EQ(recorded_exits(), std::vector<int>{0});
  expect_written();
}

TEST_F(CloseAfterAFullDisk, ACloseWithoutThePageWritesThemToo) {
  ASSERT_TRUE(run_task(runtime, request_close(host(), false)));
  page_gone = true;
  spawn_close_after_page_gone(host());
  for (int wait = 0; wait < 400 && recorded_exits().empty(); ++wait) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(recorded_exits(), std::vector<int>{0});
  expect_written();
}

// A Blogger operation that still holds the permit keeps the outcomes, which are its own.
TEST_F(CloseAfterAFullDisk, AnOperationHoldingThePermitKeepsThem) {
  auto permit = blogger().try_take_permit();
  ASSERT_TRUE(permit);
  ASSERT_TRUE(run_task(runtime, request_close(host(), false)));
  ASSERT_TRUE(run_task(runtime, close_ready(host(), main, 1)));
  EXPECT_EQ(blogger().unwritten_records().size(), 1u);
  EXPECT_EQ(load_transfer_records(blogger().transfers_path()).value().count("k"), 1u);
}

// Blogger answers a send only when told: a Blogger operation holds the file slot meanwhile.
class CloseWhileBloggerWorks : public CloseProtocol {
 protected:
  BloggerBuild blogger_build() override { return {.routing = fake.routing()}; }

  test::FakeServices fake{{"www.googleapis.com"}};
};

// A close that has to end (a signal's) ends the exchange Blogger holds at its deadline, the
// operation ends and the program exits; a close asked for by the window is refused as the
// slot is taken, and one given up before the deadline leaves the exchange alone.
TEST_F(CloseWhileBloggerWorks, OnlyACloseThatHasToEndEndsTheHeldExchange) {
  watchdog = 60s;
  struct Case {
    const char* about;
    bool must_end;
    bool given_up;
    bool exits;
    platform::HttpOutcomeKind outcome;
  } cases[] = {
      {"the window's close", false, false, false, platform::HttpOutcomeKind::Answered},
      {"a signal's close given up", true, true, false, platform::HttpOutcomeKind::Answered},
      // Last: it ends the program.
      {"a signal's close", true, false, true, platform::HttpOutcomeKind::Cancelled},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.about);
    fake.reset();
    fake.script("POST", "/blogger/v3/blogs/100/posts", {{.status = 200, .hold = true}});
    auto& blogger = states.get<BloggerBackend>();
    auto permit = blogger.try_take_permit();
    ASSERT_TRUE(permit);
    auto slot = run_task(runtime, run_file_step(runtime, backend()));
    ASSERT_TRUE(slot);
    auto client = blogger_http_client(blogger, runtime).value();
    auto operation = std::async(std::launch::async, [&, permit = std::move(*permit),
                                                     slot = std::move(slot).value()]() mutable {
      platform::HttpRequest create{.method = "POST",
                                   .url = "https://www.googleapis.com/blogger/v3/blogs/100/posts",
                                   .body_limit = 1024};
      auto outcome = run_task(runtime, client->send(create));
      { auto ended = std::move(slot); }
      { auto returned = std::move(permit); }
      return outcome.kind;
    });
    fake.wait_held(1);
    CloseHost close = host();
    close.must_end = one.must_end;
    close.timings.service_work = 100ms;
    close.timings.ai_wait = 30s;  // only the end of the operation ends the wait
    auto epoch = run_task(runtime, request_close(close, false));
    ASSERT_TRUE(epoch);
    if (one.given_up) {
      EXPECT_TRUE(run_task(runtime, close_failed(close, main, epoch.value())));
    }
    auto ready = run_task(runtime, close_ready(close, main, epoch.value()));
    if (!one.exits) {
      EXPECT_EQ(ready.error(), one.given_up
                                   ? "Kapanış isteği artık geçerli değil."
                                   : "Dosya işlemi tamamlanmadığı için pencere kapatılmadı.");
      std::this_thread::sleep_for(300ms);  // past the deadline the close would have set
      EXPECT_EQ(operation.wait_for(0s), std::future_status::timeout);
      fake.release();
    }
    EXPECT_EQ(operation.get(), one.outcome);
    EXPECT_EQ(static_cast<bool>(ready), one.exits);
    EXPECT_EQ(recorded_exits(), one.exits ? std::vector<int>{0} : std::vector<int>{});
    fake.release();
  }
}

TEST_F(CloseProtocol, WaitsForAiWorkThenGivesUp) {
  watchdog = 60s;  // the two waits may outlast a short one on a loaded machine
  ASSERT_TRUE(run_task(runtime, request_close(host(), false)));
  (*states.get<AiBackend>().gate->lock())->running_operations = 1;
  auto ready = run_task(runtime, close_ready(host(), main, 1));
  EXPECT_EQ(ready.error(), "AI isteği veya ayar kaydı henüz bitmediği için pencere kapatılmadı.");
  (*states.get<AiBackend>().gate->lock())->running_operations = 0;
  EXPECT_TRUE(run_task(runtime, close_ready(host(), main, 1)));
}

TEST_F(CloseProtocol, ChecksTheWindowFirst) {
  ASSERT_TRUE(run_task(runtime, request_close(host(), false)));
  FakeWindow other{"print", "tellora://localhost/index.html"};
  EXPECT_EQ(run_task(runtime, close_ready(host(), other, 1)).error(),
            "Bu pencerenin yerel belge erişimi yok.");
  EXPECT_EQ(run_task(runtime, close_failed(host(), other, 1)).error(),
            "Bu pencerenin yerel belge erişimi yok.");
}

TEST_F(CloseProtocol, UpdateInstallWithoutAPreparedUpdateWithdrawsTheEpoch) {
  auto refused = run_task(runtime, request_close(host(), true));
  EXPECT_EQ(refused.error(), "Kurulmaya hazır bir güncelleme bulunamadı.");
  EXPECT_TRUE(recorded_events().empty());
  EXPECT_TRUE(run_task(runtime, request_close(host(), false)));
}

TEST_F(CloseProtocol, InstallingAHeldUpdateReplacesTheProgramAndRestarts) {
  auto ready = install_held_update();
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_TRUE(ready.value().is_null());
  EXPECT_EQ(test::read_bytes(program_path()),
            test::decoded_base64(test::signed_installer()["payloadBase64"]));
  EXPECT_TRUE(backend().closing->load());
  EXPECT_TRUE(recorded_exits().empty());

  // The restart gets the two descriptors holding the instance locks.
  const auto restarts = recorded_restarts();
  ASSERT_EQ(restarts.size(), 1u);
  ASSERT_EQ(restarts[0].size(), 2u);
  const char* names[] = {"workspace.lock", "settings.lock"};
  for (std::size_t i = 0; i < 2; ++i) {
    struct stat held;
    struct stat file;
    ASSERT_EQ(::fstat(restarts[0][i], &held), 0);
    ASSERT_EQ(::stat((folder / names[i]).c_str(), &file), 0);
    EXPECT_EQ(held.st_ino, file.st_ino) << names[i];
  }
}

TEST_F(CloseProtocol, AnotherProgramFileThereReopensTheClose) {
  auto ready = [&] {
    test::write_bytes(folder / "bin" / "new", "a package's own upgrade");
    fs::rename(folder / "bin" / "new", program_path());
    return install_held_update();
  }();
  expect_reopened(ready, "a package's own upgrade");
  // A second click arms the next close.
  ASSERT_TRUE(run_task(runtime, request_update_install(host(), main)));
  EXPECT_EQ(recorded_events().back(), (decltype(events)::value_type{"tellora:before-close", 2}));
}

TEST_F(CloseProtocol, AFailedWriteReopensTheCloseAndLeavesNoTemporaryFile) {
  program_files.failing_call = "write";
  expect_reopened(install_held_update(), "the program this process started from");
}

TEST_F(CloseProtocol, AnUnreachableSettingsLockInstallsNothing) {
  poison(*states.get<AiBackend>().settings);
  expect_reopened(install_held_update(), "the program this process started from");
}

// A failed install whose close can no longer be taken back ends as a plain close.
TEST_F(CloseProtocol, AFailedInstallThatCannotReopenTheCloseExits) {
  program_files.failing_call = "rename";
  program_files.before_rename = [this] { poison(*backend().store); };
  auto ready = install_held_update();
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_EQ(test::read_bytes(program_path()), "the program this process started from");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "bin"), fs::directory_iterator()), 1);
  EXPECT_TRUE(backend().closing->load());
  EXPECT_EQ(recorded_exits(), std::vector<int>{0});
  EXPECT_TRUE(recorded_restarts().empty());
  EXPECT_EQ(event_names(),
            (std::vector<std::string>{"tellora:update-state", "tellora:before-close"}));
}

TEST_F(CloseProtocol, AnInstallRequestNeedsAHeldUpdateAndNoOtherClose) {
  FakeWindow other{"print", "tellora://localhost/index.html"};
  EXPECT_EQ(run_task(runtime, request_update_install(host(), other)).error(),
            "Bu pencerenin yerel belge erişimi yok.");
  EXPECT_EQ(run_task(runtime, request_update_install(host(), main)).error(),
            "Kurulmaya hazır bir güncelleme bulunamadı.");
  EXPECT_TRUE(recorded_events().empty());

  test::hold_update(updates(), test::verified_update());
  ASSERT_TRUE(run_task(runtime, request_close(host(), false)));
  EXPECT_EQ(run_task(runtime, request_update_install(host(), main)).error(), "Pencere kapanıyor.");
  EXPECT_EQ(update_state_snapshot(updates()).value().status, "downloaded");

  // A close not started for an install installs nothing.
  ASSERT_TRUE(run_task(runtime, close_ready(host(), main, 1)));
  EXPECT_EQ(recorded_exits(), std::vector<int>{0});
  EXPECT_TRUE(recorded_restarts().empty());
  EXPECT_EQ(test::read_bytes(program_path()), "the program this process started from");
}

TEST_F(CloseProtocol, AnInstallRequestOnAPoisonedUpdateStateFails) {
  test::hold_update(updates(), test::verified_update());
  poison(updates().state());
  EXPECT_EQ(run_task(runtime, request_update_install(host(), main)).error(),
            "İmzalı Tellora güncellemesi doğrulanamadı.");
  EXPECT_TRUE(recorded_events().empty());
}

}  // namespace
}  // namespace tellora
