#pragma once
// What every benchmark program shares: timing the best of interleaved rounds and stopping on a failed step.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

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

// The middle value, the mean of the two middle ones for an even count; 0 for none.
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto upper = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), upper, values.end());
  if (values.size() % 2 != 0) return *upper;
  return (*std::max_element(values.begin(), upper) + *upper) / 2;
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
