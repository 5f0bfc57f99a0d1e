// The command router: the single entry of every command call from the page. It knows the
// program's 45 commands with their argument keys, runs the six immediate ones on the UI
// thread and hands the others to the worker pool. Every command body runs
// `ensure_trusted_window` first; argument errors come before it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/application.h"

namespace tellora {

// The page addresses that count as the program's own page, compared byte for byte.
inline constexpr std::string_view kAppOrigins[] = {
    "tellora://localhost",
    "tellora://localhost/",
    "tellora://localhost/index.html",
};

inline constexpr std::string_view kUntrustedWindow = "Bu pencerenin yerel belge erişimi yok.";
inline constexpr std::string_view kBrowserFailedMessage = "Varsayılan tarayıcı açılamadı.";

// Answers nothing when the window is "main" showing the program's own page, else the
// refusal text. Reads the page's address anew on every call.
std::optional<std::string> ensure_trusted_window(const platform::CallingWindow& window);

// Reads the JSON text of a command call by the document reader's rules, so that a lone
// surrogate escape the page writes is kept, under limits that fit the largest call (a
// workspace text, or an 8,000,000-byte file sent as an array of numbers).
std::optional<nlohmann::json> read_command_json(std::string_view text);

// Handles one call; answers false for a name that is none of the program's commands.
bool invoke_router(platform::Application& app, platform::Invocation& invocation);

// Opens an https page in the default browser. Blocking: call it from the blocking pool.
// Only a text that is exactly its own serialization is launched, so what was checked is
// what the browser gets.
Result<> open_in_browser(platform::BrowserLauncher& launcher, std::string_view address);

}  // namespace tellora
