// Template bodies of runtime.h.
#pragma once

#include <asio/experimental/awaitable_operators.hpp>
#include <variant>

namespace tellora::platform {

template <class T>
Task<std::optional<T>> race_cancel(Task<T> work, const CancelSource& cancel) {
  using namespace asio::experimental::awaitable_operators;
  auto outcome = co_await (std::move(work) || cancel.wait());
  if (outcome.index() == 0) co_return std::optional<T>(std::move(std::get<0>(outcome)));
  co_return std::nullopt;
}

template <class T>
Task<std::optional<T>> with_timeout(Task<T> work, std::chrono::steady_clock::duration limit) {
  using namespace asio::experimental::awaitable_operators;
  auto outcome = co_await (std::move(work) || sleep_for(limit));
  if (outcome.index() == 0) co_return std::optional<T>(std::move(std::get<0>(outcome)));
  co_return std::nullopt;
}

}  // namespace tellora::platform
