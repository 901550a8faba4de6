// Offset estimation of the stitching engine against OpenCV's scan
// registration, one thread, on the same pairs of 1920 x 1080 frames of the
// synthetic scan: each current frame shifted from its reference by 5 to
// 40 % of the frame in a random direction, with its own noise and gain.
//
//   offset_vs_opencv  a race through the harness (peer_compare.h), a run
//                     being every pair in turn, both sides from the
//                     current frame in R, G, B and what a live chain kept
//                     of the reference:
//                     ours     the current frame to grey (as the engine
//                              converts it) and CVxProcessor::estimateOffset
//                              against the reference's grey frame
//                     OpenCV   cv::Stitcher::create(SCANS)'s registration of
//                              a pair: the current frame reduced to the
//                              stitcher's registration resolution, its
//                              features from the stitcher's features finder,
//                              matched by the stitcher's features matcher
//                              against the reference's features, and the
//                              translation of the estimated affine
//   offset_fallback   the template fallback alone, templateMatch with its
//                     sub-pixel peak on grey frames, at the windows the
//                     coarse stage chose, every pair in turn
//   phase_correlate   cv::phaseCorrelate of the full grey frames
//
// The feature stage fails on some pairs (a stray match moves the plain
// mean of the matches by a pixel, which the consensus check refuses) and
// the fallback measures them; the race takes every pair either way.
// Before the timings the accuracy of each is printed: mean and maximum
// distance from the true shift.  The last lines read
//   offset_vs_opencv=<OpenCV's time over ours, median of the rounds>
//   offset_ms=<ours a pair> opencv_ms=<OpenCV's a pair> offset_fallback_ms=<y>
//   offset_error_px=<mean> opencv_error_px=<mean>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "counter_reporter.h"
#include "livestitch/vxprocessor.h"
#include "peer_compare.h"
#include "run_context.h"
#include "scan.h"
#include "scans_registration.h"

namespace {

const cv::Size kFrame(1920, 1080);
constexpr int kPairs = 16;

cv::Mat greyFloat(const cv::Mat& rgb) {
  cv::Mat grey;
  cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
  grey.convertTo(grey, CV_32F);
  return grey;
}

// An engine for the offset estimation only: its canvas is the least one,
// a frame large, rather than the camera's 2 x 2 frames, and it is made only
// if registration starts.
std::unique_ptr<CVxProcessor> makeEngine() {
  return std::make_unique<CVxProcessor>(kFrame.width, kFrame.height, kFrame.width,
                                        kFrame.height, 0, nullptr, nullptr, nullptr,
                                        IMAGEPRO_RGB24);
}

struct Pair {
  cv::Mat refRgb, curRgb, ref, cur;
  cv::Point2d truth;
  cv::detail::ImageFeatures refFeatures;
  std::unique_ptr<CVxProcessor> fallback;  // its windows chosen for this pair
};

struct Data {
  std::vector<Pair> pairs;
  zecam::bench::ScansRegistration scans{kFrame};
};

Data& data() {
  static Data d = [] {
    Data made;
    imagegen::ScanOptions o;
    o.frame = kFrame;
    o.columns = 6;  // a specimen two frames wide and high
    o.rows = 3;
    o.seed = 11;
    const imagegen::Scan scan(o);
    cv::RNG rng(2024);
    for (int i = 0; i < kPairs; ++i) {
      const double share = rng.uniform(0.05, 0.4), angle = rng.uniform(0.0, 2 * CV_PI);
      const cv::Point2d shift(share * kFrame.width * std::cos(angle),
                              share * kFrame.height * std::sin(angle));
      const imagegen::FrameTruth ref{rng.uniform(0.4, 0.6) * kFrame.width,
                                     rng.uniform(0.4, 0.6) * kFrame.height, 1.0, 0};
      const imagegen::FrameTruth cur{ref.x + shift.x, ref.y + shift.y,
                                     rng.uniform(0.97, 1.03), 0};
      Pair p;
      p.refRgb = scan.render(ref, 2 * i).image().clone();
      p.curRgb = scan.render(cur, 2 * i + 1).image().clone();
      p.ref = greyFloat(p.refRgb);
      p.cur = greyFloat(p.curRgb);
      p.truth = shift;
      p.refFeatures = made.scans.features(p.refRgb);
      made.pairs.push_back(std::move(p));
    }
    return made;
  }();
  return d;
}

struct Accuracy {
  double sum = 0, most = 0;
  int count = 0, failed = 0;
  void add(cv::Point2d estimate, cv::Point2d truth) {
    const double e = std::hypot(estimate.x - truth.x, estimate.y - truth.y);
    sum += e;
    most = std::max(most, e);
    ++count;
  }
  double mean() const { return count > 0 ? sum / count : 0; }
  void print(const char* name) const {
    std::printf("%-28s mean error %.3f px, max %.3f px over %d pairs", name, mean(), most, count);
    if (failed > 0) std::printf(", %d without a result", failed);
    std::printf("\n");
  }
};

// Every pair, and those of the feature path.
std::vector<const Pair*> g_all, g_featurePath;
Accuracy g_ours, g_oursFeature, g_fallback, g_opencv, g_phase;

// Accuracy of every method, the fallback's windows and the pairs of the
// feature path, before any timing.
void measureAccuracy() {
  Data& made = data();
  std::unique_ptr<CVxProcessor> engine = makeEngine();
  for (Pair& p : made.pairs) {
    g_all.push_back(&p);
    double dx = 0, dy = 0, second = 0;
    engine->estimateOffset(p.cur, p.ref, dx, dy, second);
    g_ours.add({dx, dy}, p.truth);

    // The feature path is the one taken when the features succeed on the
    // patches the coarse stage chose.
    p.fallback = makeEngine();
    cv::Mat refSmall;
    cv::resize(p.ref, refSmall, cv::Size(kFrame.width / 10, kFrame.height / 10));
    double cdx = 0, cdy = 0;
    p.fallback->preRegister(p.cur, refSmall, cdx, cdy);
    const cv::Point origin = p.fallback->templateOrigin();
    const cv::Point patch = p.fallback->referencePatchOrigin(
        cv::Point2d(origin.x + 10 * cdx, origin.y + 10 * cdy), kFrame);
    const cv::Size side(p.fallback->patchSide(), p.fallback->patchSide());
    if (!CVxProcessor::isFeatureFailure(p.fallback->featureAlign(
            p.cur(cv::Rect(origin, side)), p.ref(cv::Rect(patch, side))))) {
      g_featurePath.push_back(&p);
      g_oursFeature.add({dx, dy}, p.truth);
    }

    bool distinct = true;
    p.fallback->templateMatch(p.cur, p.ref, dx, dy, distinct);
    g_fallback.add({dx, dy}, p.truth);

    cv::Point2d offset;
    if (made.scans.offset(p.refFeatures, made.scans.features(p.curRgb), offset)) {
      g_opencv.add(offset, p.truth);
    } else {
      ++g_opencv.failed;
    }

    g_phase.add(cv::phaseCorrelate(p.cur, p.ref), p.truth);
  }
}

// Every pair as often as every other.
constexpr int kRounds = 4;

// Times `call` on the pairs in turn, one thread.
template <typename Call>
void add(const char* name, Call call) {
  benchmark::RegisterBenchmark(name,
                               [call](benchmark::State& state) {
                                 cv::setNumThreads(1);
                                 size_t i = 0;
                                 for (auto _ : state) call(*g_all[i++ % g_all.size()]);
                                 state.counters["per_call"] =
                                     zecam::bench::SecondsPerCall(state);
                               })
      ->Iterations(kRounds * static_cast<benchmark::IterationCount>(g_all.size()))
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

// Ours against OpenCV, every pair a run.
zecam::bench::PeerPair offsetRace() {
  // One engine, as a running stitch has one.
  auto engine = std::shared_ptr<CVxProcessor>(makeEngine());
  zecam::bench::PeerPair pair;
  pair.own.run = [engine] {
    cv::setNumThreads(1);
    for (const Pair* p : g_all) {
      double dx = 0, dy = 0, second = 0;
      benchmark::DoNotOptimize(
          engine->estimateOffset(greyFloat(p->curRgb), p->ref, dx, dy, second));
    }
  };
  pair.peer.run = [] {
    cv::setNumThreads(1);
    const zecam::bench::ScansRegistration& scans = data().scans;
    for (const Pair* p : g_all) {
      cv::Point2d offset;
      benchmark::DoNotOptimize(scans.offset(p->refFeatures, scans.features(p->curRgb), offset));
    }
  };
  return pair;
}

void addAll() {
  zecam::bench::RegisterPeerComparison("offset_vs_opencv", offsetRace);
  const auto fallback = [](const Pair& p) {
    double dx = 0, dy = 0;
    bool distinct = true;
    benchmark::DoNotOptimize(p.fallback->templateMatch(p.cur, p.ref, dx, dy, distinct));
  };
  const auto phase = [](const Pair& p) {
    benchmark::DoNotOptimize(cv::phaseCorrelate(p.cur, p.ref));
  };
  add("offset_fallback", fallback);
  add("phase_correlate", phase);
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  cv::setNumThreads(1);
  measureAccuracy();  // the scan is made and checked before any timing
  std::printf("%d pairs of %d x %d frames, shifts of 5 to 40 %% of the frame, "
              "%zu of them on the feature path\n",
              kPairs, kFrame.width, kFrame.height, g_featurePath.size());
  g_ours.print("offset_ours");
  g_oursFeature.print("offset_ours, feature path");
  g_fallback.print("offset_fallback");
  g_opencv.print("offset_opencv");
  g_phase.print("phase_correlate");

  addAll();
  zecam::bench::CounterReporter reporter("per_call");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  zecam::bench::PrintPeerRatios();
  const zecam::bench::PeerFigures race = zecam::bench::PeerSummary("offset_vs_opencv");
  const double pairs = static_cast<double>(g_all.size());
  const double fallback =
      1e3 * reporter.Value("offset_fallback/iterations:" + std::to_string(kRounds * g_all.size()) +
                           "/real_time");
  std::printf(
      "offset_ms=%.3f opencv_ms=%.3f offset_fallback_ms=%.3f offset_error_px=%.3f "
      "opencv_error_px=%.3f\n",
      1e3 * race.own_seconds / pairs, 1e3 * race.peer_seconds / pairs, fallback, g_ours.mean(),
      g_opencv.failed == 0 ? g_opencv.mean() : -1.0);
  return 0;
}
