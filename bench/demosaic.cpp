// Throughput of the own bilinear demosaic against OpenCV's Bayer-to-BGR
// conversion on the same full-resolution mosaic, single-threaded, 8-bit and
// 16-bit.  After the benchmark table one line gives ours over OpenCV:
//   ratio_vs_opencv_8bit=<x> ratio_vs_opencv_16bit=<y>

#include "pipeline/demosaic.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "counter_reporter.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/image_layout.h"

namespace {

constexpr int kWidth = 6064;
constexpr int kHeight = 4040;
constexpr int kBayerBggr = 2;  // B G / G R, OpenCV's "BayerBG" layout

template <typename T>
const std::vector<T>& Mosaic() {
  static const std::vector<T> mosaic = [] {
    std::vector<T> m(static_cast<size_t>(kWidth) * kHeight);
    std::mt19937 random(7);
    const unsigned max_value = sizeof(T) == 1 ? 255 : 4095;
    for (auto& v : m) v = static_cast<T>(random() % (max_value + 1));
    return m;
  }();
  return mosaic;
}

void SetThroughput(benchmark::State& state) {
  state.counters["Mpx/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                         benchmark::Counter::kIsRate);
}

template <typename T>
void BM_OwnBilinear(benchmark::State& state) {
  const std::vector<T>& src = Mosaic<T>();
  std::vector<T> dst(zecam::RowPitch<T>(kWidth, 3) * kHeight);
  uint8_t codes[16];
  zecam::BuildColorCodeTable(true, codes);
  const int bits = sizeof(T) == 1 ? 8 : 12;
  for (auto _ : state) {
    zecam::DemosaicBilinear<T>(kBayerBggr, codes, kWidth, kHeight, src.data(), dst.data(), bits, 3,
                               true, true);
    benchmark::DoNotOptimize(dst.data());
  }
  SetThroughput(state);
}

template <typename T>
void BM_OpenCvBayer(benchmark::State& state) {
  cv::setNumThreads(1);
  const int type = sizeof(T) == 1 ? CV_8UC1 : CV_16UC1;
  const cv::Mat src(kHeight, kWidth, type, const_cast<T*>(Mosaic<T>().data()));
  cv::Mat dst;
  for (auto _ : state) {
    cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR);
    benchmark::DoNotOptimize(dst.data);
  }
  SetThroughput(state);
}

BENCHMARK_TEMPLATE(BM_OwnBilinear, uint8_t)
    ->Name("own_bilinear_8bit")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OpenCvBayer, uint8_t)
    ->Name("opencv_bayer_8bit")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OwnBilinear, uint16_t)
    ->Name("own_bilinear_16bit")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OpenCvBayer, uint16_t)
    ->Name("opencv_bayer_16bit")
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zecam::bench::CounterReporter reporter("Mpx/s");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ratio = [&reporter](const char* own, const char* theirs) {
    const double base = reporter.Value(theirs);
    return base > 0 ? reporter.Value(own) / base : 0.0;
  };
  std::printf("ratio_vs_opencv_8bit=%.3f ratio_vs_opencv_16bit=%.3f\n",
              ratio("own_bilinear_8bit", "opencv_bayer_8bit"),
              ratio("own_bilinear_16bit", "opencv_bayer_16bit"));
  return 0;
}
