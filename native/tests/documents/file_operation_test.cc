#include "documents/file_operation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include "base/blocking_step.h"
#include "commands/file_access.h"
#include "documents/guarded_overwrite.h"
#include "support/run_task.h"
#include "support/temp_folder.h"

namespace tellora {
namespace {

using test::read_bytes;
using test::run_task;
using test::TempFolder;
using test::write_bytes;

class FileOperationTest : public testing::Test {
 protected:
  Result<FileOperation> claim() { return run_task(runtime_, run_file_step(runtime_, backend_)); }

  template <class F>
  auto step(F body) {
    return run_task(runtime_,
                    run_blocking(runtime_, [this, body] { return with_store(backend_, body); }));
  }

  // What a save step does: the currency test, then the guarded replacement of `target`.
  Result<> save(const FileOperation& operation, const std::filesystem::path& target) {
    return step([&operation, target](WorkspaceStore& store) -> Result<> {
      if (auto current = check_file_operation(store, operation.generation()); !current) {
        return current;
      }
      return guarded_overwrite(target, "saved", read_bytes(target), false);
    });
  }

  TempFolder folder_;
  Backend backend_{open_workspace_store(folder_.path()).value()};
  platform::Runtime runtime_{2, 2};
};

TEST_F(FileOperationTest, ASecondOperationFailsAtOnceWhileOneRuns) {
  auto first = claim();
  ASSERT_TRUE(first);
  EXPECT_EQ(claim().error(), kFileOperationBusyMessage);
  { auto done = std::move(first).value(); }
  EXPECT_TRUE(claim());
}

TEST_F(FileOperationTest, NoOperationStartsWhileACloseIsPendingOrConfirmed) {
  auto epoch = step(next_close_epoch).value();
  ASSERT_TRUE(epoch);
  EXPECT_EQ(claim().error(), kFileOperationBusyMessage);
  ASSERT_TRUE(step([&](WorkspaceStore& s) { return confirm_close(s, 0, *epoch); }).value());
  EXPECT_EQ(claim().error(), kFileOperationBusyMessage);
}

TEST_F(FileOperationTest, ACloseRequestCancelsTheRunningOperationAndIsRefusedByIt) {
  auto target = folder_ / "letter.txt";
  write_bytes(target, "original");
  auto operation = std::move(claim()).value();

  // The window is asked to close while the save dialog is open.
  auto epoch = *step(next_close_epoch).value();
  auto confirmed =
      step([&](WorkspaceStore& s) { return confirm_close(s, *backend_.pending_writes, epoch); });
  EXPECT_EQ(confirmed.error(), kCloseRefusedMessage);
  EXPECT_EQ(step([&](WorkspaceStore& s) { return cancel_close_epoch(s, epoch); }).value(), false);

  // The dialog returns after the close was aborted: the save still stops before writing.
  EXPECT_EQ(save(operation, target).error(), kFileOperationCancelledMessage);
  EXPECT_EQ(read_bytes(target), "original");
  EXPECT_FALSE(std::filesystem::exists(previous_path(target)));

  { auto done = std::move(operation); }
  auto next = std::move(claim()).value();
  EXPECT_TRUE(save(next, target));
  EXPECT_EQ(read_bytes(target), "saved");
}

TEST_F(FileOperationTest, AConfirmedCloseCancelsTheOperation) {
  auto operation = std::move(claim()).value();
  ASSERT_TRUE(step([&](WorkspaceStore& s) { s.close_confirmed = true; }));
  EXPECT_EQ(step([&](WorkspaceStore& s) {
              return check_file_operation(s, operation.generation());
            }).error(),
            kFileOperationCancelledMessage);
}

TEST_F(FileOperationTest, StepsThatDoNotCompleteAndAPoisonedStoreAnswerTheirTexts) {
  auto operation = std::move(claim()).value();
  auto thrown = step([](WorkspaceStore&) -> Result<> { throw std::runtime_error("lost"); });
  EXPECT_EQ(thrown.error(), kStepFailedMessage);
  EXPECT_EQ(step(next_close_epoch).error(), kStoreUnavailableMessage);
  EXPECT_EQ(claim().error(), kStoreUnavailableMessage);
  // Dropping the operation on a poisoned store does nothing.
}

// A long store step (a large workspace write) holds the lock; the worker that drops the
// operation must not wait for it.
TEST_F(FileOperationTest, ReleaseDoesNotWaitForTheStoreLock) {
  auto operation = std::make_unique<FileOperation>(std::move(claim()).value());
  std::future<void> released;
  {
    auto held = backend_.store->lock();
    ASSERT_TRUE(held);
    released = std::async(std::launch::async, [&] { operation.reset(); });
    // Generous: a release that waits for the lock would wait until the end of this scope.
    EXPECT_EQ(released.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  }
  released.wait();
  EXPECT_TRUE(claim());
}

}  // namespace
}  // namespace tellora
