// Long texts for limit cases: `piece` written `times` times.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tellora::test {

inline std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

}  // namespace tellora::test
