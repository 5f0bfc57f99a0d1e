// The result of an operation that either succeeds with a value or fails with one fixed
// Turkish sentence that is passed on to the page unchanged. Failures are values, not
// exceptions; reading the wrong side of a result is a programming error and throws.
//
//   Result<std::string> r = read_something();
//   if (!r) return r.failure();      // pass the message on
//   use(r.value());
//
// A plain value type: no shared state, safe to move between threads.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tellora {

// A failure: the sentence the user sees.
struct Failure {
  std::string message;
};

inline Failure fail(std::string_view message) { return Failure{std::string(message)}; }

template <class T = void>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Precondition: ok().
  const T& value() const& { return std::get<0>(checked(true)); }
  T& value() & { return std::get<0>(const_cast<State&>(checked(true))); }
  T&& value() && { return std::get<0>(std::move(const_cast<State&>(checked(true)))); }

  // Precondition: !ok().
  const std::string& error() const { return std::get<1>(checked(false)).message; }
  const Failure& failure() const { return std::get<1>(checked(false)); }

 private:
  using State = std::variant<T, Failure>;

  const State& checked(bool want_value) const {
    if (ok() != want_value) {
      throw std::logic_error(want_value ? "Result: value of a failure"
                                        : "Result: error of a value");
    }
    return state_;
  }

  State state_;
};

// Success without a value, or a failure.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }

  // Precondition: !ok().
  const std::string& error() const { return failure().message; }
  const Failure& failure() const {
    if (ok()) throw std::logic_error("Result: error of a success");
    return *failure_;
  }

 private:
  std::optional<Failure> failure_;
};

}  // namespace tellora
