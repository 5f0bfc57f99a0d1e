// A close over work the user left running: an open file dialog, Blogger outcomes a full disk
// kept in memory, a held Blogger exchange.
#include "app/close_protocol_fixture.h"

namespace tellora {
namespace {

using namespace close_test;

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

}  // namespace
}  // namespace tellora
