// A fair race between our operation and a peer's (OpenCV, a memory floor):
// both sides run on the same buffers, interleaved round by round with the
// order swapped every round, after a warm-up that also takes every
// first-touch page fault, for enough rounds that one slow moment of a
// shared machine does not decide the figure.  What is printed is the
// median over the rounds of each round's peer time over our time, so a
// swing in the machine's load hits both sides of a round alike and drops
// out of the ratio.
//
// Use:
//   zecam::bench::RegisterPeerComparison("rotate90_vs_opencv", [] {
//     auto buffers = std::make_shared<Buffers>();   // made once, touched in warm-up
//     zecam::bench::PeerPair pair;
//     pair.own.run = [buffers] { Turn(*buffers); };
//     pair.peer.run = [buffers] { cv::rotate(...); };
//     return pair;
//   });
//   int main(int argc, char** argv) {
//     benchmark::Initialize(&argc, argv);
//     benchmark::RunSpecifiedBenchmarks();
//     zecam::bench::PrintPeerRatios();               // rotate90_vs_opencv=2.41
//   }
//
// Each comparison is one benchmark row whose time is our median call;
// its counters give both medians (own_ms, peer_ms), the median ratio
// (x_peer: above 1 means ours is faster), the rounds and the page faults
// a round took (faults: 0 once every buffer is in place).  The summary
// is kept by the benchmarks themselves, not by a reporter, so it holds
// with every reporter flag (--benchmark_report_aggregates_only included);
// with repetitions it is the median over them.
//
// Benchmarks run one at a time on the main thread, which is the only
// thread that touches the summary.
#ifndef ZECAM_BENCH_PEER_COMPARE_H
#define ZECAM_BENCH_PEER_COMPARE_H

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zecam::bench {

// One side of a comparison: `run` is timed; `prepare`, when set, runs
// untimed before every `run` (to give an in-place operation its input
// back).  A side whose call holds more than its work (an engine started
// and drained around the frames it registers) sets `timed_run` instead,
// which times its work itself and returns the seconds.
struct PeerSide {
  std::function<void()> run;
  std::function<void()> prepare;
  std::function<double()> timed_run = {};  // a default: `{run, prepare}` still makes a side

  explicit operator bool() const { return run || timed_run; }
};

struct PeerPair {
  PeerSide own;
  PeerSide peer;
};

struct PeerOptions {
  // Untimed rounds first: caches, branch predictors, the clock speed and
  // every first-touch page fault settle in them.
  int warmup_rounds = 2;
  // Timed rounds: at least `min_rounds`, more until both sides together
  // took `min_seconds`, never more than `max_rounds`.
  int min_rounds = 21;
  double min_seconds = 2.0;
  int max_rounds = 5000;
};

struct PeerFigures {
  double own_seconds = 0;   // median of our calls
  double peer_seconds = 0;  // median of the peer's calls
  double ratio = 0;         // median over rounds of peer time / own time
  int rounds = 0;
  double faults_per_round = 0;  // minor and major page faults in timed rounds
};

// The median of `values`, 0 of none.
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  const double upper = values[middle];
  if (values.size() % 2) return upper;
  return (upper + *std::max_element(values.begin(), values.begin() + middle)) / 2;
}

namespace detail {

inline long PageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

inline double TimedCall(const PeerSide& side) {
  if (side.prepare) side.prepare();
  if (side.timed_run) {
    const double seconds = side.timed_run();
    benchmark::ClobberMemory();
    return seconds;
  }
  const auto start = std::chrono::steady_clock::now();
  side.run();
  const auto stop = std::chrono::steady_clock::now();
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(stop - start).count();
}

// Figures of every comparison run, by name, one entry per repetition,
// in the order of their first run.
struct Summary {
  std::vector<std::string> order;
  std::map<std::string, std::vector<PeerFigures>> runs;
};

inline Summary& TheSummary() {
  static Summary summary;
  return summary;
}

}  // namespace detail

// Runs the two sides of `pair` interleaved as `options` asks.
inline PeerFigures MeasurePeers(const PeerPair& pair, const PeerOptions& options = {}) {
  for (int i = 0; i < options.warmup_rounds; ++i) {
    detail::TimedCall(pair.own);
    detail::TimedCall(pair.peer);
  }
  std::vector<double> own, peer, ratios;
  double total = 0;
  const long faults_before = detail::PageFaults();
  for (int round = 0; round < options.max_rounds; ++round) {
    if (round >= options.min_rounds && total >= options.min_seconds) break;
    double own_time, peer_time;
    if (round % 2 == 0) {
      own_time = detail::TimedCall(pair.own);
      peer_time = detail::TimedCall(pair.peer);
    } else {
      peer_time = detail::TimedCall(pair.peer);
      own_time = detail::TimedCall(pair.own);
    }
    own.push_back(own_time);
    peer.push_back(peer_time);
    if (own_time > 0) ratios.push_back(peer_time / own_time);
    total += own_time + peer_time;
  }
  PeerFigures figures;
  figures.rounds = static_cast<int>(own.size());
  figures.faults_per_round =
      figures.rounds ? static_cast<double>(detail::PageFaults() - faults_before) / figures.rounds
                     : 0;
  figures.own_seconds = Median(own);
  figures.peer_seconds = Median(peer);
  figures.ratio = Median(ratios);
  return figures;
}

// Registers the benchmark `name`: `make` builds the buffers and both
// sides once per run (repetition), then the sides race.
inline benchmark::internal::Benchmark* RegisterPeerComparison(const std::string& name,
                                                              std::function<PeerPair()> make,
                                                              PeerOptions options = {}) {
  auto body = [name, make = std::move(make), options](benchmark::State& state) {
    const PeerPair pair = make();
    if (!pair.own || !pair.peer) {
      state.SkipWithError("a side of the comparison is missing");
      for (auto _ : state) {
      }
      return;
    }
    PeerFigures figures;
    for (auto _ : state) {
      figures = MeasurePeers(pair, options);
      state.SetIterationTime(figures.own_seconds);
    }
    state.counters["own_ms"] = figures.own_seconds * 1e3;
    state.counters["peer_ms"] = figures.peer_seconds * 1e3;
    state.counters["x_peer"] = figures.ratio;
    state.counters["rounds"] = figures.rounds;
    state.counters["faults"] = figures.faults_per_round;
    detail::Summary& summary = detail::TheSummary();
    auto& runs = summary.runs[name];
    if (runs.empty()) summary.order.push_back(name);
    runs.push_back(figures);
  };
  return benchmark::RegisterBenchmark(name.c_str(), body)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

// The figures of comparison `name`, medians over its repetitions; all
// zero when it did not run.
inline PeerFigures PeerSummary(const std::string& name) {
  const auto& runs = detail::TheSummary().runs;
  const auto it = runs.find(name);
  PeerFigures figures;
  if (it == runs.end() || it->second.empty()) return figures;
  std::vector<double> own, peer, ratio, faults;
  for (const PeerFigures& run : it->second) {
    own.push_back(run.own_seconds);
    peer.push_back(run.peer_seconds);
    ratio.push_back(run.ratio);
    faults.push_back(run.faults_per_round);
    figures.rounds += run.rounds;
  }
  figures.own_seconds = Median(own);
  figures.peer_seconds = Median(peer);
  figures.ratio = Median(ratio);
  figures.faults_per_round = Median(faults);
  return figures;
}

// One line "name=<median ratio> ..." of every comparison that ran, in the
// order they ran; nothing when none did.
inline void PrintPeerRatios(std::FILE* out = stdout) {
  const detail::Summary& summary = detail::TheSummary();
  if (summary.order.empty()) return;
  const char* separator = "";
  for (const std::string& name : summary.order) {
    std::fprintf(out, "%s%s=%.3f", separator, name.c_str(), PeerSummary(name).ratio);
    separator = " ";
  }
  std::fputc('\n', out);
}

}  // namespace zecam::bench

#endif  // ZECAM_BENCH_PEER_COMPARE_H
