#include "documents/file_operation.h"

namespace tellora {

FileOperation::FileOperation(Backend backend, std::uint64_t generation)
    : backend_(std::move(backend)), generation_(generation) {}

FileOperation::FileOperation(FileOperation&& other) noexcept
    : backend_(std::move(other.backend_)), generation_(other.generation_) {
  other.backend_.reset();
}

FileOperation::~FileOperation() {
  if (backend_) release_file_operation(*backend_);
}

platform::Task<Result<FileOperation>> run_file_step(platform::Runtime& runtime,
                                                    const Backend& backend) {
  Backend handles = backend;
  auto claimed = co_await store_step(runtime, handles, claim_file_operation);
  if (!claimed) co_return claimed.failure();
  co_return FileOperation(std::move(handles), claimed.value());
}

Result<std::uint64_t> claim_file_operation(WorkspaceStore& store) {
  if (store.file_op_active->load() || store.pending_close || store.close_confirmed) {
    return fail(kFileOperationBusyMessage);
  }
  store.file_op_active->store(true);
  return store.generation;
}

Result<> check_file_operation(const WorkspaceStore& store, std::uint64_t generation) {
  bool current =
      store.file_op_active->load() && !store.close_confirmed && store.generation == generation;
  if (!current) return fail(kFileOperationCancelledMessage);
  return {};
}

// No lock: a worker must not wait here behind a long store step. A close step that reads the
// flag just before the release sees the operation as still running, as if it ended later.
void release_file_operation(const Backend& backend) { backend.file_op_active->store(false); }

}  // namespace tellora
