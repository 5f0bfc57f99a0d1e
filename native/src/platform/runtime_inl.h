// Template bodies of runtime.h.
#pragma once

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <variant>

namespace tellora::platform {

namespace detail {

// The step travels as a coroutine parameter, not as a capture of a lambda coroutine: the
// captures live in the lambda object, which co_spawn does not keep alive. The answer is
// carried in an optional because Asio's completion needs a default-constructible value.
template <class F>
Task<std::optional<
    std::conditional_t<std::is_void_v<std::invoke_result_t<F>>, bool, std::invoke_result_t<F>>>>
blocking_body(F step) {
  if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
    step();
    co_return true;
  } else {
    co_return step();
  }
}

// Asio's completion of a spawned task needs a default-constructible value.
template <class T>
Task<std::optional<T>> optional_body(Task<T> task) {
  auto answer = co_await std::move(task);
  co_return std::optional<T>(std::move(answer));
}

}  // namespace detail

template <class F>
Task<std::invoke_result_t<F>> Runtime::run_blocking(F step) {
  // Built before it is awaited: g++ 12 destroys temporaries of a co_await expression twice.
  auto body = detail::blocking_body(std::move(step));
  auto spawned = asio::co_spawn(blocking(), std::move(body), asio::use_awaitable);
  auto answer = co_await std::move(spawned);
  if constexpr (!std::is_void_v<std::invoke_result_t<F>>) co_return std::move(*answer);
}

template <class T>
Task<T> in_turn(Task<T> task) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  if constexpr (std::is_void_v<T>) {
    auto spawned = asio::co_spawn(strand, std::move(task), asio::use_awaitable);
    co_await std::move(spawned);
  } else {
    auto body = detail::optional_body(std::move(task));
    auto spawned = asio::co_spawn(strand, std::move(body), asio::use_awaitable);
    auto answer = co_await std::move(spawned);
    co_return std::move(*answer);
  }
}

template <class T>
Task<std::optional<T>> race_cancel(Task<T> work, const CancelSource& cancel) {
  using namespace asio::experimental::awaitable_operators;
  auto race = in_turn(std::move(work) || cancel.wait());
  auto outcome = co_await std::move(race);
  if (outcome.index() == 0) co_return std::optional<T>(std::move(std::get<0>(outcome)));
  co_return std::nullopt;
}

template <class T>
Task<std::optional<T>> with_timeout(Task<T> work, std::chrono::steady_clock::duration limit) {
  using namespace asio::experimental::awaitable_operators;
  auto race = in_turn(std::move(work) || sleep_for(limit));
  auto outcome = co_await std::move(race);
  if (outcome.index() == 0) co_return std::optional<T>(std::move(std::get<0>(outcome)));
  co_return std::nullopt;
}

}  // namespace tellora::platform
