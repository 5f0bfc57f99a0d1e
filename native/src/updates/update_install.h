// Installing a held update: the program file the process started from is replaced by the
// verified new one, which the restart then runs. Blocking; run on the blocking pool, with
// no lock of `UpdateBackend` held.
#pragma once

#include "base/result.h"
#include "updates/updates.h"

namespace tellora {

// Verifies `update` once more (signature and program header), makes sure the program file
// is still the one this process started from and replaces it through a sibling temporary
// file, keeping its permission bits less set-user-ID and set-group-ID; the rename is the
// commit. Every failure answers kUpdateFailedMessage and leaves the file as it was.
Result<> install_pending_update(const UpdateBackend& updates, const VerifiedUpdate& update);

}  // namespace tellora
