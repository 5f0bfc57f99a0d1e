/*
 * Runs small steps through run_blocking on a real runtime and checks what reaches the waiting
 * caller: a value, a plain success, the step's own error text, or one fixed text in place of an
 * exception. A shared pointer's use count then shows whether finished steps let go of their
 * captures.
 */
#include "base/blocking_step.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "support/run_task.h"

namespace tellora {
namespace {

using test::run_task;

TEST(RunBlocking, PassesAnswersOnAndTurnsAnUnfinishedStepIntoItsText) {
  platform::Runtime runtime(1, 1);
  auto caller = std::this_thread::get_id();
  EXPECT_EQ(run_task(runtime, run_blocking(runtime, [] { return 7; })).value(), 7);
  EXPECT_TRUE(run_task(runtime, run_blocking(runtime, [] {})));
  auto refused =
      run_task(runtime, run_blocking(runtime, []() -> Result<> { return fail("hayır"); }));
  EXPECT_EQ(refused.error(), "hayır");
  auto thrown = run_task(runtime, run_blocking(runtime, []() -> int { throw std::bad_alloc(); }));
  EXPECT_EQ(thrown.error(), kStepFailedMessage);
  auto where = run_task(runtime, run_blocking(runtime, [] { return std::this_thread::get_id(); }));
  EXPECT_NE(where.value(), caller);
}

// The step's captures are destroyed exactly once, however the step ends.
TEST(RunBlocking, KeepsWhatTheStepHolds) {
  platform::Runtime runtime(1, 1);
  auto held = std::make_shared<int>(5);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(run_task(runtime, run_blocking(runtime, [held] { return *held; })).value(), 5);
    auto thrown = [held]() -> int { throw std::runtime_error("lost"); };
    EXPECT_FALSE(run_task(runtime, run_blocking(runtime, thrown)));
  }
  // Six steps ran, three returning and three throwing, so a copy left behind by either kind would
  // raise the count above 1.
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
}  // namespace tellora
