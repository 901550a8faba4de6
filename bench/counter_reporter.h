// A console reporter that also keeps one named counter of every benchmark,
// so that a benchmark program can print a summary line after the table.
// With repetitions the mean over them is kept.
#ifndef ZECAM_BENCH_COUNTER_REPORTER_H
#define ZECAM_BENCH_COUNTER_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zecam::bench {

class CounterReporter : public benchmark::ConsoleReporter {
 public:
  explicit CounterReporter(std::string counter) : counter_(std::move(counter)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
      if (run.run_type != Run::RT_Iteration && !mean) continue;
      const auto it = run.counters.find(counter_);
      if (it != run.counters.end()) values_[run.run_name.str()] = it->second.value;
    }
  }

  // The counter of the benchmark run `name` ("name/arg/real_time"), or 0
  // when it did not run.
  double Value(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? 0 : it->second;
  }

  // The counter of run `numerator` over that of run `denominator`; 0 when
  // either did not run.
  double Ratio(const std::string& numerator, const std::string& denominator) const {
    const double base = Value(denominator);
    return base > 0 ? Value(numerator) / base : 0;
  }

 private:
  std::string counter_;
  std::map<std::string, double> values_;
};

// Seconds per iteration of a finished benchmark run, as a counter that the
// reporter can keep ("per_call" by convention).
inline benchmark::Counter SecondsPerCall(const benchmark::State& state) {
  return benchmark::Counter(static_cast<double>(state.iterations()),
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Megapixels a second of a finished benchmark run that handled `pixels`
// an iteration ("Mpx/s" by convention).
inline benchmark::Counter MegapixelRate(const benchmark::State& state, double pixels) {
  return benchmark::Counter(static_cast<double>(state.iterations()) * pixels / 1e6,
                            benchmark::Counter::kIsRate);
}

}  // namespace zecam::bench

#endif  // ZECAM_BENCH_COUNTER_REPORTER_H
