/*
 * Drives closes through the fixture's recording host and checks what the page and the process get.
 * request_close announces an epoch to the page, and the page answers with close_ready or
 * close_failed, quoting that epoch. The result shows as an exit code, a restart or a close-aborted
 * event, and the backend's closing flag tells whether the close took hold. Each test builds a
 * fresh fixture, so its first announced close has epoch 1, the literal passed around below. The
 * later cases hold an update first, where a confirmed close replaces the program file and restarts
 * instead of exiting.
 */
#include "app/close_protocol_fixture.h"

namespace tellora {
namespace {

using namespace close_test;

TEST_F(CloseProtocol, ConfirmedCloseExitsWithZero) {
  auto epoch = run_task(runtime, request_close(host(), false));
  ASSERT_TRUE(epoch);
  EXPECT_EQ(epoch.value(), 1u);
  // The event's payload is the epoch itself, the number the page hands back in close_ready.
  EXPECT_EQ(recorded_events(), (decltype(events){{"tellora:before-close", 1}}));

  auto second = run_task(runtime, request_close(host(), false));
  // A request during a pending close is refused without a second event, so the page never has two
  // epochs to choose from.
  EXPECT_EQ(second.error(), "Pencere kapanıyor.");
  EXPECT_EQ(recorded_events().size(), 1u);

  auto ready = run_task(runtime, close_ready(host(), main, 1));
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_TRUE(ready.value().is_null());
  EXPECT_TRUE(backend().closing->load());
  // The mutex is held here, so exit_codes is read directly: recorded_exits() would lock the same
  // non-recursive mutex again.
  std::lock_guard lock(mutex);
  EXPECT_EQ(exit_codes, std::vector<int>{0});
}

TEST_F(CloseProtocol, TheKeysTypedBeforeReachThePageBeforeTheCloseBegins) {
  std::vector<std::size_t> events_seen;
  // host() copies this hook into the CloseHost, so it has to be set before host() is called.
  wait_for_typed_keys = [&] {
    events_seen.push_back(recorded_events().size());
    EXPECT_FALSE(backend().closing->load());
  };
  ASSERT_TRUE(run_task(runtime, request_close(host(), false)));
  // A single 0 proves two things: the hook ran once, and no event had been sent when it did.
  EXPECT_EQ(events_seen, std::vector<std::size_t>{0});
  EXPECT_EQ(event_names(), std::vector<std::string>{"tellora:before-close"});
}

TEST_F(CloseProtocol, ACloseAfterThePageEndedExitsWithoutAskingIt) {
  page_gone = true;
  spawn_close_after_page_gone(host());  // no close pending: nothing to end yet
  // That nothing happens can only be seen by giving the spawned task time to do it.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(recorded_exits().empty());

  // With the page gone there is nobody to wait for: the request itself sets the closing flag and
  // exits, yet still answers with success.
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
  // The counter is raised by hand in place of a real write, so the test decides when the write
  // ends.
  backend().pending_writes->store(1);
  page_gone = true;
  // The page's end is reported twice on purpose; the single 0 expected below shows that only one
  // of the two exits.
  spawn_close_after_page_gone(host());
  spawn_close_after_page_gone(host());
  // 30 ms is well inside the 150 ms watchdog, so the close is still pending while the counter
  // holds the exit back.
  std::this_thread::sleep_for(30ms);
  EXPECT_TRUE(recorded_exits().empty());
  backend().pending_writes->store(0);
  // Polls for at most 200 × 5 ms = 1 s, and stops at the first exit so the usual run stays short.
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
  // Waits up to 2 s for the 150 ms watchdog. The second event ends the loop: the first was
  // before-close, sent by the request.
  for (int wait = 0; wait < 200 && recorded_events().size() < 2; ++wait) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(recorded_events().size(), 2u);
  EXPECT_EQ(recorded_events()[1].first, "tellora:close-aborted");

  // The watchdog's abort made epoch 1 stale, so a page that answers late can no longer close the
  // window.
  auto late = run_task(runtime, close_ready(host(), main, 1));
  EXPECT_EQ(late.error(), "Kapanış isteği artık geçerli değil.");
  // A new close starts at once with a larger epoch.
  EXPECT_EQ(run_task(runtime, request_close(host(), false)).value(), 2u);
}

TEST_F(CloseProtocol, FailedCloseAbortsOnceAndStaleFailuresDoNothing) {
  ASSERT_TRUE(run_task(runtime, request_close(host(), false)));
  // All three calls succeed, but only the first aborts. The repeated 1 and the never issued 7
  // match no pending close, which is why two events are expected and not four.
  EXPECT_TRUE(run_task(runtime, close_failed(host(), main, 1)));
  EXPECT_TRUE(run_task(runtime, close_failed(host(), main, 1)));
  EXPECT_TRUE(run_task(runtime, close_failed(host(), main, 7)));
  auto events = recorded_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], (decltype(events)::value_type{"tellora:close-aborted", nullptr}));
}

TEST_F(CloseProtocol, ACloseEndsTheNewsAndUpdateTransfersAndAnAbortRenewsTheirSignals) {
  const NewsBackend& news = states.get<NewsBackend>();
  // Functions rather than stored signals, because an abort puts new signals in the backends and
  // each check must read the current one.
  const std::vector<std::function<platform::CancelSource()>> signals = {
      [&] { return news.close_signal(); }, [&] { return updates().close_signal(); }};
  std::vector<platform::CancelSource> before;
  // These copies stand for what a transfer already running holds; they must see the cancellation
  // made after they were taken.
  for (const auto& signal : signals) before.push_back(signal());
  ASSERT_TRUE(run_task(runtime, request_close(host(), false)));
  for (std::size_t i = 0; i < signals.size(); ++i) {
    EXPECT_TRUE(before[i].cancelled()) << i;
    EXPECT_TRUE(signals[i]().cancelled()) << i;  // a transfer started now ends at once
  }
  EXPECT_TRUE(run_task(runtime, close_failed(host(), main, 1)));
  // Without renewed signals, each transfer after an aborted close would end at once. Only freshly
  // read signals are checked.
  for (std::size_t i = 0; i < signals.size(); ++i) EXPECT_FALSE(signals[i]().cancelled()) << i;
}

TEST_F(CloseProtocol, RefusesWhileAFileOperationHoldsTheSlot) {
  // The file step is begun and not finished, so the slot is still taken when close_ready runs.
  auto operation = run_task(runtime, run_file_step(runtime, backend()));
  ASSERT_TRUE(operation);
  ASSERT_TRUE(run_task(runtime, request_close(host(), false)));
  // The announcement itself succeeds; the slot is what close_ready trips over, and its refusal
  // also reopens the window, as the abort event and the cleared flag show.
  auto ready = run_task(runtime, close_ready(host(), main, 1));
  EXPECT_EQ(ready.error(), "Dosya işlemi tamamlanmadığı için pencere kapatılmadı.");
  EXPECT_EQ(recorded_events().back().first, "tellora:close-aborted");
  EXPECT_FALSE(backend().closing->load());
}

TEST_F(CloseProtocol, WaitsForAiWorkThenGivesUp) {
  watchdog = 60s;  // the two waits may outlast a short one on a loaded machine
  ASSERT_TRUE(run_task(runtime, request_close(host(), false)));
  (*states.get<AiBackend>().gate->lock())->running_operations = 1;
  // The fixture's host waits 100 ms for AI work, looking every 5 ms, so this call comes back with
  // the refusal after about that long.
  auto ready = run_task(runtime, close_ready(host(), main, 1));
  EXPECT_EQ(ready.error(), "AI isteği veya ayar kaydı henüz bitmediği için pencere kapatılmadı.");
  (*states.get<AiBackend>().gate->lock())->running_operations = 0;
  // The same epoch is accepted now, so giving up on AI work leaves the close pending instead of
  // aborting it.
  EXPECT_TRUE(run_task(runtime, close_ready(host(), main, 1)));
}

TEST_F(CloseProtocol, ChecksTheWindowFirst) {
  ASSERT_TRUE(run_task(runtime, request_close(host(), false)));
  // The address is the main window's; the label alone gets this window refused.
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
  // Had the refused request left its epoch pending, this one would answer "Pencere kapanıyor.".
  EXPECT_TRUE(run_task(runtime, request_close(host(), false)));
}

TEST_F(CloseProtocol, InstallingAHeldUpdateReplacesTheProgramAndRestarts) {
  auto ready = install_held_update();
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_TRUE(ready.value().is_null());
  EXPECT_EQ(test::read_bytes(program_path()),
            test::decoded_base64(test::signed_installer()["payloadBase64"]));
  EXPECT_TRUE(backend().closing->load());
  // The restart takes the place of the exit, so no exit code may be recorded beside it.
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
    // Equal inodes show that each descriptor is open on the very lock file of that name, and that
    // the workspace's comes first.
    EXPECT_EQ(held.st_ino, file.st_ino) << names[i];
  }
}

TEST_F(CloseProtocol, AnotherProgramFileThereReopensTheClose) {
  auto ready = [&] {
    // Renaming puts another file at the program's path instead of new bytes in the old file. The
    // install must leave it alone, even though the update itself is good.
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
  // expect_reopened counts the entries of bin: a half-written file left beside the program would
  // make two.
  expect_reopened(install_held_update(), "the program this process started from");
}

TEST_F(CloseProtocol, AnUnreachableSettingsLockInstallsNothing) {
  // The restart is handed the settings lock too, so when the settings cannot be reached the
  // program file must stay untouched.
  poison(*states.get<AiBackend>().settings);
  expect_reopened(install_held_update(), "the program this process started from");
}

// A failed install whose close can no longer be taken back ends as a plain close.
TEST_F(CloseProtocol, AFailedInstallThatCannotReopenTheCloseExits) {
  program_files.failing_call = "rename";
  // The store is poisoned only at the rename, so the request and the steps before it still find it
  // working. The rename then fails, and reopening needs the store that has just become unusable.
  program_files.before_rename = [this] { poison(*backend().store); };
  auto ready = install_held_update();
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_EQ(test::read_bytes(program_path()), "the program this process started from");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "bin"), fs::directory_iterator()), 1);
  EXPECT_TRUE(backend().closing->load());
  EXPECT_EQ(recorded_exits(), std::vector<int>{0});
  EXPECT_TRUE(recorded_restarts().empty());
  // Neither an error state nor close-aborted is sent: the page is not told of a reopening that did
  // not happen.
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
  // The refused request leaves the update as it was, ready for a later install.
  EXPECT_EQ(update_state_snapshot(updates()).value().status, "downloaded");

  // A close not started for an install installs nothing.
  ASSERT_TRUE(run_task(runtime, close_ready(host(), main, 1)));
  EXPECT_EQ(recorded_exits(), std::vector<int>{0});
  EXPECT_TRUE(recorded_restarts().empty());
  EXPECT_EQ(test::read_bytes(program_path()), "the program this process started from");
}

TEST_F(CloseProtocol, AnInstallRequestOnAPoisonedUpdateStateFails) {
  test::hold_update(updates(), test::verified_update());
  // An update is held, so the error comes from the poisoned state and not from having nothing to
  // install.
  poison(updates().state());
  EXPECT_EQ(run_task(runtime, request_update_install(host(), main)).error(),
            "İmzalı Tellora güncellemesi doğrulanamadı.");
  EXPECT_TRUE(recorded_events().empty());
}

}  // namespace
}  // namespace tellora
