#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "support/run_task.h"

namespace tellora::platform {
namespace {

using namespace std::chrono_literals;

template <class T>
T run(Runtime& runtime, Task<T> task) {
  return test::run_task(runtime, std::move(task));
}

Task<int> slow(int value, std::chrono::milliseconds delay) {
  co_await sleep_for(delay);
  co_return value;
}

// runtime.h brings Asio in before any standard header. Asio then took operator new for its
// memory in this file, while files with a standard header first free that memory with free().
TEST(Runtime, AsioAllocatesItsMemoryAlikeInEveryFile) {
#if !defined(ASIO_HAS_STD_ALIGNED_ALLOC)
  ADD_FAILURE() << "Asio's allocation here depends on the order of includes";
#endif
}

TEST(Runtime, RunsBlockingStepsOffTheWorkerPool) {
  Runtime runtime(2, 2);
  auto worker = std::this_thread::get_id();
  auto step = [&runtime]() -> Task<bool> {
    auto caller = std::this_thread::get_id();
    auto stepped = co_await runtime.run_blocking([] { return std::this_thread::get_id(); });
    co_return stepped != caller;
  };
  EXPECT_TRUE(run(runtime, step()));
  EXPECT_NE(worker, std::thread::id());
}

TEST(Runtime, RacesWorkAgainstCancel) {
  Runtime runtime(2, 1);
  CancelSource cancel;
  EXPECT_EQ(run(runtime, race_cancel(slow(1, 1ms), cancel)), std::optional<int>(1));

  std::thread([cancel] {
    std::this_thread::sleep_for(20ms);
    cancel.cancel();
  }).detach();
  EXPECT_EQ(run(runtime, race_cancel(slow(2, 60s), cancel)), std::nullopt);
  // Once fired, later waits end at once.
  EXPECT_TRUE(cancel.cancelled());
  EXPECT_EQ(run(runtime, race_cancel(slow(3, 60s), cancel)), std::nullopt);
}

TEST(Runtime, TimesOutSlowWork) {
  Runtime runtime(2, 1);
  EXPECT_EQ(run(runtime, with_timeout(slow(4, 60s), 10ms)), std::nullopt);
  EXPECT_EQ(run(runtime, with_timeout(slow(5, 1ms), 60s)), std::optional<int>(5));
}

TEST(Runtime, CancelSourceWakesEveryWaiterAcrossThreads) {
  Runtime runtime(4, 1);
  for (int round = 0; round < 200; ++round) {
    CancelSource cancel;
    std::vector<std::future<std::optional<int>>> waits;
    for (int waiter = 0; waiter < 4; ++waiter) {
      waits.push_back(std::async(std::launch::async, [&runtime, cancel] {
        return run(runtime, race_cancel(slow(0, 60s), cancel));
      }));
    }
    cancel.cancel();
    for (auto& wait : waits) EXPECT_EQ(wait.get(), std::nullopt);
  }
}

// Both branches finishing at the same moment on different workers: the loser's cancellation
// must not race with its own completion.
TEST(Runtime, BranchesFinishingTogetherTakeTurns) {
  Runtime runtime(4, 1);
  std::vector<std::future<void>> rounds;
  for (int caller = 0; caller < 4; ++caller) {
    rounds.push_back(std::async(std::launch::async, [&runtime] {
      for (int round = 0; round < 500; ++round) {
        auto answer = run(runtime, with_timeout(slow(round, 0ms), 0ms));
        if (answer) {
          EXPECT_EQ(*answer, round);
        }
      }
    }));
  }
  for (auto& round : rounds) round.get();
}

}  // namespace
}  // namespace tellora::platform
