// `AsResult<T>`: the Result type that the answer of a step becomes when it is passed on
// with a possible failure of its own (a poisoned lock, a step that did not complete):
// a Result stays itself, void becomes Result<>, any other value T becomes Result<T>.
#pragma once

#include <type_traits>

#include "base/result.h"

namespace tellora {

namespace detail {
template <class T>
struct AsResultOf {
  using type = Result<T>;
};
template <>
struct AsResultOf<void> {
  using type = Result<>;
};
template <class T>
struct AsResultOf<Result<T>> {
  using type = Result<T>;
};
}  // namespace detail

template <class T>
using AsResult = typename detail::AsResultOf<std::remove_cvref_t<T>>::type;

}  // namespace tellora
