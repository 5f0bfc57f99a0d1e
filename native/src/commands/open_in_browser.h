// Opening an address in the default browser, as the commands that show a web page do it.
#pragma once

#include <string_view>

#include "base/result.h"
#include "platform/browser.h"

namespace tellora {

inline constexpr std::string_view kBrowserFailedMessage = "Varsayılan tarayıcı açılamadı.";

// Opens an https page in the default browser. Blocking: call it from the blocking pool.
// Only a text that is exactly its own serialization is launched, so what was checked is
// what the browser gets.
Result<> open_in_browser(platform::BrowserLauncher& launcher, std::string_view address);

}  // namespace tellora
