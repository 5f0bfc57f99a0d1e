// How many of a case's random rounds run. Under the sanitizers each round costs many times
// what it does in an optimised build, so the sanitized test build runs a quarter of them;
// the fixed cases around them, every bound and vector among them, run whole in both.
#pragma once

namespace tellora::test {

#ifdef TELLORA_SANITIZED_TESTS
inline constexpr int kRoundShare = 4;
#else
inline constexpr int kRoundShare = 1;
#endif

constexpr int rounds(int full) { return full / kRoundShare; }

}  // namespace tellora::test
