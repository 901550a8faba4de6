// Software binning in average mode by 2, 3 and 4 of a 3840 x 2160
// monochrome frame, 8-bit and 16-bit samples, single threaded, next to
// OpenCV's area resize (cv::resize with INTER_AREA) to the same size, the
// same block means taken from a separate source.  Binning works in place,
// so each iteration bins a fresh copy of the frame, made outside the
// timing.  After the table the last line gives ours over OpenCV in
// throughput at factor 2:
//   binning_avg2_vs_opencv_8bit=<x> binning_avg2_vs_opencv_16bit=<y>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "api/log.h"
#include "counter_reporter.h"
#include "pipeline/soft_binning.h"

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// A scene rather than noise: soft gradients with a little grain, at the
// full depth of the sample type.
template <typename T>
const std::vector<T>& Frame() {
  static const std::vector<T> frame = [] {
    std::vector<T> f(static_cast<size_t>(kWidth) * kHeight);
    std::mt19937 random(35);
    const int scale = sizeof(T) == 1 ? 1 : 257;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const int scene = (x * 160 / kWidth + y * 80 / kHeight + ((x ^ y) & 0x3F)) % 250;
        f[static_cast<size_t>(y) * kWidth + x] =
            static_cast<T>((scene + static_cast<int>(random() % 6)) * scale);
      }
    return f;
  }();
  return frame;
}

void SetThroughput(benchmark::State& state) {
  state.counters["Mpx/s"] = zecam::bench::MegapixelRate(state, double{kWidth} * kHeight);
}

template <typename T>
void BM_OwnBinning(benchmark::State& state) {
  const auto factor = static_cast<uint8_t>(state.range(0));
  const std::vector<T>& source = Frame<T>();
  std::vector<T> frame(source.size());
  const bool vector = zecam::FlagSet(zecam::kFlagSimd);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(frame.data(), source.data(), source.size() * sizeof(T));
    state.ResumeTiming();
    zecam::SoftBinning(frame.data(), kWidth, kHeight, factor, zecam::kBinAverage,
                       sizeof(T) == 1 ? 8 : 16, false, vector);
    benchmark::DoNotOptimize(frame.data());
  }
  SetThroughput(state);
}

template <typename T>
void BM_OpenCvArea(benchmark::State& state) {
  cv::setNumThreads(1);
  const int factor = static_cast<int>(state.range(0));
  const cv::Mat src(kHeight, kWidth, sizeof(T) == 1 ? CV_8UC1 : CV_16UC1,
                    const_cast<T*>(Frame<T>().data()));
  const cv::Size size(static_cast<int>(zecam::BinnedLength(kWidth, factor)),
                      static_cast<int>(zecam::BinnedLength(kHeight, factor)));
  cv::Mat binned;
  for (auto _ : state) {
    cv::resize(src, binned, size, 0, 0, cv::INTER_AREA);
    benchmark::DoNotOptimize(binned.data);
  }
  SetThroughput(state);
}

BENCHMARK_TEMPLATE(BM_OwnBinning, uint8_t)
    ->Name("own_binning_8bit")
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OpenCvArea, uint8_t)
    ->Name("opencv_area_8bit")
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OwnBinning, uint16_t)
    ->Name("own_binning_16bit")
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OpenCvArea, uint16_t)
    ->Name("opencv_area_16bit")
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zecam::bench::CounterReporter reporter("Mpx/s");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("binning_avg2_vs_opencv_8bit=%.3f binning_avg2_vs_opencv_16bit=%.3f\n",
              reporter.Ratio("own_binning_8bit/2", "opencv_area_8bit/2"),
              reporter.Ratio("own_binning_16bit/2", "opencv_area_16bit/2"));
  return 0;
}
