// Packed 4:2:2 input on a full-HD frame (1920 x 1080), single-threaded, on
// the same random legal-range data:
//   - ours: the U Y V Y (raw format 11) and V U Y Y (format 6) conversion
//     into the engine's bottom-up padded BGR24 image; the raw-frame
//     converter's "YUY2" into BGR24; the whole 8-bit frame pass of a
//     format-11 frame with default settings and no worker thread;
//   - OpenCV: cv::cvtColor YUV2BGR_UYVY and YUV2BGR_YUY2.
// After the benchmark table the last line gives ours over OpenCV in
// throughput (the frame pass against the UYVY conversion):
//   uyvy_vs_opencv=<x> yuy2_vs_opencv=<y> rgb_pass_vs_opencv=<z>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "api/model_table.h"
#include "counter_reporter.h"
#include "pipeline/image_layout.h"
#include "pipeline/pl_process_frame.h"
#include "pipeline/pl_rgb_pass.h"
#include "pipeline/plbase.h"
#include "pipeline/raw_conversion.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kPixels = static_cast<double>(kWidth) * kHeight;

const std::vector<uint8_t>& Packed() {
  static const std::vector<uint8_t> frame = [] {
    std::vector<uint8_t> f(static_cast<size_t>(kWidth) * kHeight * 2);
    std::mt19937 random(11);
    for (size_t i = 0; i < f.size(); ++i)
      f[i] = static_cast<uint8_t>(16 + random() % (i % 2 ? 220 : 225));
    return f;
  }();
  return frame;
}

void BM_OwnPacked(benchmark::State& state, uint8_t format) {
  std::vector<uint8_t> image(zecam::RowPitch<uint8_t>(kWidth, 3) * kHeight);
  for (auto _ : state) {
    zecam::ConvertPackedFrame(format, Packed().data(), kWidth, kHeight, true, 3, image.data(),
                              zecam::RowPitch<uint8_t>(kWidth, 3), false);
    benchmark::DoNotOptimize(image.data());
  }
  state.counters["Mpx/s"] = zecam::bench::MegapixelRate(state, kPixels);
}

void BM_OwnYuy2(benchmark::State& state) {
  std::vector<uint8_t> image(static_cast<size_t>(kWidth) * kHeight * 3);
  for (auto _ : state) {
    zecam::DeBayerImpl(zecam::FourCc('Y', 'U', 'Y', '2'), kWidth, kHeight, Packed().data(),
                       image.data(), 8, 24);
    benchmark::DoNotOptimize(image.data());
  }
  state.counters["Mpx/s"] = zecam::bench::MegapixelRate(state, kPixels);
}

void BM_OpenCv(benchmark::State& state, int code) {
  cv::setNumThreads(1);
  const cv::Mat packed(kHeight, kWidth, CV_8UC2, const_cast<uint8_t*>(Packed().data()));
  cv::Mat bgr;
  for (auto _ : state) {
    cv::cvtColor(packed, bgr, code);
    benchmark::DoNotOptimize(bgr.data);
  }
  state.counters["Mpx/s"] = zecam::bench::MegapixelRate(state, kPixels);
}

// A controller without a device: the frame pass needs none.
class BenchPipeline : public zecam::PlBase {
 public:
  void PlbGetTiming(int*, int*, int*) override {}
  uint32_t PlbGetTECVoltageRange() override { return 0; }
};

void BM_OwnRgbPass(benchmark::State& state) {
  // A colour model of one full-HD resolution with packed formats.
  zecam::ResolutionEntry res[1] = {zecam::ResolutionEntry{kWidth, kHeight, 25, 1, 1}};
  zecam::ModelDesc model{};
  model.pub.name = "QB01";
  model.pub.flag = (1ull << 31) | (1ull << 28) | (1ull << 34);
  model.pub.preview = 1;
  model.pub.res[0] = {kWidth, kHeight};
  model.res_table = res;
  for (int i = 0; i < 9; ++i) model.color_matrix[i] = i % 4 == 0 ? 1.0 : 0.0;
  for (int i = 0; i < 3; ++i) model.init_wb_gain[i] = 256;
  BenchPipeline pl;
  pl.PlbConstruct(model, nullptr, 1, 4, 0);
  pl.cpuCount = 2;  // no worker thread
  pl.pixelFormat = 11;
  pl.bgr = 1;
  pl.PlbNew(nullptr);
  if (!pl.engine8) {
    state.SkipWithError("no 8-bit engine");
    return;
  }
  std::vector<uint8_t> raw = Packed();
  std::vector<uint8_t> out(zecam::RowPitch<uint8_t>(kWidth, 3) * kHeight);
  for (auto _ : state) {
    zecam::PL_ProcessFrame(&pl, raw.data(), out.data(), nullptr, 1, false, raw.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["Mpx/s"] = zecam::bench::MegapixelRate(state, kPixels);
  pl.PL_Delete();
}

BENCHMARK_CAPTURE(BM_OwnPacked, uyvy, uint8_t{11})->Name("own_uyvy")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OwnPacked, vuyy, uint8_t{6})->Name("own_vuyy")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenCv, uyvy, cv::COLOR_YUV2BGR_UYVY)
    ->Name("opencv_uyvy")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnYuy2)->Name("own_yuy2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenCv, yuy2, cv::COLOR_YUV2BGR_YUY2)
    ->Name("opencv_yuy2")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnRgbPass)->Name("own_rgb_pass")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zecam::bench::CounterReporter reporter("Mpx/s");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("vuyy_vs_opencv=%.3f\n", reporter.Ratio("own_vuyy", "opencv_uyvy"));
  std::printf("uyvy_vs_opencv=%.3f yuy2_vs_opencv=%.3f rgb_pass_vs_opencv=%.3f\n",
              reporter.Ratio("own_uyvy", "opencv_uyvy"), reporter.Ratio("own_yuy2", "opencv_yuy2"),
              reporter.Ratio("own_rgb_pass", "opencv_uyvy"));
  return 0;
}
