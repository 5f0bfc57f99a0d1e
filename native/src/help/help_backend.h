// Shared state of the help and reference commands: the HTTP client of the help service and
// the two wikis, and the gate every help question and reference lookup passes before it is
// sent. The gate decides whether a request may start (not while the window closes), how
// many run at once (one question, three lookups), cancels a running request by its id and
// remembers up to 32 ids cancelled before their request arrived.
//
// Thread safety: the backend is a set of shared handles, safe from any thread. The gate's
// lock is held only for short steps; nothing is awaited under it, and firing a cancel handle
// only wakes waiters. A poisoned gate refuses registrations with the connection text, and
// cancels and the close hooks then do nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/close_mark.h"
#include "base/poisonable_mutex.h"
#include "base/result.h"
#include "platform/browser.h"
#include "platform/http_client.h"
#include "platform/runtime.h"
#include "services/ai_clock.h"

namespace tellora {

enum class HelpKind : std::uint8_t { Question = 0, Lookup = 1 };

inline constexpr std::size_t kMaxEarlyHelpCancels = 32;
inline constexpr std::size_t kMaxHelpIdBytes = 100;
inline constexpr std::string_view kHelpClosingMessage = "Pencere kapanıyor. İşlem başlatılmadı.";

// The fixed texts of one kind.
struct HelpKindTexts {
  std::string_view connection;
  std::string_view busy;
  std::string_view cancelled;
  std::string_view time_limit;
  std::string_view rate_limited;
  std::string_view unavailable_prefix;  // the status and then unavailable_suffix follow
  std::string_view unavailable_suffix;
  std::string_view invalid_reply;
};
const HelpKindTexts& help_texts(HelpKind kind);

// How many requests of a kind may run at once.
inline std::size_t help_limit(HelpKind kind) { return 2 * static_cast<std::size_t>(kind) + 1; }

using HelpKey = std::pair<HelpKind, std::string>;

// The sending side of a request's cancel signal: firing wakes the request; dropping it
// (its entry left the gate) wakes a waiting request too, which takes it as a cancel.
class HelpCancelSender {
 public:
  HelpCancelSender() = default;
  HelpCancelSender(HelpCancelSender&&) = default;
  HelpCancelSender& operator=(HelpCancelSender&&) = default;
  ~HelpCancelSender() {
    if (signal_) signal_->cancel();
  }
  void fire() const { signal_->cancel(); }
  const platform::CancelSource& receiver() const { return *signal_; }

 private:
  std::unique_ptr<platform::CancelSource> signal_ = std::make_unique<platform::CancelSource>();
};

struct HelpGate {
  CloseMark closing;
  std::deque<HelpKey> cancelled;  // oldest first, at most kMaxEarlyHelpCancels
  std::map<HelpKey, HelpCancelSender> active;
};

using SharedHelpGate = std::shared_ptr<PoisonableMutex<HelpGate>>;

struct HelpBackendOptions {
  platform::HttpTestRouting routing;                   // empty in the program users run
  std::shared_ptr<platform::BrowserLauncher> browser;  // none: the desktop's launcher
  std::shared_ptr<const AiClock> clock;                // none: the steady clock
  std::string version;                                 // empty: the build's version
  std::shared_ptr<platform::HttpClient> client;        // none: the libcurl client
};

class HelpBackend {
 public:
  explicit HelpBackend(HelpBackendOptions options = {});

  const std::shared_ptr<platform::HttpClient>& client() const { return client_; }
  const SharedHelpGate& gate() const { return gate_; }
  const std::shared_ptr<const AiClock>& clock() const { return clock_; }
  const std::shared_ptr<platform::BrowserLauncher>& browser() const { return browser_; }
  const std::string& user_agent() const { return user_agent_; }

 private:
  std::shared_ptr<platform::HttpClient> client_;  // none when it could not be built
  SharedHelpGate gate_;
  std::shared_ptr<const AiClock> clock_;
  std::shared_ptr<platform::BrowserLauncher> browser_;
  std::string user_agent_;
};

std::shared_ptr<HelpBackend> create_help_backend(HelpBackendOptions options = {});

// The client of the help requests: connect 8 s, no overall limit (each request keeps its
// own deadline), no redirects, proxies or retries, the program's User-Agent, eight transfer
// threads so that a cancelled transfer still winding down never queues an admitted one.
std::shared_ptr<platform::HttpClient> build_help_http_client(
    const platform::HttpTestRouting& routing);
// "Tellora/" VERSION " (https://corvellan.example/)": the layer adds no header of its own.
std::string help_user_agent(std::string_view version);

// A registered request; dropping it removes its key from the gate. It keeps the gate alive.
class HelpRegistration {
 public:
  HelpRegistration(SharedHelpGate gate, HelpKey key, platform::CancelSource cancel)
      : gate_(std::move(gate)), key_(std::move(key)), cancel_(std::move(cancel)) {}
  HelpRegistration(HelpRegistration&& other) noexcept = default;
  HelpRegistration& operator=(HelpRegistration&&) = delete;
  ~HelpRegistration();

  // Fires when the page or a close cancels the request, or its sending side goes away.
  const platform::CancelSource& cancel() const { return cancel_; }

 private:
  SharedHelpGate gate_;
  HelpKey key_;
  platform::CancelSource cancel_;
};

Result<std::shared_ptr<platform::HttpClient>> help_client_or_error(const HelpBackend& help,
                                                                   HelpKind kind);
Result<HelpRegistration> register_help_request(const HelpBackend& help, HelpKind kind,
                                               std::string_view id);
void cancel_help_request(const HelpBackend& help, HelpKind kind, std::string_view id);
void mark_help_closing(HelpBackend& help, std::uint64_t epoch);
void resume_help_after_close_abort(HelpBackend& help, std::uint64_t epoch);

}  // namespace tellora
