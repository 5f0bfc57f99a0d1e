// The program as users run it: no automation, dialogs shown to the user.
#include "google_client_build.h"
#include "platform/application.h"
#include "platform/gtk_file_dialogs.h"
#include "platform/gtk_print_surface.h"

namespace tellora::platform {

BuildFlavor make_build_flavor() {
  return {false,
          std::make_unique<GtkFileDialogs>(),
          {},
          gtk_print_surface,
          kBuildGoogleClientId,
          kBuildGoogleClientSecret,
          std::nullopt};
}

}  // namespace tellora::platform
