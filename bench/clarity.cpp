// The clarity factor of a full-HD frame (1920 x 1080, whole frame as the
// rectangle), single-threaded, on the same random data:
//   - ours on BGR24 and on 16-bit grey;
//   - OpenCV's same measure: cv::cvtColor BGR2GRAY (BGR24 only) then
//     cv::meanStdDev, the variance being the deviation squared;
//   - OpenCV's usual focus measure: cv::Laplacian into CV_64F then
//     cv::meanStdDev.
// After the benchmark table the last line gives ours over OpenCV in
// throughput on BGR24:
//   clarity_vs_opencv=<x> clarity_vs_opencv_laplacian=<y>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "counter_reporter.h"
#include "pipeline/clarity.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kPixels = static_cast<double>(kWidth) * kHeight;

// 5760-byte and 3840-byte rows: already padded to 4 bytes.
const cv::Mat& Frame(int type) {
  static const cv::Mat bgr = [] {
    cv::Mat m(kHeight, kWidth, CV_8UC3);
    cv::randu(m, 0, 256);
    return m;
  }();
  static const cv::Mat grey16 = [] {
    cv::Mat m(kHeight, kWidth, CV_16UC1);
    cv::randu(m, 0, 65536);
    return m;
  }();
  return type == CV_8UC3 ? bgr : grey16;
}

void BM_Own(benchmark::State& state, int type) {
  const cv::Mat& m = Frame(type);
  const int bits = type == CV_8UC3 ? 24 : 16;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        zecam::CalcClarityFactorImpl(m.data, bits, kWidth, kHeight, 0, 0, kWidth, kHeight));
  state.counters["Mpx/s"] = zecam::bench::MegapixelRate(state, kPixels);
}

void BM_OpenCv(benchmark::State& state, int type, bool laplacian) {
  cv::setNumThreads(1);
  const cv::Mat& m = Frame(type);
  cv::Mat grey, filtered;
  cv::Scalar mean, deviation;
  for (auto _ : state) {
    if (type == CV_8UC3)
      cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
    else
      grey = m;
    if (laplacian) {
      cv::Laplacian(grey, filtered, CV_64F);
      cv::meanStdDev(filtered, mean, deviation);
    } else {
      cv::meanStdDev(grey, mean, deviation);
    }
    benchmark::DoNotOptimize(deviation[0] * deviation[0]);
  }
  state.counters["Mpx/s"] = zecam::bench::MegapixelRate(state, kPixels);
}

BENCHMARK_CAPTURE(BM_Own, bgr24, CV_8UC3)->Name("own_bgr24")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenCv, bgr24, CV_8UC3, false)
    ->Name("opencv_bgr24")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenCv, bgr24_laplacian, CV_8UC3, true)
    ->Name("opencv_laplacian_bgr24")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Own, grey16, CV_16UC1)->Name("own_grey16")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenCv, grey16, CV_16UC1, false)
    ->Name("opencv_grey16")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenCv, grey16_laplacian, CV_16UC1, true)
    ->Name("opencv_laplacian_grey16")
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zecam::bench::CounterReporter reporter("Mpx/s");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("grey16_vs_opencv=%.3f grey16_vs_opencv_laplacian=%.3f\n",
              reporter.Ratio("own_grey16", "opencv_grey16"),
              reporter.Ratio("own_grey16", "opencv_laplacian_grey16"));
  std::printf("clarity_vs_opencv=%.3f clarity_vs_opencv_laplacian=%.3f\n",
              reporter.Ratio("own_bgr24", "opencv_bgr24"),
              reporter.Ratio("own_bgr24", "opencv_laplacian_bgr24"));
  return 0;
}
