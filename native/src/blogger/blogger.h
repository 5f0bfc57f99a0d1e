// Shared state of the Blogger commands: where the transfer records live, the credential
// store of the refresh token, the cancel signal that ends a waiting Google authorization,
// the one-permit operation lock and whether this build can talk to Google at all.
//
// Thread safety: created once at start-up and shared by every command task. The path, the
// store handle and the build settings never change; the cancel signals and the permit are
// safe from any thread, and neither ever waits; the unwritten records belong to the holder
// of the permit.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "blogger/google_client.h"
#include "blogger/transfer_records.h"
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
  // Ends the exchanges of the running operations' clients (see `blogger_http_client`).
  BloggerCancelSignal& cutoff_signal() { return cutoff_; }
  // The close whose deadline ends the running operations, 0 for none.
  std::atomic<std::uint64_t>& cutoff_epoch() { return cutoff_epoch_; }
  bool operation_running() const { return permit_held_.load(); }
  // What sends could not write to the records; used only while holding the permit.
  UnwrittenRecords& unwritten_records() { return unwritten_; }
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
  BloggerCancelSignal cutoff_;
  std::atomic<std::uint64_t> cutoff_epoch_{0};
  UnwrittenRecords unwritten_;
  std::atomic<bool> permit_held_{false};
  const bool configured_;
};

// Raises the cancel signal by one; never fails.
void advance_blogger_cancel(BloggerBackend& blogger);

// A close that has to end whatever a service holds (a signal's, the session's) arms the cutoff
// for its epoch; at its deadline it fires it, which ends the exchanges still running, unless
// the close was given up and disarmed it meanwhile.
void arm_blogger_cutoff(BloggerBackend& blogger, std::uint64_t epoch);
void fire_blogger_cutoff(BloggerBackend& blogger, std::uint64_t epoch);
void disarm_blogger_cutoff(BloggerBackend& blogger, std::uint64_t epoch);
// Whether the close of `epoch` need not wait for a Blogger operation: none runs, or the close
// did not arm the cutoff, so that nothing would end the operation.
bool blogger_idle_for_close(BloggerBackend& blogger, std::uint64_t epoch);

}  // namespace tellora
