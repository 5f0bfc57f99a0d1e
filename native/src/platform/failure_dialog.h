// A failure told in a modal message dialog, for a program started from the desktop, whose
// standard error nobody reads. UI thread (the main thread, before or after the main loop).
#pragma once

#include <string>

namespace tellora::platform {

// Shows `text` in a modal error dialog titled `title` and returns once the user dismissed
// it. Returns at once when no display can be opened.
void show_failure_dialog(const std::string& title, const std::string& text);

}  // namespace tellora::platform
