#include "app/close_protocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "ai/ai_setup.h"
#include "blogger/blogger.h"
#include "documents/file_operation.h"
#include "documents/workspace_store.h"
#include "help/help_commands.h"
#include "news/news_backend.h"
#include "services/ai_backend.h"
#include "support/fake_window.h"
#include "support/memory_secret_backend.h"
#include "support/run_task.h"
#include "support/temp_folder.h"
#include "updates/updates.h"

namespace tellora {
namespace {

using namespace std::chrono_literals;
using test::run_task;
using test_support::FakeWindow;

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
    states.manage(std::make_shared<BloggerBackend>(folder.path(), credentials.value()));
    states.manage(std::make_shared<UpdateBackend>(config::build_app_configuration()));
  }

  CloseHost host() {
    return CloseHost{runtime,
                     states,
                     [this](std::string_view event, const nlohmann::json& payload) {
                       std::lock_guard lock(mutex);
                       events.push_back({std::string(event), payload});
                     },
                     [this](int code) {
                       std::lock_guard lock(mutex);
                       exit_codes.push_back(code);
                     },
                     [this] { return page_gone.load(); },
                     {.watchdog = 150ms, .ai_wait = 100ms, .ai_poll = 5ms}};
  }

  std::vector<std::pair<std::string, nlohmann::json>> recorded_events() {
    std::lock_guard lock(mutex);
    return events;
  }

  std::vector<int> recorded_exits() {
    std::lock_guard lock(mutex);
    return exit_codes;
  }

  Backend& backend() { return states.get<Backend>(); }

  test::TempFolder folder;
  platform::StateRegistry states;
  FakeWindow main{"main", "tellora://localhost/index.html"};
  std::mutex mutex;
  std::vector<std::pair<std::string, nlohmann::json>> events;  // guarded by mutex
  std::vector<int> exit_codes;                                 // guarded by mutex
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
  EXPECT_EQ(events[1], (std::pair<std::string, nlohmann::json>{"tellora:close-aborted", nullptr}));
}

TEST_F(CloseProtocol, ACloseEndsTheNewsRequestsAndAnAbortRenewsTheirSignal) {
  const NewsBackend& news = states.get<NewsBackend>();
  auto before = news.close_signal();
  ASSERT_TRUE(run_task(runtime, request_close(host(), false)));
  EXPECT_TRUE(before.cancelled());
  EXPECT_TRUE(news.close_signal().cancelled());  // a request started now ends at once
  EXPECT_TRUE(run_task(runtime, close_failed(host(), main, 1)));
  EXPECT_FALSE(news.close_signal().cancelled());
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

TEST_F(CloseProtocol, WaitsForAiWorkThenGivesUp) {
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

}  // namespace
}  // namespace tellora
