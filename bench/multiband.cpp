// Throughput of the multi-band blender against OpenCV's stitching blender on
// the same data, one thread: two 1920 x 1080 frames of the synthetic scan
// under a mask with a vertical seam, 6 bands.  Ours: one CVxMultiBandBlend
// made and run per blend.  OpenCV: cv::detail::MultiBandBlender(false, 6),
// prepared, fed both frames with complementary masks, blended.  Both end
// with a 16-bit blended image.  The last line gives ours over OpenCV:
//   multiband_vs_opencv=<x>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/blenders.hpp>

#include "counter_reporter.h"
#include "livestitch/vxmultiband.h"
#include "scan.h"

namespace {

constexpr int kBands = 6;

struct Pair {
  cv::Mat left, right, mask;
};

const Pair& Frames() {
  static const Pair pair = [] {
    imagegen::ScanOptions options;
    options.frame = cv::Size(1920, 1080);
    options.columns = 3;
    options.rows = 1;
    const imagegen::Scan scan(options);
    // The canvas side is the first frame; the new frame shows the same
    // place with its own gain and noise.
    imagegen::FrameTruth again = scan.truth()[0];
    again.gain = 1.03;
    Pair p;
    p.left = scan.frame(0).image().clone();
    p.right = scan.render(again, 99).image().clone();
    p.mask = cv::Mat(p.left.size(), CV_8UC1, cv::Scalar(255));
    p.mask.colRange(p.mask.cols / 2, p.mask.cols).setTo(0);
    return p;
  }();
  return pair;
}

void SetThroughput(benchmark::State& state) {
  state.counters["Mpx/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * Frames().left.total() / 1e6,
      benchmark::Counter::kIsRate);
}

void BM_Ours(benchmark::State& state) {
  cv::setNumThreads(1);
  const Pair& p = Frames();
  for (auto _ : state) {
    CVxMultiBandBlend blender(p.left, p.right, p.mask, kBands);
    cv::Mat out = blender.blend();
    benchmark::DoNotOptimize(out.data);
  }
  SetThroughput(state);
}

void BM_OpenCv(benchmark::State& state) {
  cv::setNumThreads(1);
  const Pair& p = Frames();
  cv::Mat inverse;
  cv::bitwise_not(p.mask, inverse);
  cv::detail::MultiBandBlender blender(false, kBands);
  for (auto _ : state) {
    blender.prepare(cv::Rect(cv::Point(), p.left.size()));
    blender.feed(p.left, p.mask, cv::Point());
    blender.feed(p.right, inverse, cv::Point());
    cv::Mat out, outMask;
    blender.blend(out, outMask);
    benchmark::DoNotOptimize(out.data);
  }
  SetThroughput(state);
}

BENCHMARK(BM_Ours)->Name("multiband_ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCv)->Name("multiband_opencv")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Frames();  // the scan is made before any timing
  zecam::bench::CounterReporter reporter("Mpx/s");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double base = reporter.Value("multiband_opencv/real_time");
  std::printf("multiband_vs_opencv=%.3f\n",
              base > 0 ? reporter.Value("multiband_ours/real_time") / base : 0.0);
  return 0;
}
