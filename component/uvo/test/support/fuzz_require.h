#pragma once
// A fuzz target stops at the first broken expectation, so that the fuzzer keeps the input.

#include <cstdlib>

namespace uvo::test {

inline void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace uvo::test
