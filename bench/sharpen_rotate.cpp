// Sharpening and rotation of a full QM01 frame (6064 x 4040), single
// threaded, next to OpenCV doing the same work on the same image:
//   - the unsharp mask (strength 100, radius 2, threshold 0) of the RGB24
//     image and of the RGB48 one with 12-bit samples, with the optimised
//     library's Gaussian and with the own one, against OpenCV's unsharp mask
//     with the same Gaussian: GaussianBlur (5 x 5, sigma 1.1, replicated
//     borders), then addWeighted(src, 2, blurred, -1, 0);
//   - turns by 90 and 180 degrees of the RGB24 image (the engine's step,
//     scratch copy included) against cv::rotate;
//   - our bilinear demosaic of the frame, the yardstick of a frame's work.
// Every row starts from the same image: the in-place stages get it back
// between iterations, outside the timing.  After the benchmark table the
// last line gives ours over OpenCV in throughput and our stages' time over
// the bilinear demosaic's:
//   usm_vs_opencv=<x> usm16_vs_opencv=<x> rotate90_vs_opencv=<x>
//   usm_per_bilinear=<x> rotate90_per_bilinear=<x>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "api/model_table.h"
#include "counter_reporter.h"
#include "pipeline/bayer.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/flip_rotate.h"
#include "pipeline/image_layout.h"
#include "pipeline/pl_engine.h"
#include "pipeline/unsharp_mask.h"

namespace {

constexpr int kWidth = 6064;
constexpr int kHeight = 4040;
constexpr int kBayerRggb = 1;

template <typename T>
constexpr int kBits = sizeof(T) == 1 ? 8 : 12;

// A scene rather than noise: soft gradients with a little grain.
template <typename T>
const std::vector<T>& Mosaic() {
  static const std::vector<T> mosaic = [] {
    std::vector<T> m(static_cast<size_t>(kWidth) * kHeight);
    std::mt19937 random(7);
    const int top = (1 << kBits<T>)-1, scale = 1 << (kBits<T> - 8);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const int scene = (x * 160 / kWidth + y * 80 / kHeight + ((x ^ y) & 0x3F)) % 256;
        const int grain = static_cast<int>(random() % 9) - 4;
        m[static_cast<size_t>(y) * kWidth + x] =
            static_cast<T>(std::clamp((scene + grain) * scale, 0, top));
      }
    return m;
  }();
  return mosaic;
}

// The demosaiced frame, RGB24 or RGB48 with rows padded as the engine's.
template <typename T>
const std::vector<T>& Rgb() {
  static const std::vector<T> image = [] {
    std::vector<T> rgb(zecam::RowPitch<T>(kWidth, 3) * kHeight);
    uint8_t codes[16];
    zecam::BuildColorCodeTable(false, codes);
    zecam::DemosaicBilinear<T>(kBayerRggb, codes, kWidth, kHeight, Mosaic<T>().data(), rgb.data(),
                               kBits<T>, 3, false, true);
    return rgb;
  }();
  return image;
}

void SetThroughput(benchmark::State& state) {
  state.counters["Mpx/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                         benchmark::Counter::kIsRate);
}

const zecam::ModelDesc* Qm01() {
  for (size_t i = 0; i < zecam::ModelRowCount(); ++i) {
    const zecam::ModelDesc& row = zecam::ModelRow(i);
    if (row.class_name && std::strcmp(row.class_name, "QM01") == 0) return &row;
  }
  return nullptr;
}

// An engine for QM01's full frame: RGB24 from 8-bit samples, or RGB48
// from 12-bit ones.
template <typename T>
std::unique_ptr<zecam::PlEngine<T>> FrameEngine() {
  const zecam::ModelDesc* model = Qm01();
  if (!model) return nullptr;
  zecam::PlEngineSetup setup;
  setup.model = model;
  setup.pixelFormat = sizeof(T) == 1 ? 0 : 2;
  setup.formatSupported[setup.pixelFormat] = 1;
  setup.outputFormat = sizeof(T) == 1 ? zecam::kOutRgb24 : zecam::kOutRgb48;
  setup.outWidth = setup.rawWidth = kWidth;
  setup.outHeight = setup.rawHeight = kHeight;
  auto engine = zecam::PL_New<T>(setup, nullptr);
  if (engine && engine->workBits != kBits<T>) return nullptr;
  return engine;
}

// `ipp`: the optimised library's Gaussian, else the own one.
template <typename T>
void BM_OwnUnsharpMask(benchmark::State& state, bool ipp) {
  auto engine = FrameEngine<T>();
  if (!engine) {
    state.SkipWithError("no engine for QM01's frame");
    return;
  }
  engine->settings.procFlags =
      (engine->settings.procFlags & ~zecam::kProcUsmMask) | (100u << zecam::kProcUsmShift);
  engine->usmRadius = 2;
  engine->usmThreshold = 0;
  engine->ippEnabled = ipp;
  engine->simdEnabled = 1;
  std::vector<T> image = Rgb<T>();
  zecam::PL_UnsharpMask(*engine, image.data(), kWidth, kHeight);  // buffers and Gaussian made
  for (auto _ : state) {
    state.PauseTiming();
    image = Rgb<T>();
    state.ResumeTiming();
    zecam::PL_UnsharpMask(*engine, image.data(), kWidth, kHeight);
    benchmark::DoNotOptimize(image.data());
  }
  SetThroughput(state);
}

void BM_OwnUnsharpMask8(benchmark::State& state, bool ipp) {
  BM_OwnUnsharpMask<uint8_t>(state, ipp);
}

void BM_OwnUnsharpMask16(benchmark::State& state, bool ipp) {
  BM_OwnUnsharpMask<uint16_t>(state, ipp);
}

template <typename T>
void BM_OpenCvUnsharpMask(benchmark::State& state) {
  cv::setNumThreads(1);
  const int type = sizeof(T) == 1 ? CV_8UC3 : CV_16UC3;
  const cv::Mat src(kHeight, kWidth, type, const_cast<T*>(Rgb<T>().data()),
                    zecam::RowPitch<T>(kWidth, 3) * sizeof(T));
  cv::Mat blurred, sharpened;
  for (auto _ : state) {
    cv::GaussianBlur(src, blurred, cv::Size(5, 5), 1.1, 1.1, cv::BORDER_REPLICATE);
    cv::addWeighted(src, 2, blurred, -1, 0, sharpened);
    benchmark::DoNotOptimize(sharpened.data);
  }
  SetThroughput(state);
}

// The engine's step turning the RGB24 frame; a quarter turn swaps the
// sides, so each iteration turns what the one before left.
void BM_OwnRotate(benchmark::State& state, uint32_t rotation) {
  auto engine = FrameEngine<uint8_t>();
  if (!engine) {
    state.SkipWithError("no engine for QM01's frame");
    return;
  }
  engine->settings.procFlags |= rotation;
  const bool quarter = rotation != zecam::kProcRotate180;
  const std::vector<uint8_t>& rgb = Rgb<uint8_t>();
  std::vector<uint8_t> image(std::max(rgb.size(), zecam::RowPitch<uint8_t>(kHeight, 3) * kWidth));
  std::copy(rgb.begin(), rgb.end(), image.begin());
  int width = kWidth, height = kHeight;
  zecam::PL_FlipRotate(*engine, image.data(), nullptr, width, height);  // scratch made
  if (quarter) std::swap(width, height);
  for (auto _ : state) {
    zecam::PL_FlipRotate(*engine, image.data(), nullptr, width, height);
    if (quarter) std::swap(width, height);
    benchmark::DoNotOptimize(image.data());
  }
  SetThroughput(state);
}

void BM_OpenCvRotate(benchmark::State& state, cv::RotateFlags rotation) {
  cv::setNumThreads(1);
  const cv::Mat src(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(Rgb<uint8_t>().data()),
                    zecam::RowPitch<uint8_t>(kWidth, 3));
  cv::Mat turned;
  for (auto _ : state) {
    cv::rotate(src, turned, rotation);
    benchmark::DoNotOptimize(turned.data);
  }
  SetThroughput(state);
}

void BM_OwnBilinear(benchmark::State& state) {
  std::vector<uint8_t> rgb(zecam::RowPitch<uint8_t>(kWidth, 3) * kHeight);
  uint8_t codes[16];
  zecam::BuildColorCodeTable(false, codes);
  for (auto _ : state) {
    zecam::DemosaicBilinear<uint8_t>(kBayerRggb, codes, kWidth, kHeight, Mosaic<uint8_t>().data(),
                                     rgb.data(), 8, 3, false, true);
    benchmark::DoNotOptimize(rgb.data());
  }
  SetThroughput(state);
}

BENCHMARK_CAPTURE(BM_OwnUnsharpMask8, library, true)
    ->Name("own_usm_ipp")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OwnUnsharpMask8, own, false)
    ->Name("own_usm_own")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OpenCvUnsharpMask, uint8_t)
    ->Name("opencv_usm")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OwnUnsharpMask16, library, true)
    ->Name("own_usm16_ipp")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OwnUnsharpMask16, own, false)
    ->Name("own_usm16_own")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OpenCvUnsharpMask, uint16_t)
    ->Name("opencv_usm16")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OwnRotate, turn90, zecam::kProcRotate90)
    ->Name("own_rotate90")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenCvRotate, turn90, cv::ROTATE_90_CLOCKWISE)
    ->Name("opencv_rotate90")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OwnRotate, turn180, zecam::kProcRotate180)
    ->Name("own_rotate180")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenCvRotate, turn180, cv::ROTATE_180)
    ->Name("opencv_rotate180")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnBilinear)->Name("own_bilinear")->Unit(benchmark::kMillisecond);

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
  // Times are inverse throughputs: a stage's time over the demosaic's is
  // the demosaic's rate over the stage's.
  std::printf(
      "usm_vs_opencv=%.3f usm16_vs_opencv=%.3f rotate90_vs_opencv=%.3f usm_per_bilinear=%.3f "
      "rotate90_per_bilinear=%.3f\n",
      ratio("own_usm_ipp", "opencv_usm"), ratio("own_usm16_ipp", "opencv_usm16"),
      ratio("own_rotate90", "opencv_rotate90"), ratio("own_bilinear", "own_usm_ipp"),
      ratio("own_bilinear", "own_rotate90"));
  return 0;
}
