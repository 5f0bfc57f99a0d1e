/*
 * Reports and removes the Google connection, which here is nothing more than a stored refresh
 * token. The status only reads it and can answer while another operation holds the permit; the
 * disconnect takes the permit, so it cannot delete the token in the middle of such an operation.
 */
#include "blogger/blogger_commands.h"

#include "blogger/blogger_messages.h"
#include "blogger/refresh_token.h"

namespace tellora {

nlohmann::ordered_json write_blogger_status(bool configured, bool connected) {
  nlohmann::ordered_json status;
  status["configured"] = configured;
  // An unconfigured build never shows as connected: (false, true) gives false for both members.
  status["connected"] = configured && connected;
  return status;
}

platform::Task<CommandAnswer> blogger_status(std::shared_ptr<BloggerBackend> backend,
                                             platform::Runtime& runtime,
                                             const platform::CallingWindow& window) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  if (!backend->configured()) co_return write_blogger_status(false, false);
  auto reading = read_refresh_token(runtime, *backend);
  auto stored = co_await std::move(reading);
  // A store that cannot be read is an error, while a successful read without a token answers
  // `connected` as false.
  if (!stored) co_return stored.failure();
  co_return write_blogger_status(true, stored.value().has_value());
}

platform::Task<CommandAnswer> blogger_disconnect(std::shared_ptr<BloggerBackend> backend,
                                                 platform::Runtime& runtime,
                                                 const platform::CallingWindow& window) {
  if (auto refusal = ensure_trusted_window(window)) co_return fail(*refusal);
  auto permit = backend->try_take_permit();
  if (!permit) co_return fail(kBloggerBusyMessage);
  auto deleting = delete_refresh_token(runtime, *backend);
  auto deleted = co_await std::move(deleting);
  if (!deleted) co_return deleted.failure();
  co_return nullptr;
}

}  // namespace tellora
