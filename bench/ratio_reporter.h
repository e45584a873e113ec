#pragma once
// Runs the registered benchmarks and prints, after the usual table, each
// benchmark's throughput as a ratio against a named reference benchmark of
// the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vrbench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) bytesPerSecond_[run.run_name.function_name] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double BytesPerSecond(const std::string& name) const {
    const auto it = bytesPerSecond_.find(name);
    return it == bytesPerSecond_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> bytesPerSecond_;
};

// Runs everything, then prints "<name>: <MiB/s>, <ratio> x <reference>" for
// each pair {name, reference}.
inline int RunWithRatios(int argc, char** argv,
                         const std::vector<std::pair<std::string, std::string>>& pairs) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  for (const auto& [name, reference] : pairs) {
    const double ours = reporter.BytesPerSecond(name);
    const double ref = reporter.BytesPerSecond(reference);
    std::printf("%-40s %9.1f MiB/s   %5.2f x %s (%.1f MiB/s)\n", name.c_str(), ours / 1048576.0,
                ref > 0 ? ours / ref : 0.0, reference.c_str(), ref / 1048576.0);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace vrbench
