#pragma once
// Timing helpers shared by the benchmarks that time whole runs themselves.
#include <algorithm>
#include <chrono>
#include <vector>

namespace vrbench {

// The wall-clock seconds that f() takes.
template <typename F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The middle value of the times (the upper of the two middle ones for an even count).
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace vrbench
