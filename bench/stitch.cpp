// The stitching engine's registration rate against OpenCV's scan
// registration on the first 120 frames of the synthetic serpentine at
// 1920 x 1080, both on the same two CPUs (the process pinned with
// sched_setaffinity, cv::setNumThreads(2)).
//
//   ours    the frames fed to a CVxProcessor back to back as the camera
//           feeds them, each pushed from the report of the one before, so
//           every frame is registered; the canvas's blending thread works
//           alongside.  Registrations a second = reports / wall time.
//   opencv  cv::Stitcher's SCANS parts run incrementally: each frame's
//           features, matched against the previous frame's, positions
//           chained.  The stitcher itself matches whole batches, every pair,
//           and cannot take frames one at a time.
//
// Placement error of both: the mean distance of the positions from the
// truth, the first frame at its true place (ours over the frames it graded
// 1 or 2, which carry their own position).  The frames are rendered before
// any timing.  The last line reads
//   stitch_reg_per_s=<x> stitch_speed_vs_opencv=<ours / opencv>
//   stitch_error_px=<e> opencv_error_px=<f> stitch_accuracy_vs_opencv=<f / e>

#include <benchmark/benchmark.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "counter_reporter.h"
#include "livestitch/stitchcodes.h"
#include "replay.h"
#include "scan.h"
#include "scans_registration.h"

namespace {

const cv::Size kFrame(1920, 1080);
constexpr size_t kFrames = 120;

struct Frames {
  std::vector<imagegen::ScanFrame> frames;
  std::vector<cv::Point2d> truth;
};

const Frames& frames() {
  static const Frames made = [] {
    imagegen::ScanOptions o;
    o.frame = kFrame;
    o.columns = 20;
    o.rows = 6;  // the serpentine's first 120 frames
    const imagegen::Scan scan(o);
    Frames f;
    for (size_t i = 0; i < kFrames; ++i) {
      f.frames.push_back(scan.frame(i));
      f.truth.emplace_back(scan.truth()[i].x, scan.truth()[i].y);
    }
    return f;
  }();
  return made;
}

// Pins the process to two of the CPUs it may use.
bool pinToTwoCpus() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return false;
  cpu_set_t two;
  CPU_ZERO(&two);
  int chosen = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && chosen < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &two);
      ++chosen;
    }
  }
  return chosen == 2 && sched_setaffinity(0, sizeof(two), &two) == 0;
}

struct Outcome {
  double perSecond = 0;
  double error = 0;
  int placed = 0;
};
Outcome g_ours, g_opencv;

double meanError(const std::vector<std::pair<size_t, cv::Point2d>>& placed) {
  const Frames& f = frames();
  double sum = 0;
  for (const auto& [i, at] : placed) sum += cv::norm(at - f.truth[i]);
  return placed.empty() ? 0 : sum / static_cast<double>(placed.size());
}

void ours(benchmark::State& state) {
  const Frames& f = frames();
  stitchreplay::Options options;
  options.frame = kFrame;
  options.readPanorama = false;
  const stitchreplay::FrameSource source = [&](size_t i) { return f.frames[i].image(); };
  for (auto _ : state) {
    const stitchreplay::Result r = stitchreplay::replay(kFrames, source, options);
    if (!r.finished || r.seconds <= 0) {
      state.SkipWithError("the engine did not report every frame");
      return;
    }
    state.SetIterationTime(r.seconds);
    g_ours.perSecond = static_cast<double>(r.reports.size()) / r.seconds;
    std::vector<std::pair<size_t, cv::Point2d>> placed;
    const cv::Point2d first(r.reports[0].posX, r.reports[0].posY);
    for (const stitchreplay::Report& report : r.reports) {
      if (report.quality > IMAGEPRO_STITCH_TRACKED) continue;
      const size_t i = static_cast<size_t>(report.frame);
      placed.emplace_back(i, cv::Point2d(report.posX, report.posY) - first + f.truth[0]);
    }
    g_ours.error = meanError(placed);
    g_ours.placed = static_cast<int>(placed.size());
  }
  state.counters["per_s"] = g_ours.perSecond;
}

void opencv(benchmark::State& state) {
  const Frames& f = frames();
  const zecam::bench::ScansRegistration scans(kFrame);
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::pair<size_t, cv::Point2d>> placed{{0, f.truth[0]}};
    cv::detail::ImageFeatures previous = scans.features(f.frames[0].image());
    cv::Point2d position = f.truth[0];
    int registered = 0;
    for (size_t i = 1; i < kFrames; ++i) {
      cv::detail::ImageFeatures current = scans.features(f.frames[i].image());
      cv::Point2d offset;
      if (scans.offset(previous, current, offset)) {
        position += offset;
        ++registered;
      }  // without a transform the chain keeps the last position
      placed.emplace_back(i, position);
      previous = std::move(current);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.SetIterationTime(seconds);
    g_opencv.perSecond = static_cast<double>(kFrames) / seconds;
    g_opencv.error = meanError(placed);
    g_opencv.placed = registered + 1;
  }
  state.counters["per_s"] = g_opencv.perSecond;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!pinToTwoCpus()) std::printf("warning: could not pin the process to two CPUs\n");
  cv::setNumThreads(2);
  frames();  // rendered before any timing
  std::printf("%zu frames of %d x %d, serpentine, 2 CPUs\n", kFrames, kFrame.width,
              kFrame.height);

  benchmark::RegisterBenchmark("stitch_ours", ours)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("stitch_opencv", opencv)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  zecam::bench::CounterReporter reporter("per_s");
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("ours: %.2f registrations/s, mean error %.3f px over %d frames graded 1 or 2\n",
              g_ours.perSecond, g_ours.error, g_ours.placed);
  std::printf("opencv: %.2f registrations/s, mean error %.3f px, %d of %zu frames placed\n",
              g_opencv.perSecond, g_opencv.error, g_opencv.placed, kFrames);
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("stitch_reg_per_s=%.3f stitch_speed_vs_opencv=%.3f stitch_error_px=%.3f "
              "opencv_error_px=%.3f stitch_accuracy_vs_opencv=%.3f\n",
              g_ours.perSecond, ratio(g_ours.perSecond, g_opencv.perSecond), g_ours.error,
              g_opencv.error, ratio(g_opencv.error, g_ours.error));
  return 0;
}
