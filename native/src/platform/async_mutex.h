// An asynchronous mutex around a value: a task that waits for it is suspended, so no
// worker thread blocks. The lock is handed to waiters in arrival order. Guards release it
// on every path (RAII). Safe from any thread; a waiter must not be abandoned while it waits.
#pragma once

#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/runtime.h"

namespace tellora::platform {

template <class T>
class AsyncMutex : public std::enable_shared_from_this<AsyncMutex<T>> {
 public:
  template <class... Args>
  explicit AsyncMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

  class Guard {
   public:
    explicit Guard(std::shared_ptr<AsyncMutex> owner) : owner_(std::move(owner)) {}
    Guard(Guard&& other) noexcept : owner_(std::move(other.owner_)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_) owner_->unlock();
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    std::shared_ptr<AsyncMutex> owner_;
  };

  // Waits (suspended) until the lock is free; the guard holds it. Hold the mutex in a
  // shared_ptr.
  Task<Guard> lock() {
    std::shared_ptr<Channel> channel;
    {
      std::lock_guard lock(mutex_);
      if (!locked_) {
        locked_ = true;
        co_return Guard(this->shared_from_this());
      }
      channel = std::make_shared<Channel>(co_await asio::this_coro::executor, 1);
      waiters_.push_back(channel);
    }
    co_await channel->async_receive(asio::use_awaitable);
    co_return Guard(this->shared_from_this());
  }

 private:
  using Channel = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

  // Hands the lock to the next waiter, or frees it.
  void unlock() {
    std::lock_guard lock(mutex_);
    while (!waiters_.empty()) {
      auto next = std::move(waiters_.front());
      waiters_.pop_front();
      if (next->try_send(asio::error_code{}, true)) return;
    }
    locked_ = false;
  }

  std::mutex mutex_;
  bool locked_ = false;                           // guarded by mutex_
  std::deque<std::shared_ptr<Channel>> waiters_;  // guarded by mutex_
  T value_;                                       // guarded by the async lock
};

}  // namespace tellora::platform
