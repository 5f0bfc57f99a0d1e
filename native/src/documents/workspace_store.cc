/*
 * Keeps a data folder's workspace file, the files bound to documents and the steps of closing in
 * one record. open_workspace_store comes first, and read_workspace must succeed before
 * write_workspace is accepted, because each read or write leaves the digest that the next one
 * compares the file with. A mismatch or a failed file step sets `blocked`, which nothing here
 * clears. Opened files wait under tokens until they are bound to a document. A close is requested
 * as an epoch, then cancelled or confirmed; a confirmed one stops workspace writes and new
 * bindings until it is reopened.
 */
#include "documents/workspace_store.h"

#include <sodium.h>
#include <sys/file.h>

#include <cerrno>

#include "base/uuid.h"
#include "commands/file_access.h"
#include "documents/validation.h"

namespace tellora {
namespace {

constexpr std::string_view kWorkspaceFileName = "workspace.json";
constexpr std::string_view kLockFileName = "workspace.lock";

// The folder must exist as a real folder, never through a link; it is made the user's alone,
// whatever mode it was created with.
bool make_private_folder(platform::FileSystem& files, const std::filesystem::path& folder) {
  // The type check and the mode change go through one descriptor, so both act on the same folder
  // even if the path is replaced in between.
  platform::FileDescriptor fd(
      files, files.open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
  struct stat examined;
  if (!fd || files.fstat(fd.get(), &examined) != 0 || !S_ISDIR(examined.st_mode)) return false;
  // The mask keeps the set-id and sticky bits, so a folder with one of them set is not taken for
  // one that already has the private mode.
  if ((examined.st_mode & 07777) == kPrivateFolderMode) return true;
  return files.fchmod(fd.get(), kPrivateFolderMode) == 0;
}

// Only a link or a folder in place of the lock file stops start-up here; whatever else is
// wrong shows when the file is opened.
bool lock_path_usable(platform::FileSystem& files, const std::filesystem::path& path) {
  struct stat examined;
  if (files.lstat(path, &examined) != 0) return true;
  return !S_ISLNK(examined.st_mode) && !S_ISDIR(examined.st_mode);
}

Result<> check_workspace_text(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return fail(kNotUtf8Message);
  return validate_workspace(bytes);
}

// Whether "workspace.json" (its bytes, or nothing) is the file the store last knew.
bool is_known_file(const WorkspaceStore& store, const std::optional<std::string>& bytes) {
  // No digest and no file agree; one without the other means that the file appeared or vanished
  // since the store last looked.
  if (!store.digest || !bytes) return !store.digest && !bytes;
  return sha256(*bytes) == *store.digest;
}

Failure block(WorkspaceStore& store, Failure failure) {
  store.blocked = true;
  return failure;
}

Result<std::optional<std::string>> read_workspace_file(const WorkspaceStore& store,
                                                       const std::filesystem::path& path) {
  return read_optional_file(path, kMaxWorkspaceBytes, *store.files);
}

// Steps of a write from the first read of the file on; every failure blocks the store.
Result<> replace_workspace(WorkspaceStore& store, std::string_view text) {
  auto current = read_workspace_file(store, store.workspace_path);
  if (!current) return current.failure();
  if (!is_known_file(store, current.value())) return fail(kWorkspaceBlockedMessage);
  if (current.value()) {
    if (auto checked = check_workspace_text(*current.value()); !checked) return checked;
  }
  auto backup_path = previous_path(store.workspace_path);
  auto backup = read_workspace_file(store, backup_path);
  if (!backup) return backup.failure();
  // A foreign file at the backup path is never overwritten.
  if (backup.value()) {
    if (auto checked = check_workspace_text(*backup.value()); !checked) return checked;
  }
  // Without a current file there is nothing to keep, and an existing backup stays as it is.
  if (current.value() &&
      !write_file_atomic(backup_path, *current.value(), kPrivateFileMode, *store.files)) {
    return fail(kFileIoMessage);
  }
  // Writing the backup takes time, so the file is read again and compared byte by byte; a change
  // made by another program meanwhile stops the write before it is overwritten.
  auto again = read_workspace_file(store, store.workspace_path);
  if (!again) return again.failure();
  if (again.value() != current.value()) return fail(kChangedBeforeWriteMessage);
  if (!write_file_atomic(store.workspace_path, text, kPrivateFileMode, *store.files)) {
    return fail(kFileIoMessage);
  }
  // Must follow a successful write: with the old digest, the next write would take the store's own
  // file for a foreign one and block.
  store.digest = sha256(text);
  return {};
}

}  // namespace

Backend::Backend(WorkspaceStore workspace)
    : file_op_active(workspace.file_op_active),
      store(std::make_shared<PoisonableMutex<WorkspaceStore>>(std::move(workspace))),
      closing(std::make_shared<std::atomic<bool>>(false)),
      pending_writes(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

Result<WorkspaceStore> open_workspace_store(const std::filesystem::path& data_folder,
                                            platform::FileSystem& files) {
  std::error_code error;
  std::filesystem::create_directories(data_folder, error);
  // create_directories accepts a link that leads to a folder, so the folder is examined again
  // without following links.
  if (error || !make_private_folder(files, data_folder)) return fail(kFileIoMessage);
  auto lock_path = data_folder / kLockFileName;
  if (!lock_path_usable(files, lock_path)) return fail(kFileIoMessage);
  auto lock = lock_file_exclusive(lock_path, files);
  if (lock.busy) return fail(kProfileInUseMessage);
  if (!lock.file) return fail(kFileIoMessage);
  platform::FileDescriptor lock_file = std::move(lock.file);
  WorkspaceStore store;
  store.workspace_path = data_folder / kWorkspaceFileName;
  // A flock lasts only as long as its open descriptor, so the store has to own it to keep other
  // openers out.
  store.lock_file = std::move(lock_file);
  store.files = &files;
  return store;
}

Result<std::optional<std::string>> read_workspace(WorkspaceStore& store) {
  if (store.blocked) return fail(kWorkspaceBlockedMessage);
  auto bytes = read_workspace_file(store, store.workspace_path);
  if (!bytes) return block(store, bytes.failure());
  // The first read has no digest to compare with and accepts a file that passes the checks; later
  // reads must find the same bytes.
  if (store.loaded && !is_known_file(store, bytes.value())) {
    return block(store, fail(kWorkspaceBlockedMessage));
  }
  if (!bytes.value()) {
    store.digest.reset();
    // A missing file counts as loaded, which lets the first write create it.
    store.loaded = true;
    return std::optional<std::string>();
  }
  if (auto checked = check_workspace_text(*bytes.value()); !checked) {
    return block(store, checked.failure());
  }
  store.digest = sha256(*bytes.value());
  store.loaded = true;
  return std::move(bytes).value();
}

Result<> write_workspace(WorkspaceStore& store, std::string_view text) {
  if (store.blocked || !store.loaded || store.close_confirmed) {
    return fail(kWorkspaceBlockedMessage);
  }
  if (auto checked = validate_workspace(text); !checked) return checked;
  auto replaced = replace_workspace(store, text);
  if (!replaced) return block(store, replaced.failure());
  return {};
}

void mark_workspace_blocked(WorkspaceStore& store) { store.blocked = true; }

Result<std::string> add_selection(WorkspaceStore& store, FileBinding file) {
  if (store.selections.size() >= kMaxSelections) return fail(kTooManySelectionsMessage);
  std::string token = random_uuid();
  store.selections.insert_or_assign(token, std::move(file));
  return token;
}

Result<> bind_selection(WorkspaceStore& store, std::string_view token,
                        std::string_view document_id) {
  if (!is_document_id(document_id) || store.pending_close || store.close_confirmed) {
    return fail(kInvalidBindingMessage);
  }
  // Takes the entry out of the map before the binding limit is checked, so a token cannot be used
  // twice, even when the binding is refused.
  auto selection = store.selections.extract(std::string(token));
  if (selection.empty()) return fail(kSelectionUsedMessage);
  std::string id(document_id);
  // At 100 bindings an id that is already bound may still get a new file, since the map does not
  // grow.
  if (store.bindings.size() >= kMaxBindings && !store.bindings.contains(id)) {
    return fail(kTooManyBindingsMessage);
  }
  store.bindings.insert_or_assign(std::move(id), std::move(selection.mapped()));
  return {};
}

std::optional<std::uint64_t> next_close_epoch(WorkspaceStore& store) {
  if (store.pending_close || store.close_confirmed) return std::nullopt;
  if (store.generation >= kMaxCloseEpoch) return std::nullopt;
  // Numbers are not reused: if epoch 5 is cancelled, the next request gets 6, and a late answer
  // for 5 no longer matches.
  store.generation += 1;
  store.pending_close = store.generation;
  return store.generation;
}

bool cancel_close_epoch(WorkspaceStore& store, std::uint64_t epoch) {
  // An empty pending_close differs from every number, so this also answers false when no close is
  // pending.
  if (store.pending_close != epoch || store.close_confirmed) return false;
  store.pending_close.reset();
  return true;
}

Result<bool> confirm_close(WorkspaceStore& store, const std::atomic<std::uint64_t>& pending_writes,
                           std::uint64_t epoch) {
  if (store.pending_close != epoch || store.close_confirmed) return false;
  if (pending_writes.load() != 0 || store.file_op_active->load()) {
    // The refused epoch is spent; another attempt needs a new one from next_close_epoch.
    store.pending_close.reset();
    return fail(kCloseRefusedMessage);
  }
  // pending_close stays set, because reopen_after_close matches its epoch against it.
  store.close_confirmed = true;
  return true;
}

bool reopen_after_close(WorkspaceStore& store, std::uint64_t epoch) {
  if (store.pending_close != epoch || !store.close_confirmed) return false;
  store.pending_close.reset();
  store.close_confirmed = false;
  return true;
}

}  // namespace tellora
