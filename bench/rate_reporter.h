// Runs the benchmarks of a program and keeps each one's byte rate, for the
// summary lines that benchmarks comparing two rates print last.
#ifndef ZECAM_BENCH_RATE_REPORTER_H
#define ZECAM_BENCH_RATE_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace zecam::bench {

// The console report, and the rate of every run in MB/s by run name
// ("BM_Memcpy/real_time").
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value / 1e6;
    }
  }
  std::map<std::string, double> rates;
};

// Runs the benchmarks the command line selects; returns their rates.
inline std::map<std::string, double> RunAndCollectRates(int* argc, char** argv) {
  benchmark::Initialize(argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.rates;
}

}  // namespace zecam::bench

#endif  // ZECAM_BENCH_RATE_REPORTER_H
