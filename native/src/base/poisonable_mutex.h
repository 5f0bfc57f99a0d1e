// A value behind a mutex that remembers when a holder left by an exception: the value may
// then be half changed, so every later lock is refused for the rest of the run and the
// owner answers its fixed "unavailable" text instead of working on it.
//
//   PoisonableMutex<Store> store(...);
//   auto guard = store.lock();
//   if (!guard) return fail(kUnavailable);   // poisoned
//   (*guard)->field = ...;
//
// Safe from any thread; a guard must stay on the thread that took it.
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace tellora {

template <class T>
class PoisonableMutex {
 public:
  template <class... Args>
  explicit PoisonableMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

  // Holds the lock; poisons the mutex when it is destroyed by an exception that was thrown
  // after it was taken.
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class PoisonableMutex;
    explicit Guard(PoisonableMutex& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}

    PoisonableMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // Waits for the lock; answers nothing, with the lock released again, when it is poisoned.
  std::optional<Guard> lock() {
    Guard guard(*this);
    if (poisoned_) return std::nullopt;
    return std::optional<Guard>(std::move(guard));
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  T value_;                // guarded by mutex_
};

}  // namespace tellora
