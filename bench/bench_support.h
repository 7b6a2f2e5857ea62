#pragma once
// What every benchmark program shares: timing the best of interleaved rounds and stopping on a failed step.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace uvo::bench {

// Seconds one call of work takes.
template <class Work>
double Seconds(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  std::forward<Work>(work)();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Keeps the shortest of several runs: the machine may be busy with other work.
inline void KeepBest(double& best, double seconds) {
  if (seconds < best) best = seconds;
}

inline double NanosecondsPer(double seconds, std::size_t count) {
  return seconds * 1e9 / static_cast<double>(count);
}

// A figure measured after a failed step would mean nothing.
inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what);
    std::exit(1);
  }
}

}  // namespace uvo::bench
