// Builds the shared state of the settings, account and AI commands (services/ai_backend.h)
// once at start-up: the settings store, the AI and account clients and the locks.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "base/result.h"
#include "platform/browser.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "services/ai_backend.h"
#include "services/ai_clock.h"
#include "settings/credential_store.h"

namespace tellora {

// What differs between the program and its tests.
struct AiBackendOptions {
  std::shared_ptr<const platform::Clock> clock = platform::system_clock();
  platform::HttpTestRouting routing;  // empty in the program users run
  std::chrono::milliseconds account_time_limit{8'000};
  std::shared_ptr<platform::BrowserLauncher> browser;  // none: the desktop's launcher
  std::shared_ptr<const AiClock> ai_clock = system_ai_clock();
};

// Opens the settings store in `data_folder`, builds the AI client, the registry, the gate,
// the account client, the sign-in lock and the session generation, in this order. Fails
// with the settings store's text, which ends start-up.
Result<std::shared_ptr<AiBackend>> create_ai_backend(
    const std::filesystem::path& data_folder,
    std::shared_ptr<const CredentialOperations> credentials, AiBackendOptions options = {});

}  // namespace tellora
