// The command router: the single entry of every command call from the page. It knows the
// program's 45 commands, runs the six immediate ones on the UI thread and hands the others
// to the worker pool. Every command body first runs `ensure_trusted_window`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/application.h"

namespace tellora {

// The page addresses that count as the program's own page, compared byte for byte.
inline constexpr std::string_view kAppOrigins[] = {
    "tellora://localhost",
    "tellora://localhost/",
    "tellora://localhost/index.html",
};

inline constexpr std::string_view kUntrustedWindow = "Bu pencerenin yerel belge erişimi yok.";

// Answers nothing when the window is "main" showing the program's own page, else the
// refusal text. Reads the page's address anew on every call.
std::optional<std::string> ensure_trusted_window(const platform::CallingWindow& window);

// Handles one call; answers false for a name that is none of the program's commands.
bool invoke_router(platform::Application& app, platform::Invocation& invocation);

}  // namespace tellora
