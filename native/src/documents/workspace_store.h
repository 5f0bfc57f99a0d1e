// The workspace store: the native side's one record of local files and of closing. It
// holds the instance lock of the data folder ("workspace.lock", held for the process's
// life), the state of "workspace.json" (loaded, blocked, the digest last read or written),
// the files bound to documents, the one-time tokens of files just opened, the
// file-operation slot (file_operation.h) and the close epochs.
//
// Threading: one `WorkspaceStore` lives behind the poisonable mutex of `Backend`. Only
// blocking-pool steps lock it, and they hold it across the file reads and writes of one
// operation, so workspace writes, saves, bindings, slot claims and close steps never
// overlap. The operations below take the locked store; `with_store` locks it and answers
// "Yerel kayıt hizmeti kullanılamıyor." when a holder left by an exception; `store_step`
// does that on the blocking pool for a task.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/as_result.h"
#include "base/blocking_step.h"
#include "base/poisonable_mutex.h"
#include "base/result.h"
#include "base/sha256.h"
#include "platform/file_system.h"
#include "platform/runtime.h"

namespace tellora {

inline constexpr std::string_view kStoreUnavailableMessage = "Yerel kayıt hizmeti kullanılamıyor.";
inline constexpr std::string_view kProfileInUseMessage =
    "Bu Vantor önizleme profili başka bir süreçte açık. Önce o pencereyi kapatın.";
inline constexpr std::string_view kWorkspaceBlockedMessage =
    "Yerel kayıt okunamadı veya değişti. Mevcut dosyalar korundu; otomatik kayıt durduruldu.";
inline constexpr std::string_view kInvalidBindingMessage = "Dosya bağlantısı geçersiz.";
inline constexpr std::string_view kSelectionUsedMessage =
    "Dosya seçimi geçersiz veya daha önce kullanıldı.";
inline constexpr std::string_view kTooManyBindingsMessage = "Belge sayısı sınırı aşıldı.";
inline constexpr std::string_view kTooManySelectionsMessage =
    "Çok sayıda bekleyen dosya işlemi var; önizlemeyi yeniden açın.";
inline constexpr std::string_view kCloseRefusedMessage =
    "Dosya işlemi tamamlanmadığı için pencere kapatılmadı.";

inline constexpr std::size_t kMaxBindings = 100;
inline constexpr std::size_t kMaxSelections = 128;
// The largest integer the page represents exactly; no close epoch goes beyond it.
inline constexpr std::uint64_t kMaxCloseEpoch = 9'007'199'254'740'991;

// A document file and the digest of its bytes when it was opened or last saved.
struct FileBinding {
  std::filesystem::path path;
  Sha256Digest digest{};
};

struct WorkspaceStore {
  std::optional<std::uint64_t> pending_close;     // the close in progress, at most one
  std::filesystem::path workspace_path;           // "workspace.json" in the data folder
  std::map<std::string, FileBinding> bindings;    // by document id, at most 100 by binding
  std::map<std::string, FileBinding> selections;  // by selection token, at most 128
  platform::FileDescriptor lock_file;             // "workspace.lock", locked, never read
  std::uint64_t generation = 0;        // raised by every close request; the last close epoch
  bool loaded = false;                 // the workspace file was read once (found or not)
  bool blocked = false;                // no read or write of the workspace until the process ends
  std::optional<Sha256Digest> digest;  // of "workspace.json" as last read or written
  // The file-operation slot is taken. Read under the store's lock; shared with Backend so
  // that the release needs no lock.
  std::shared_ptr<std::atomic<bool>> file_op_active = std::make_shared<std::atomic<bool>>(false);
  bool close_confirmed = false;  // the close of `pending_close` is confirmed
  platform::FileSystem* files = &platform::posix_file_system();  // every file step's calls
};

// The shared state of the document commands and the close protocol. Copies share the
// same three objects.
struct Backend {
  explicit Backend(WorkspaceStore workspace);

  // The store's file-operation flag; declared first, taken before the store is moved in.
  std::shared_ptr<std::atomic<bool>> file_op_active;
  std::shared_ptr<PoisonableMutex<WorkspaceStore>> store;
  // Set by the close confirmation right before the process exits or restarts.
  std::shared_ptr<std::atomic<bool>> closing;
  // Workspace writes in flight: raised before a write is handed over, lowered after it
  // returned; no close is confirmed while it is above 0.
  std::shared_ptr<std::atomic<std::uint64_t>> pending_writes;
};

// Creates the data folder (a real folder, not a link), opens "workspace.lock" with
// O_CLOEXEC and takes flock(LOCK_EX | LOCK_NB) on it. Folder or lock file unusable:
// "Dosya okunamadı veya kaydedilemedi. Önceki kayıt korundu."; locked by another opener
// (another process, or another store in this one): kProfileInUseMessage.
Result<WorkspaceStore> open_workspace_store(
    const std::filesystem::path& data_folder,
    platform::FileSystem& files = platform::posix_file_system());

// The workspace text, or nothing when "workspace.json" does not exist. Blocked store:
// kWorkspaceBlockedMessage. Any other failure (unreadable, not UTF-8, not a workspace, or
// not the file this store last knew) answers its message and blocks the store.
Result<std::optional<std::string>> read_workspace(WorkspaceStore& store);

// Replaces "workspace.json" with `text`, keeping the replaced bytes in
// "workspace.json.previous". Refused with kWorkspaceBlockedMessage while blocked, before the
// first read, or after a confirmed close, and with the validator's message for a bad text;
// these refusals change nothing. Every later failure blocks the store, and no failure
// leaves "workspace.json" other than it was.
Result<> write_workspace(WorkspaceStore& store, std::string_view text);

void mark_workspace_blocked(WorkspaceStore& store);

// Remembers an opened own document file under a new one-time token (a version-4 UUID from
// the system's random source, lowercase and hyphenated) and answers the token. With 128
// tokens pending: kTooManySelectionsMessage. Callers check everything that can refuse the
// open (the file name included) first, so a refused open never uses up a place.
Result<std::string> add_selection(WorkspaceStore& store, FileBinding file);

// Moves the selection of `token` to the binding of `document_id` (1 to 80 of A-Z a-z 0-9
// "-"). A bad id or a pending or confirmed close: kInvalidBindingMessage; an unknown token:
// kSelectionUsedMessage; a 101st id: kTooManyBindingsMessage, with the token used up.
Result<> bind_selection(WorkspaceStore& store, std::string_view token,
                        std::string_view document_id);

// Raises `generation` and makes it the pending close; nothing while a close is pending or
// confirmed, or when the counter reached kMaxCloseEpoch.
std::optional<std::uint64_t> next_close_epoch(WorkspaceStore& store);

// Withdraws the pending, unconfirmed close `epoch`; answers whether it did.
bool cancel_close_epoch(WorkspaceStore& store, std::uint64_t epoch);

// Confirms the pending close `epoch`. While a workspace write is in flight or the file slot
// is taken, withdraws the epoch and answers kCloseRefusedMessage. False for an epoch that
// is not pending or already confirmed.
Result<bool> confirm_close(WorkspaceStore& store, const std::atomic<std::uint64_t>& pending_writes,
                           std::uint64_t epoch);

// Undoes the confirmation of `epoch` (a failed update install); answers whether it did.
bool reopen_after_close(WorkspaceStore& store, std::uint64_t epoch);

// Runs `step` on the locked store and answers its result as AsResult, or
// kStoreUnavailableMessage when the store's mutex is poisoned. An exception from `step`
// poisons the mutex and passes on.
template <class F>
AsResult<std::invoke_result_t<F, WorkspaceStore&>> with_store(const Backend& backend, F&& step) {
  using Answer = AsResult<std::invoke_result_t<F, WorkspaceStore&>>;
  auto guard = backend.store->lock();
  if (!guard) return Answer(fail(kStoreUnavailableMessage));
  if constexpr (std::is_void_v<std::invoke_result_t<F, WorkspaceStore&>>) {
    step(**guard);
    return Answer();
  } else {
    return Answer(step(**guard));
  }
}

// Runs `step` on the locked store on the blocking pool (`with_store` in `run_blocking`);
// the step keeps its own copy of the backend's handles. Awaited by tasks.
template <class F>
auto store_step(platform::Runtime& runtime, const Backend& backend, F step) {
  return run_blocking(
      runtime, [backend, step = std::move(step)]() mutable { return with_store(backend, step); });
}

}  // namespace tellora
