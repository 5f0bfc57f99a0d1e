/*
 * Assembles the one object that the settings, account and AI commands share. The settings store is
 * opened first because it is the step whose failure is returned; the remaining parts are then
 * built and attached to the backend, which is handed out complete.
 */
#include "ai/ai_setup.h"

#include "account/account_client.h"
#include "settings/settings_store.h"

namespace tellora {

Result<std::shared_ptr<AiBackend>> create_ai_backend(
    const std::filesystem::path& data_folder,
    std::shared_ptr<const CredentialOperations> credentials, AiBackendOptions options) {
  auto store = SettingsStore::open(data_folder, std::move(credentials), options.clock);
  // Returning here means that no HTTP client has been built when the store cannot be opened.
  if (!store) return store.failure();
  auto ai = std::make_shared<AiBackend>();
  ai->settings = std::make_shared<PoisonableMutex<SettingsStore>>(std::move(store).value());
  // Up to four registered operations, plus room for the help and news requests of the
  // same client later.
  auto ai_client = platform::make_curl_http_client({.connect_timeout = std::chrono::seconds(10),
                                                    .total_timeout = std::chrono::seconds(300),
                                                    .idle_connection_age = std::chrono::seconds(30),
                                                    .threads = kMaxApiOperations,
                                                    .routing = options.routing});
  // The registry takes over the AI client; the backend keeps no second pointer to it from here.
  ai->registry = std::make_shared<ApiOperationRegistry>(std::move(ai_client));
  ai->gate = std::make_shared<PoisonableMutex<AiGate>>();
  ai->account_client = build_account_http_client(options.routing, options.account_time_limit);
  ai->sign_in_lock = std::make_shared<SignInLock>();
  ai->session_generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  ai->clock = options.clock;
  // The option has a default, but a caller can still set it to null; the system clock then steps
  // in.
  ai->ai_clock = options.ai_clock ? options.ai_clock : system_ai_clock();
  ai->browser =
      options.browser ? options.browser : std::make_shared<platform::DesktopBrowserLauncher>();
  return ai;
}

}  // namespace tellora
