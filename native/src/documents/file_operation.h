// The file-operation slot: one file operation that shows a native dialog or writes a
// user's file at a time, and none while the window closes. A command claims the slot with
// `run_file_step` and holds the `FileOperation` until it answers; dropping it frees the
// slot on every path. A second claim fails at once; nothing waits for the slot.
//
// The operation remembers the store's `generation` at its claim. Every close request
// raises it, so an operation that claimed before a close request is no longer current
// (also when that close is aborted later): its steps test `check_file_operation` under
// the store's lock right before they touch a file.
//
// Claims and tests lock the store, so they are ordered with the close steps; the release
// only clears the flag, without the lock, so it never waits. `run_file_step` is awaited by
// tasks; the other functions run with the store locked on the blocking pool, except the
// release, which may run anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "documents/workspace_store.h"
#include "platform/runtime.h"

namespace tellora {

inline constexpr std::string_view kFileOperationBusyMessage =
    "Dosya işlemi veya kapanış hâlen sürüyor.";
inline constexpr std::string_view kFileOperationCancelledMessage =
    "Dosya işlemi iptal edildi; asıl dosya korundu.";

// The held slot. Move-only; the last owner frees the slot when it is destroyed, whatever the
// generation is by then.
class FileOperation {
 public:
  FileOperation(Backend backend, std::uint64_t generation);
  FileOperation(FileOperation&& other) noexcept;
  FileOperation& operator=(FileOperation&&) = delete;
  ~FileOperation();

  const Backend& backend() const { return *backend_; }
  std::uint64_t generation() const { return generation_; }

 private:
  std::optional<Backend> backend_;  // empty once moved from
  std::uint64_t generation_;
};

// Claims the slot on the blocking pool. Slot taken or a close pending or confirmed:
// kFileOperationBusyMessage; poisoned store: kStoreUnavailableMessage; a claim step that
// did not complete: kStepFailedMessage.
platform::Task<Result<FileOperation>> run_file_step(platform::Runtime& runtime,
                                                    const Backend& backend);

// The claim itself, on the locked store: answers the generation.
Result<std::uint64_t> claim_file_operation(WorkspaceStore& store);

// Whether the operation of `generation` is still current: the slot is taken, no close is
// confirmed and no close request came since the claim. Else kFileOperationCancelledMessage.
Result<> check_file_operation(const WorkspaceStore& store, std::uint64_t generation);

// Frees the slot at once, without the store's lock. FileOperation's destructor calls it.
void release_file_operation(const Backend& backend);

}  // namespace tellora
