/*
 * Coordinates Blogger operations with cancelling and window closes through atomics and briefly
 * held locks. One flag serves as the operation permit, which a dropped permit clears. A close arms
 * the cutoff with its epoch, and firing, disarming and the idle check act on that epoch only while
 * it is still the armed one.
 */
#include "blogger/blogger.h"

namespace tellora {

void BloggerCancelSignal::advance() {
  std::vector<std::shared_ptr<platform::CancelSource>> woken;
  {
    std::lock_guard lock(mutex_);
    ++count_;
    for (auto& weak : subscribers_) {
      if (auto source = weak.lock()) woken.push_back(std::move(source));
    }
    subscribers_.clear();  // each subscription fires once; later advances change nothing for it
  }
  // Cancelled outside the lock, so whatever a cancel wakes can subscribe again without a deadlock;
  // the strong handles keep each source alive until then.
  for (auto& source : woken) source->cancel();
}

BloggerCancelSignal::Subscription BloggerCancelSignal::subscribe() {
  auto source = std::make_shared<platform::CancelSource>();
  std::lock_guard lock(mutex_);
  // Dropped subscriptions are swept here, so they do not pile up between advances.
  std::erase_if(subscribers_, [](const auto& weak) { return weak.expired(); });
  subscribers_.push_back(source);
  return Subscription(std::move(source));
}

std::uint64_t BloggerCancelSignal::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

BloggerPermit::~BloggerPermit() {
  if (held_ != nullptr) held_->store(false);
}

// `build_` is declared before `configured_`, so the last initializer reads the member already
// filled, not the moved-from parameter.
BloggerBackend::BloggerBackend(std::filesystem::path data_folder,
                               std::shared_ptr<CredentialOperations> credentials,
                               BloggerBuild build)
    : transfers_path_(std::move(data_folder) / "blogger-transfers.json"),
      credentials_(std::move(credentials)),
      build_(std::move(build)),
      configured_(google_client_settings(build_.google).has_value()) {}

std::optional<GoogleClientSettings> BloggerBackend::client_settings() const {
  return google_client_settings(build_.google);
}

std::optional<BloggerPermit> BloggerBackend::try_take_permit() {
  bool expected = false;
  if (!permit_held_.compare_exchange_strong(expected, true)) return std::nullopt;
  return BloggerPermit(&permit_held_);
}

void advance_blogger_cancel(BloggerBackend& blogger) { blogger.cancel_signal().advance(); }

void arm_blogger_cutoff(BloggerBackend& blogger, std::uint64_t epoch) {
  blogger.cutoff_epoch().store(epoch);
}

void fire_blogger_cutoff(BloggerBackend& blogger, std::uint64_t epoch) {
  if (blogger.cutoff_epoch().load() == epoch) blogger.cutoff_signal().advance();
}

void disarm_blogger_cutoff(BloggerBackend& blogger, std::uint64_t epoch) {
  // Clears the epoch only if it is still this close's: disarming 3 while 4 is armed changes
  // nothing.
  blogger.cutoff_epoch().compare_exchange_strong(epoch, 0);
}

bool blogger_idle_for_close(BloggerBackend& blogger, std::uint64_t epoch) {
  return blogger.cutoff_epoch().load() != epoch || !blogger.operation_running();
}

}  // namespace tellora
