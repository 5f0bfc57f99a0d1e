#include "blogger/refresh_token.h"

#include "blogger/blogger_messages.h"

namespace tellora {

namespace {

// Runs one store step on the blocking pool; a step that throws or is dropped answers the
// reconnect message.
template <class T, class F>
platform::Task<Result<T>> store_step(platform::Runtime& runtime, F step) {
  try {
    auto task = runtime.run_blocking(std::move(step));
    co_return co_await std::move(task);
  } catch (...) {
    co_return fail(kGoogleReconnectMessage);
  }
}

}  // namespace

platform::Task<Result<std::optional<std::string>>> read_refresh_token(
    platform::Runtime& runtime, const BloggerBackend& backend) {
  // Built before it is awaited: g++ 12 destroys temporaries of a co_await expression twice.
  auto step = store_step<std::optional<std::string>>(
      runtime, [store = backend.credentials()] { return store->get_optional(kRefreshTokenEntry); });
  auto fetched = co_await std::move(step);
  if (!fetched) co_return fetched.failure();
  auto& value = fetched.value();
  if (value && !is_google_token(*value)) value.reset();
  co_return std::move(value);
}

platform::Task<Result<>> store_refresh_token(platform::Runtime& runtime,
                                             const BloggerBackend& backend, std::string token) {
  auto step = store_step<void>(runtime, [store = backend.credentials(), token = std::move(token)] {
    return store->set(kRefreshTokenEntry, token);
  });
  co_return co_await std::move(step);
}

platform::Task<Result<>> delete_refresh_token(platform::Runtime& runtime,
                                              const BloggerBackend& backend) {
  auto step = store_step<void>(
      runtime, [store = backend.credentials()] { return store->delete_entry(kRefreshTokenEntry); });
  co_return co_await std::move(step);
}

}  // namespace tellora
