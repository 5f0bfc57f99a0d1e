// Shared state of the Blogger commands: where the transfer records live, the credential
// store of the refresh token, the cancel signal that ends a waiting Google authorization,
// the one-permit operation lock and whether this build can talk to Google at all.
//
// Thread safety: created once at start-up and shared by every command task. The path, the
// store handle and the build settings never change; the cancel signal and the permit are
// safe from any thread, and neither ever waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "blogger/google_client.h"
#include "platform/http_client.h"
#include "platform/runtime.h"
#include "settings/credential_store.h"

namespace tellora {

// What the build gives the Blogger subsystem: Google's client and, in test builds only, where
// the Google hosts are reached.
struct BloggerBuild {
  GoogleClientBuild google;
  platform::HttpTestRouting routing;
};

// A counter whose advances wake every current subscriber. A subscription sees only the
// advances made after it was taken; an advance with no subscriber is lost.
class BloggerCancelSignal {
 public:
  class Subscription {
   public:
    // Fires at the first advance after the subscription was taken.
    const platform::CancelSource& advanced() const { return *source_; }

   private:
    friend class BloggerCancelSignal;
    explicit Subscription(std::shared_ptr<platform::CancelSource> source)
        : source_(std::move(source)) {}
    std::shared_ptr<platform::CancelSource> source_;  // the signal keeps only a weak handle
  };

  // Adds one and wakes the subscribers, after its own lock is released. Never waits.
  void advance();
  Subscription subscribe();
  std::uint64_t count() const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t count_ = 0;                                         // guarded by mutex_
  std::vector<std::weak_ptr<platform::CancelSource>> subscribers_;  // guarded by mutex_
};

class BloggerBackend;

// The single permit of the operation lock, given back when dropped.
class BloggerPermit {
 public:
  BloggerPermit(BloggerPermit&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}
  BloggerPermit& operator=(BloggerPermit&&) = delete;
  ~BloggerPermit();

 private:
  friend class BloggerBackend;
  explicit BloggerPermit(std::atomic<bool>* held) : held_(held) {}
  std::atomic<bool>* held_;
};

class BloggerBackend {
 public:
  // Touches neither the records file nor the store. Without `build` Blogger is unconfigured.
  BloggerBackend(std::filesystem::path data_folder,
                 std::shared_ptr<CredentialOperations> credentials, BloggerBuild build = {});

  const std::filesystem::path& transfers_path() const { return transfers_path_; }
  const std::shared_ptr<CredentialOperations>& credentials() const { return credentials_; }
  BloggerCancelSignal& cancel_signal() { return cancel_; }
  bool configured() const { return configured_; }
  const platform::HttpTestRouting& routing() const { return build_.routing; }

  // The client settings when the build's client id has the accepted form.
  std::optional<GoogleClientSettings> client_settings() const;

  // The permit without waiting, or nothing while another operation holds it.
  std::optional<BloggerPermit> try_take_permit();

 private:
  const std::filesystem::path transfers_path_;
  const std::shared_ptr<CredentialOperations> credentials_;
  const BloggerBuild build_;
  BloggerCancelSignal cancel_;
  std::atomic<bool> permit_held_{false};
  const bool configured_;
};

// Raises the cancel signal by one; never fails.
void advance_blogger_cancel(BloggerBackend& blogger);

}  // namespace tellora
