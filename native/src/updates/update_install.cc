/*
 * Checks the held bytes again right before they replace the program file. Key, signature, program
 * and mode are tested in turn, and the first refusal returns before the write is tried.
 */
#include "updates/update_install.h"

#include <sys/stat.h>

#include "commands/file_access.h"
#include "updates/minisign.h"

namespace tellora {

Result<> install_pending_update(const UpdateBackend& updates, const VerifiedUpdate& update) {
  const auto key = decode_minisign_public_key(updates.public_key());
  if (!key || !update.bytes || !verify_installer(*key, update.description, *update.bytes)) {
    return fail(kUpdateFailedMessage);
  }
  platform::ProgramFile* program = updates.program();
  if (program == nullptr) return fail(kUpdateFailedMessage);
  // Another file there (a package upgrade, a user's copy) is not ours to overwrite.
  const auto mode = program->unchanged();
  if (!mode) return fail(kUpdateFailedMessage);
  // Mode 04755 is written back as 0755; the sticky bit is not part of this mask.
  const mode_t kept = *mode & ~static_cast<mode_t>(S_ISUID | S_ISGID);
  if (!write_file_atomic(program->path(), *update.bytes, kept, program->files())) {
    return fail(kUpdateFailedMessage);
  }
  return {};
}

}  // namespace tellora
