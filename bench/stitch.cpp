// The stitching engine's registration rate against OpenCV's scan
// registration on the first 120 frames of the synthetic serpentine at
// 1920 x 1080, on the specimens of twelve seeds (1 to 10, 11 and 13), both
// on the same two CPUs (the process pinned with sched_setaffinity,
// cv::setNumThreads(2)), raced a seed at a time through the harness
// (peer_compare.h, stitch_vs_opencv/seed:<n>): a run of each side is the
// seed's 120 frames, from the same R, G, B frames, interleaved for
// kRounds rounds.
//
//   ours    the frames fed to a CVxProcessor back to back as the camera
//           feeds them, each pushed from the report of the one before, so
//           every frame is registered (its grey conversion included); the
//           canvas's blending thread works alongside.  Timed from the first
//           push to the last report, without the engine's start and the
//           blends it finishes after the last frame.
//   opencv  cv::Stitcher's SCANS parts run incrementally: each frame's
//           features, matched against the previous frame's, positions
//           chained.  The stitcher itself matches whole batches, every pair,
//           and cannot take frames one at a time.
//
// Placement error of both: the mean distance of the positions from the
// truth, the first frame at its true place (ours over the frames it graded
// 1 or 2, which carry their own position).  Each seed's frames are rendered
// before its timing.  Registrations a second are 120 over the median run.
// A line per seed, then the means over the seeds:
//   stitch_reg_per_s=<x> stitch_speed_vs_opencv=<the seeds' OpenCV time over ours>
//   stitch_error_px=<e> opencv_error_px=<f> stitch_accuracy_vs_opencv=<f / e>
//   stitch_placed_share=<frames graded 1 or 2 / frames, the lowest seed's>
//   stitch_cpu_ms_per_frame=<the process's CPU time over a run / frames, median of the runs>

#include <benchmark/benchmark.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "livestitch/stitchcodes.h"
#include "peer_compare.h"
#include "replay.h"
#include "run_context.h"
#include "scan.h"
#include "scans_registration.h"

namespace {

const cv::Size kFrame(1920, 1080);
constexpr size_t kFrames = 120;

constexpr uint64_t kSeeds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13};

struct Frames {
  uint64_t seed = 0;
  std::vector<imagegen::ScanFrame> frames;
  std::vector<cv::Point2d> truth;
};

// The frames of one seed; a seed's frames replace the previous seed's, so
// that only one scan is held at a time.
const Frames& frames(uint64_t seed) {
  static Frames made;
  if (made.seed == seed && !made.frames.empty()) return made;
  made = Frames();
  imagegen::ScanOptions o;
  o.frame = kFrame;
  o.columns = 20;
  o.rows = 6;  // the serpentine's first 120 frames
  o.seed = seed;
  const imagegen::Scan scan(o);
  made.seed = seed;
  for (size_t i = 0; i < kFrames; ++i) {
    made.frames.push_back(scan.frame(i));
    made.truth.emplace_back(scan.truth()[i].x, scan.truth()[i].y);
  }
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
  bool failed = false;  // a run did not report every frame
  double perSecond = 0;
  double ratio = 0;  // OpenCV's time over ours, median of the rounds
  double error = 0;
  int placed = 0;
  std::vector<double> cpuMsPerFrame;  // the process's CPU time over a run, a frame
};

// The CPU time the whole process has used: on a shared machine it moves
// far less with the load than the wall time does.
double processCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}
std::map<uint64_t, Outcome> g_ours, g_opencv;

double meanError(const Frames& f, const std::vector<std::pair<size_t, cv::Point2d>>& placed) {
  double sum = 0;
  for (const auto& [i, at] : placed) sum += cv::norm(at - f.truth[i]);
  return placed.empty() ? 0 : sum / static_cast<double>(placed.size());
}

// One run of ours over the seed's frames: the seconds from the first push
// to the last report, or 0 when the engine did not report every frame.
double ours(uint64_t seed) {
  const Frames& f = frames(seed);
  stitchreplay::Options options;
  options.frame = kFrame;
  options.readPanorama = false;
  const stitchreplay::FrameSource source = [&](size_t i) { return f.frames[i].image(); };
  Outcome& outcome = g_ours[seed];
  const double cpuBefore = processCpuMs();
  const stitchreplay::Result r = stitchreplay::replay(kFrames, source, options);
  outcome.cpuMsPerFrame.push_back((processCpuMs() - cpuBefore) / static_cast<double>(kFrames));
  if (!r.finished || r.seconds <= 0) {
    outcome.failed = true;
    return 0;
  }
  std::vector<std::pair<size_t, cv::Point2d>> placed;
  const cv::Point2d first(r.reports[0].posX, r.reports[0].posY);
  for (const stitchreplay::Report& report : r.reports) {
    if (report.quality > IMAGEPRO_STITCH_TRACKED) continue;
    const size_t i = static_cast<size_t>(report.frame);
    placed.emplace_back(i, cv::Point2d(report.posX, report.posY) - first + f.truth[0]);
  }
  outcome.error = meanError(f, placed);
  outcome.placed = static_cast<int>(placed.size());
  return r.seconds;
}

// One run of OpenCV's chain over the seed's frames.
void opencv(uint64_t seed, const zecam::bench::ScansRegistration& scans) {
  const Frames& f = frames(seed);
  Outcome& outcome = g_opencv[seed];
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
  outcome.error = meanError(f, placed);
  outcome.placed = registered + 1;
}

// A run takes seconds, so a few rounds and no warm-up: each run of ours
// makes its engine and canvas afresh, as a stitch does, so no round's
// first touches would be saved by one.
constexpr int kRounds = 3;

zecam::bench::PeerPair race(uint64_t seed) {
  frames(seed);  // rendered before any timing
  auto scans = std::make_shared<zecam::bench::ScansRegistration>(kFrame);
  zecam::bench::PeerPair pair;
  pair.own.timed_run = [seed] { return ours(seed); };
  pair.peer.run = [seed, scans] { opencv(seed, *scans); };
  return pair;
}

// The mean of one figure over the seeds that ran.
template <typename Figure>
double meanOverSeeds(const std::map<uint64_t, Outcome>& outcomes, Figure figure) {
  double sum = 0;
  for (const auto& [seed, outcome] : outcomes) sum += figure(outcome);
  return outcomes.empty() ? 0 : sum / static_cast<double>(outcomes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!pinToTwoCpus()) std::printf("warning: could not pin the process to two CPUs\n");
  cv::setNumThreads(2);
  std::printf("%zu frames of %d x %d, serpentine, seeds 1 to 10, 11 and 13, 2 CPUs\n", kFrames,
              kFrame.width, kFrame.height);

  zecam::bench::PeerOptions options;
  options.warmup_rounds = 0;
  options.min_rounds = kRounds;
  options.min_seconds = 0;
  for (const uint64_t seed : kSeeds)
    zecam::bench::RegisterPeerComparison(
        "stitch_vs_opencv/seed:" + std::to_string(seed), [seed] { return race(seed); }, options);
  benchmark::RunSpecifiedBenchmarks();
  zecam::bench::PrintPeerRatios();
  for (const uint64_t seed : kSeeds) {
    const zecam::bench::PeerFigures figures =
        zecam::bench::PeerSummary("stitch_vs_opencv/seed:" + std::to_string(seed));
    if (figures.rounds == 0) continue;
    g_ours[seed].perSecond = kFrames / figures.own_seconds;
    g_ours[seed].ratio = figures.ratio;
    g_opencv[seed].perSecond = kFrames / figures.peer_seconds;
  }

  double leastPlaced = g_ours.empty() ? 0 : 1;
  for (const auto& [seed, o] : g_ours) {
    const Outcome& peer = g_opencv[seed];
    std::printf(
        "seed %2llu: ours %.2f registrations/s (%.1f CPU ms a frame), mean error %.3f px "
        "over %d frames graded 1 or 2%s; opencv %.2f registrations/s, mean error %.3f px, "
        "%d of %zu placed; %.3f times OpenCV's speed\n",
        static_cast<unsigned long long>(seed), o.perSecond, zecam::bench::Median(o.cpuMsPerFrame),
        o.error, o.placed, o.failed ? " (a run did not report every frame)" : "", peer.perSecond,
        peer.error, peer.placed, kFrames, o.ratio);
    leastPlaced = std::min(leastPlaced, o.placed / static_cast<double>(kFrames));
  }
  const auto perSecond = [](const Outcome& o) { return o.perSecond; };
  const auto error = [](const Outcome& o) { return o.error; };
  const double oursPerSecond = meanOverSeeds(g_ours, perSecond);
  const double oursError = meanOverSeeds(g_ours, error);
  const double oursCpu =
      meanOverSeeds(g_ours, [](const Outcome& o) { return zecam::bench::Median(o.cpuMsPerFrame); });
  const double speed = meanOverSeeds(g_ours, [](const Outcome& o) { return o.ratio; });
  const double peerError = meanOverSeeds(g_opencv, error);
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf(
      "stitch_reg_per_s=%.3f stitch_speed_vs_opencv=%.3f stitch_error_px=%.3f "
      "opencv_error_px=%.3f stitch_accuracy_vs_opencv=%.3f stitch_placed_share=%.3f "
      "stitch_cpu_ms_per_frame=%.2f\n",
      oursPerSecond, speed, oursError, peerError, ratio(peerError, oursError), leastPlaced,
      oursCpu);
  return 0;
}
