// Shared state of the AI, settings and account commands, and the two structures that decide
// what may run at once:
// - the AI gate admits one AI generation at a time, counts running settings and account
//   operations, marks an account operation (sign-out, password sign-in) and refuses new
//   work while the window is closing; the close waits on it;
// - the registry of outgoing API operations allows at most four at once and cancels them by
//   request id.
// It also holds the settings store behind its mutex, the AI and account HTTP clients, the
// sign-in lock (an asynchronous mutex around the device sign-in in progress) and the
// account-session generation. `create_ai_backend` (ai/ai_setup.h) builds it at start-up.
//
// Thread safety: every member is a shared handle safe from any thread. The gate and the
// registry have their own locks and are never held together; a poisoned lock refuses new
// work with the texts below, and cancel, release and close-abort steps then do nothing.
// Guards release their slot on every path (RAII), under the owning lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/close_mark.h"
#include "base/poisonable_mutex.h"
#include "base/result.h"
#include "commands/envelope.h"
#include "platform/async_mutex.h"
#include "platform/browser.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/runtime.h"
#include "services/ai_clock.h"
#include "services/api_messages.h"

namespace tellora {

// Owned by the settings and the account code; held here only by their handles.
class SettingsStore;
struct PendingSignIn;

inline constexpr std::string_view kAiClosingMessage = "Pencere kapanıyor. İşlem başlatılmadı.";
inline constexpr std::string_view kAiOrAccountBusyMessage =
    "Önce çalışan AI veya hesap işleminin bitmesini bekle.";
inline constexpr std::string_view kAiRequestBusyMessage =
    "Önce çalışan AI isteğinin bitmesini bekle.";
inline constexpr std::string_view kSessionChangingMessage = "Corvellan oturumu değişiyor.";
inline constexpr std::string_view kGenerationRegisteredMessage =
    "Önce çalışan AI isteğini tamamla veya iptal et.";
inline constexpr std::string_view kTooManyOperationsMessage =
    "Önce çalışan API isteğinin bitmesini bekleyin.";
inline constexpr std::string_view kRequestIdInvalidMessage = "İstek kimliği geçersiz.";

inline constexpr std::size_t kMaxApiOperations = 4;
inline constexpr std::size_t kMaxEarlyCancels = 32;

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct CurrentRequest {
  std::string id;
  CancelFlag cancel;
};

struct AiGate {
  CloseMark closing_epoch;
  std::optional<CurrentRequest> current_request;
  std::uint64_t running_operations = 0;
  bool account_operation = false;
  // The cancel signal of a sign-in poll's "token" request while it waits for its answer;
  // none once the answer has begun.
  std::optional<platform::CancelSource> sign_in_exchange;
  // While `closing_epoch` is set: when the work the close waits for must have ended.
  std::optional<std::chrono::steady_clock::time_point> closing_deadline;
  // Well-formed ids cancelled before their generation took the gate (oldest first).
  std::deque<std::string> early_cancels;
};

using SharedGate = std::shared_ptr<PoisonableMutex<AiGate>>;

// The device sign-in in progress (account/account_client.h), behind its lock.
using SignInLock = platform::AsyncMutex<std::optional<PendingSignIn>>;

class ApiOperationRegistry {
 public:
  struct Entry {
    std::optional<std::string> request_id;
    platform::CancelSource cancel;
  };
  struct Operations {
    std::optional<std::uint64_t> active_generation;
    std::map<std::uint64_t, Entry> entries;  // at most kMaxApiOperations
  };

  explicit ApiOperationRegistry(std::shared_ptr<platform::HttpClient> client)
      : client(std::move(client)) {}

  const std::shared_ptr<platform::HttpClient> client;  // none when it could not be built
  PoisonableMutex<Operations> operations;
  std::atomic<std::uint64_t> next_operation_id{1};
  std::atomic<std::uint64_t> settings_generation{0};
};

// A registered API operation; dropping it unregisters it.
class ApiOperation {
 public:
  ApiOperation(std::shared_ptr<ApiOperationRegistry> registry, std::uint64_t id,
               platform::CancelSource cancel)
      : registry_(std::move(registry)), id_(id), cancel_(std::move(cancel)) {}
  ApiOperation(ApiOperation&& other) noexcept = default;
  ApiOperation& operator=(ApiOperation&&) = delete;
  ~ApiOperation();

  std::uint64_t id() const { return id_; }
  // Fires when the operation is cancelled by request id or by invalidate_ai_work.
  const platform::CancelSource& cancel() const { return cancel_; }
  const std::shared_ptr<platform::HttpClient>& client() const { return registry_->client; }

 private:
  std::shared_ptr<ApiOperationRegistry> registry_;
  std::uint64_t id_;
  platform::CancelSource cancel_;
};

// Releases one slot of the gate when dropped (see begin_* below).
class GateGuard {
 public:
  enum class Kind { Settings, Account, Request, SignIn };
  GateGuard(SharedGate gate, Kind kind, CancelFlag cancel = nullptr,
            std::optional<platform::CancelSource> exchange = std::nullopt)
      : gate_(std::move(gate)),
        kind_(kind),
        cancel_(std::move(cancel)),
        exchange_(std::move(exchange)) {}
  GateGuard(GateGuard&& other) noexcept
      : gate_(std::move(other.gate_)),
        kind_(other.kind_),
        cancel_(std::move(other.cancel_)),
        exchange_(std::move(other.exchange_)) {}
  GateGuard& operator=(GateGuard&&) = delete;
  ~GateGuard();

  // The cancel flag of an AI request guard; null for the other kinds.
  const CancelFlag& cancel_flag() const { return cancel_; }
  // The cancel signal of a sign-in exchange guard; none for the other kinds.
  const std::optional<platform::CancelSource>& exchange_cancel() const { return exchange_; }

 private:
  SharedGate gate_;
  Kind kind_;
  CancelFlag cancel_;
  std::optional<platform::CancelSource> exchange_;
};

struct AiBackend {
  std::shared_ptr<PoisonableMutex<SettingsStore>> settings;
  std::shared_ptr<ApiOperationRegistry> registry;
  SharedGate gate;
  std::shared_ptr<platform::HttpClient> account_client;  // none when it could not be built
  std::shared_ptr<SignInLock> sign_in_lock;
  std::shared_ptr<std::atomic<std::uint64_t>> session_generation;
  // Services of the account code: its clock and the browser launcher for the maker's pages.
  std::shared_ptr<const platform::Clock> clock;
  std::shared_ptr<platform::BrowserLauncher> browser;
  // The clock of the AI time limits (tests advance their own).
  std::shared_ptr<const AiClock> ai_clock;
};

Result<> check_ai_open(const AiBackend& ai);
Result<GateGuard> begin_settings_operation(const AiBackend& ai);
Result<GateGuard> begin_account_operation(const AiBackend& ai);
// A device sign-in poll counted as a running account operation from its "token" request until
// it has stored the session or revoked the token, so that a close waits for it. The guard's
// cancel signal fires when a close begins, ending a request still waiting for its answer.
Result<GateGuard> begin_sign_in_exchange(const AiBackend& ai);
// The poll's answer has begun (a 2xx status line arrived): a close no longer ends the request,
// so that an approval it carries is read and revoked instead of left live at the service.
// Does nothing when a close ended it already. Safe from the transfer's thread.
void sign_in_answer_began(PoisonableMutex<AiGate>& gate);
// The guard carries the request's cancel flag; an id cancelled before it began gets its flag
// already set.
Result<GateGuard> begin_ai_request(const AiBackend& ai, std::string_view request_id);
Result<std::uint64_t> news_session_generation(const AiBackend& ai);

void invalidate_ai_work(const AiBackend& ai);
// Also ends a sign-in poll's "token" request that still waits for its answer. Work that starts
// a request after it (revoking a token not kept) ends that request by `deadline`.
void mark_ai_closing(const AiBackend& ai, std::uint64_t epoch,
                     std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
// The deadline of the close under way, if one is.
std::optional<std::chrono::steady_clock::time_point> closing_deadline(const AiBackend& ai);
void resume_ai_after_close_abort(const AiBackend& ai, std::uint64_t epoch);
void cancel_ai_request(const AiBackend& ai, std::string_view request_id);

// Whether no AI request and no settings or account operation runs; the close protocol polls
// it. Fails with kAiUnavailableMessage on a poisoned gate; answers nothing when the gate no
// longer carries `epoch`.
Result<std::optional<bool>> ai_idle_for_close(const AiBackend& ai, std::uint64_t epoch);

Result<ApiOperation> register_api_operation(const std::shared_ptr<ApiOperationRegistry>& registry,
                                            std::optional<std::string> request_id);
// Fires every registered operation with this request id; answers whether one matched.
bool cancel_api_operation(ApiOperationRegistry& registry, std::string_view request_id);
Result<std::shared_ptr<platform::HttpClient>> require_ai_client(
    const ApiOperationRegistry& registry);

}  // namespace tellora
