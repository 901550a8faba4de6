// The application's dark-field engine on a 6064 x 4040 live frame (R, G, B
// rows padded to 4 bytes), one thread:
//   - correction: VxDfc::dfc (saturating subtraction of the dark frame and
//     the repair of 1,000 hot pixels) against OpenCV's saturating
//     cv::subtract of the same dark frame;
//   - summing: VxDfc::dfcRender adding a frame into the 16-bit sums of a
//     capture against cv::add of the frame into a 16-bit image.
// After the table the last line gives OpenCV's time over ours:
//   dfc_correct_vs_opencv=<x> dfc_sum_vs_opencv=<y>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "camera/vxdfc.h"
#include "counter_reporter.h"

namespace {

constexpr int kWidth = 6064;
constexpr int kHeight = 4040;
constexpr size_t kRowBytes = (kWidth * 3 + 3) & ~3;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

// A live frame and a dark frame of a few levels with 1,000 hot pixels.
struct DfcData {
  DfcData() : frame(kRowBytes * kHeight), dark(kPixels * 3) {
    std::mt19937 random(7);
    for (int y = 0; y < kHeight; ++y)
      for (size_t i = 0; i < static_cast<size_t>(kWidth) * 3; ++i)
        frame[y * kRowBytes + i] = static_cast<uint8_t>(40 + (i / 3 + y) % 180);
    for (uint8_t& b : dark) b = static_cast<uint8_t>(random() % 6);
    for (int n = 0; n < 1000; ++n) {
      const size_t x = 1 + random() % (kWidth - 2), y = 1 + random() % (kHeight - 2);
      uint8_t* p = dark.data() + (y * kWidth + x) * 3;
      p[0] = p[1] = p[2] = 200;
    }
  }
  std::vector<uint8_t> frame;
  std::vector<uint8_t> dark;
};

void SetThroughput(benchmark::State& state) {
  state.counters["Mpx/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kPixels / 1e6, benchmark::Counter::kIsRate);
}

void BM_OwnCorrect(benchmark::State& state) {
  DfcData data;
  VxDfc dfc;
  dfc.initDfc(kWidth, kHeight, 1, nullptr, nullptr);
  dfc.finishDfcSum();
  dfc.setDfcData(data.dark.data());
  dfc.enableDfc(true);
  if (dfc.hotPixels().size() < 2000) state.SkipWithError("hot pixels not found");
  for (auto _ : state) {
    dfc.dfc(data.frame.data());
    benchmark::DoNotOptimize(data.frame.data());
  }
  SetThroughput(state);
}

void BM_OpenCvSubtract(benchmark::State& state) {
  cv::setNumThreads(1);
  DfcData data;
  cv::Mat frame(kHeight, kWidth, CV_8UC3, data.frame.data(), kRowBytes);
  const cv::Mat dark(kHeight, kWidth, CV_8UC3, data.dark.data());
  for (auto _ : state) {
    cv::subtract(frame, dark, frame);
    benchmark::DoNotOptimize(frame.data);
  }
  SetThroughput(state);
}

void BM_OwnSum(benchmark::State& state) {
  DfcData data;
  VxDfc dfc;
  for (auto _ : state) {
    if (!dfc.isCapturing()) {
      state.PauseTiming();
      dfc.initDfc(kWidth, kHeight, VxDfc::kMaxFrames, nullptr, nullptr);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(dfc.dfcRender(data.frame.data()));
  }
  SetThroughput(state);
}

void BM_OpenCvAdd(benchmark::State& state) {
  cv::setNumThreads(1);
  DfcData data;
  const cv::Mat frame(kHeight, kWidth, CV_8UC3, data.frame.data(), kRowBytes);
  cv::Mat sums(kHeight, kWidth, CV_16UC3, cv::Scalar::all(0));
  for (auto _ : state) {
    cv::add(frame, sums, sums, cv::noArray(), CV_16U);
    benchmark::DoNotOptimize(sums.data);
  }
  SetThroughput(state);
}

BENCHMARK(BM_OwnCorrect)->Name("dfc")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvSubtract)->Name("opencv_subtract")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnSum)->Name("dfcRender")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvAdd)->Name("opencv_add_16bit")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zecam::bench::CounterReporter reporter("Mpx/s");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Rates are inverse times: ours over OpenCV's is OpenCV's time over ours.
  std::printf("dfc_correct_vs_opencv=%.3f dfc_sum_vs_opencv=%.3f\n",
              reporter.Ratio("dfc", "opencv_subtract"),
              reporter.Ratio("dfcRender", "opencv_add_16bit"));
  return 0;
}
