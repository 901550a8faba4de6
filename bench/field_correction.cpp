// Dark-field and flat-field correction of a full QM01 frame (6064 x 4040),
// single-threaded, 8-bit and 12-bit raw samples:
//   - ours: PL_ApplyDfc then PL_ApplyFfc (12-bit fixed-point gains), in
//     place, with the fastest vector form of the processor;
//   - OpenCV: cv::subtract of the dark frame then cv::multiply by a float
//     gain map, in place;
//   - our bilinear demosaic of the 8-bit mosaic, for the share the
//     corrections add to a frame.
// After the benchmark table the last line gives ours over OpenCV in
// throughput and the corrections' time over the demosaic's:
//   field_vs_opencv_8bit=<x> field_vs_opencv_16bit=<y> field_frac_of_demosaic=<z>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "api/aligned_buffer.h"
#include "counter_reporter.h"
#include "pipeline/bayer.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/field_correction.h"
#include "pipeline/image_layout.h"

namespace {

constexpr int kWidth = 6064;
constexpr int kHeight = 4040;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;
constexpr int kBayerRggb = 1;

// A frame, a dark frame of a few levels and gains around 1.0 (a vignetted
// flat), as the engine keeps them: 1024-byte aligned.
template <typename T>
struct FieldData {
  explicit FieldData(uint32_t bits)
      : raw(zecam::AllocAligned(kPixels * sizeof(T))),
        dark(zecam::AllocAligned(kPixels * sizeof(T))),
        gain(zecam::AllocAligned(kPixels * 4)),
        gain_float(kHeight, kWidth, CV_32F) {
    std::mt19937 random(5);
    const uint32_t shift = bits - 8;
    for (size_t i = 0; i < kPixels; ++i) {
      const int x = static_cast<int>(i % kWidth), y = static_cast<int>(i / kWidth);
      Raw()[i] = static_cast<T>(((x * 200 / kWidth + y * 40 / kHeight) + random() % 8) << shift);
      Dark()[i] = static_cast<T>((random() % 4) << shift);
      const double dx = x - kWidth / 2.0, dy = y - kHeight / 2.0;
      const double g = 1.0 + 0.5 * (dx * dx + dy * dy) / (kWidth * kWidth / 4.0 + kHeight * kHeight / 4.0);
      Gain()[i] = static_cast<uint32_t>(g * 4096);
      gain_float.at<float>(y, x) = static_cast<float>(g);
    }
  }
  T* Raw() { return reinterpret_cast<T*>(raw.get()); }
  T* Dark() { return reinterpret_cast<T*>(dark.get()); }
  uint32_t* Gain() { return reinterpret_cast<uint32_t*>(gain.get()); }
  zecam::AlignedBytes raw, dark, gain;
  cv::Mat gain_float;
};

void SetThroughput(benchmark::State& state) {
  state.counters["Mpx/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kPixels / 1e6, benchmark::Counter::kIsRate);
}

template <typename T>
void BM_OwnField(benchmark::State& state) {
  const uint32_t bits = sizeof(T) == 1 ? 8 : 12;
  FieldData<T> data(bits);
  for (auto _ : state) {
    zecam::PL_ApplyDfc(kPixels, data.Raw(), data.Dark(), true);
    zecam::PL_ApplyFfc(kPixels, data.Raw(), bits, data.Gain(), true);
    benchmark::DoNotOptimize(data.Raw());
  }
  SetThroughput(state);
}

template <typename T>
void BM_OpenCvField(benchmark::State& state) {
  cv::setNumThreads(1);
  const int type = sizeof(T) == 1 ? CV_8U : CV_16U;
  FieldData<T> data(sizeof(T) == 1 ? 8 : 12);
  cv::Mat raw(kHeight, kWidth, type, data.Raw());
  const cv::Mat dark(kHeight, kWidth, type, data.Dark());
  for (auto _ : state) {
    cv::subtract(raw, dark, raw);
    cv::multiply(raw, data.gain_float, raw, 1.0, type);
    benchmark::DoNotOptimize(raw.data);
  }
  SetThroughput(state);
}

void BM_OwnDemosaic(benchmark::State& state) {
  FieldData<uint8_t> data(8);
  std::vector<uint8_t> rgb(zecam::RowPitch<uint8_t>(kWidth, 3) * kHeight);
  uint8_t codes[16];
  zecam::BuildColorCodeTable(false, codes);
  for (auto _ : state) {
    zecam::DemosaicBilinear<uint8_t>(kBayerRggb, codes, kWidth, kHeight, data.Raw(), rgb.data(),
                                     8, 3, false, true);
    benchmark::DoNotOptimize(rgb.data());
  }
  SetThroughput(state);
}

BENCHMARK_TEMPLATE(BM_OwnField, uint8_t)->Name("own_field_8bit")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OpenCvField, uint8_t)
    ->Name("opencv_field_8bit")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OwnField, uint16_t)->Name("own_field_16bit")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OpenCvField, uint16_t)
    ->Name("opencv_field_16bit")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnDemosaic)->Name("own_bilinear")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zecam::bench::CounterReporter reporter("Mpx/s");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ratio = [&reporter](const char* numerator, const char* denominator) {
    const double base = reporter.Value(denominator);
    return base > 0 ? reporter.Value(numerator) / base : 0.0;
  };
  // Times are inverse throughputs: the corrections' time over the
  // demosaic's is the demosaic's rate over theirs.
  std::printf("field_vs_opencv_8bit=%.3f field_vs_opencv_16bit=%.3f field_frac_of_demosaic=%.3f\n",
              ratio("own_field_8bit", "opencv_field_8bit"),
              ratio("own_field_16bit", "opencv_field_16bit"),
              ratio("own_bilinear", "own_field_8bit"));
  return 0;
}
