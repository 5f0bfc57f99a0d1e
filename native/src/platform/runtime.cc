/*
 * Runs detached coroutines on one thread pool beside a second pool for blocking steps, and shuts
 * both down behind a one-shot signal. A wait registers a channel of its own in state shared by all
 * copies of the signal; firing takes the whole list and sends to each channel still alive. Firing
 * is permanent, so a later wait returns without registering.
 */
#include "platform/runtime.h"

#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <cstdio>
#include <exception>

namespace tellora::platform {

Runtime::Runtime(std::size_t workers, std::size_t blocking_threads)
    : workers_(workers), blocking_(blocking_threads) {}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  // The signal fires while the pools still run, since a stopped pool starts no further handlers.
  // Both pools are told to stop before either is joined, and a step already running is waited for.
  stopping_.cancel();
  workers_.stop();
  blocking_.stop();
  workers_.join();
  blocking_.join();
}

void Runtime::spawn(Task<void> task) {
  asio::co_spawn(workers(), std::move(task), [](std::exception_ptr failure) {
    if (!failure) return;
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "tellora: a background task failed: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "tellora: a background task failed\n");
    }
  });
}

Task<void> sleep_for(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

// Each waiter gets a one-slot channel: a send that comes before the receive is kept, so a
// wake-up is never lost, and a pending receive can be cancelled by the racing operator.
using WakeChannel = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

struct CancelSource::State {
  std::mutex mutex;
  bool fired = false;                               // guarded by mutex
  std::vector<std::weak_ptr<WakeChannel>> waiters;  // guarded by mutex
};

CancelSource::CancelSource() : state_(std::make_shared<State>()) {}

void CancelSource::cancel() const {
  std::vector<std::weak_ptr<WakeChannel>> waiters;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->fired) return;
    state_->fired = true;
    // Taken out under the lock, so that the sends below run without holding it.
    waiters.swap(state_->waiters);
  }
  for (auto& weak : waiters) {
    if (auto channel = weak.lock()) channel->try_send(asio::error_code{}, true);
  }
}

bool CancelSource::cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->fired;
}

Task<void> CancelSource::wait() const {
  auto channel = std::make_shared<WakeChannel>(co_await asio::this_coro::executor, 1);
  {
    std::lock_guard lock(state_->mutex);
    // Checked under the same lock that adds the channel: cancel() either finds it in the list or
    // has already set the flag seen here.
    if (state_->fired) co_return;
    // Waits that ended without the signal leave expired entries behind; each new registration
    // clears them out.
    std::erase_if(state_->waiters, [](const auto& weak) { return weak.expired(); });
    state_->waiters.push_back(channel);
  }
  co_await channel->async_receive(asio::use_awaitable);
}

}  // namespace tellora::platform
