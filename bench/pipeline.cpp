// Frame rate of the whole 8-bit frame pass on one full QM01 frame (6064 x
// 4040 raw mosaic) into RGB24, through a started pipeline:
//   - with default settings and 0, 1 and 3 worker threads;
//   - with every stage live (white balance at 4500 K and tint 1100, so the
//     raw gain tables run; hue 10, saturation 150; contrast 10, gamma 120;
//     levels 8 to 245 on every channel) and 0, 1 and 3 worker threads;
//   - the same chain in OpenCV on one thread: a look-up table per colour on
//     the mosaic, the bilinear Bayer conversion, the 3 x 3 colour matrix and
//     two look-up tables (tone, then levels).
// After the benchmark table the last line gives the rates and ratios:
//   qm01_full_fps_3workers=<a> qm01_live_fps_0workers=<b>
//   qm01_live_fps_3workers=<c> live_speedup_3v0=<c/b> live_vs_opencv_1thread=<b/opencv>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "api/model_table.h"
#include "counter_reporter.h"
#include "pipeline/balance.h"
#include "pipeline/image_layout.h"
#include "pipeline/level_range.h"
#include "pipeline/pl_process_frame.h"
#include "pipeline/pl_table_builders.h"
#include "pipeline/plbase.h"

namespace {

using zecam::PlBase;

// The live settings.
constexpr int32_t kTemp = 4500, kTint = 1100;
constexpr int32_t kHue = 10, kSaturation = 150, kBrightness = 0;
constexpr int32_t kContrast = 10, kGamma = 120;
constexpr uint8_t kLevelLow = 8, kLevelHigh = 245;

// A controller without a device: the frame pass needs none.
class BenchPipeline : public PlBase {
 public:
  void PlbGetTiming(int*, int*, int*) override {}
  uint32_t PlbGetTECVoltageRange() override { return 0; }
};

const zecam::ModelDesc* Qm01() {
  for (size_t i = 0; i < zecam::ModelRowCount(); ++i) {
    const zecam::ModelDesc& row = zecam::ModelRow(i);
    if (row.class_name && std::strcmp(row.class_name, "QM01") == 0) return &row;
  }
  return nullptr;
}

const std::vector<uint8_t>& Mosaic(int width, int height) {
  static const std::vector<uint8_t> mosaic = [&] {
    std::vector<uint8_t> m(static_cast<size_t>(width) * height);
    std::mt19937 random(7);
    for (auto& v : m) v = static_cast<uint8_t>(random());
    return m;
  }();
  return mosaic;
}

// Processors that give `workers` worker threads to a colour model.
unsigned CpusFor(int workers) { return workers == 0 ? 2 : workers == 1 ? 4 : 8; }

void LiveSettings(zecam::PlEngine8& e) {
  int32_t gains[3];
  zecam::TempTintToGains(kTemp, kTint, gains);
  {
    zecam::MutexLock lock(e.wbLock);
    for (int c = 0; c < 3; ++c) e.wbGain[c] = gains[c];
  }
  zecam::PL_UpdateWbGain(e);
  const int32_t hsb[3] = {kHue, kSaturation, kBrightness};
  zecam::PL_SetHSB(&e, hsb);
  zecam::PL_SetContrastGamma(&e, kContrast, kGamma);
  const uint8_t low[4] = {kLevelLow, kLevelLow, kLevelLow, kLevelLow};
  const uint8_t high[4] = {kLevelHigh, kLevelHigh, kLevelHigh, kLevelHigh};
  zecam::PL_SetLevelRange(&e, low, high);
}

// A QM01 controller with its 8-bit engine, for `cpus` processors; false,
// with the benchmark skipped, when there is none.
bool SetUpQm01(benchmark::State& state, BenchPipeline& pl, unsigned cpus) {
  const zecam::ModelDesc* model = Qm01();
  if (!model) {
    state.SkipWithError("no QM01 row in the model table");
    return false;
  }
  pl.PlbConstruct(*model, nullptr, 1, 4, 0);
  pl.cpuCount = cpus;
  pl.PlbNew(nullptr);
  if (!pl.engine8) {
    state.SkipWithError("no 8-bit engine");
    return false;
  }
  return true;
}

void RunPass(benchmark::State& state, bool live) {
  const int workers = static_cast<int>(state.range(0));
  BenchPipeline pl;
  if (!SetUpQm01(state, pl, CpusFor(workers))) return;
  pl.InitPipeLineStep1(0);
  pl.InitPipeLineStep2();
  if (pl.engine8->workers.Count() != static_cast<uint32_t>(workers)) {
    state.SkipWithError("the engine did not start the asked workers");
    pl.PL_Stop();
    return;
  }
  if (live) {
    LiveSettings(*pl.engine8);
    const zecam::PlTableSet<uint8_t> t = pl.engine8->tables.Snapshot();
    if (!t.wb->active || !t.colour->Due() || !t.tone->Due() || t.level->identity) {
      state.SkipWithError("a live stage has nothing to do");
      pl.PL_Stop();
      return;
    }
  }
  int width = 0, height = 0;
  pl.OutputSize(&width, &height);
  // Processed in place, frame after frame: the cost of every stage is the
  // same whatever values the samples reach.
  std::vector<uint8_t> raw = Mosaic(width, height);
  std::vector<uint8_t> out(zecam::RowPitch<uint8_t>(width, 3) * height);
  for (auto _ : state) {
    zecam::PL_ProcessFrame(&pl, raw.data(), out.data(), nullptr, 1, false);
    benchmark::DoNotOptimize(out.data());
  }
  pl.PL_Stop();
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Qm01FullFrame(benchmark::State& state) { RunPass(state, false); }
void BM_Qm01Live(benchmark::State& state) { RunPass(state, true); }

// The live chain in OpenCV, one thread, with the engine's own tables and
// matrix so that both do the same work.
void BM_OpenCvLive(benchmark::State& state) {
  cv::setNumThreads(1);
  BenchPipeline pl;
  if (!SetUpQm01(state, pl, 1)) return;
  LiveSettings(*pl.engine8);
  const zecam::PlTableSet<uint8_t> t = pl.engine8->tables.Snapshot();
  int width = 0, height = 0;
  pl.OutputSize(&width, &height);

  // Gains on the RGGB mosaic: even rows hold red and green pairs, odd rows
  // green and blue pairs; each parity is one two-channel image.
  cv::Mat rg_lut(1, 256, CV_8UC2), gb_lut(1, 256, CV_8UC2);
  for (int v = 0; v < 256; ++v) {
    rg_lut.at<cv::Vec2b>(v) = {t.wb->Table(0)[v], t.wb->Table(1)[v]};
    gb_lut.at<cv::Vec2b>(v) = {t.wb->Table(1)[v], t.wb->Table(2)[v]};
  }
  cv::Mat matrix(3, 3, CV_32F);
  for (int k = 0; k < 9; ++k) matrix.at<float>(k / 3, k % 3) = t.colour->matrixFixed[k] / 16384.0f;
  const cv::Mat tone_lut(1, 256, CV_8UC1, const_cast<uint8_t*>(t.tone->lut.data()));
  cv::Mat level_lut(1, 256, CV_8UC3);
  for (int v = 0; v < 256; ++v)
    level_lut.at<cv::Vec3b>(v) = {t.level->Sample(0)[v], t.level->Sample(1)[v],
                                  t.level->Sample(2)[v]};

  std::vector<uint8_t> raw = Mosaic(width, height);
  const cv::Mat mosaic(height, width, CV_8UC1, raw.data());
  const size_t pair_step = static_cast<size_t>(width) * 2;
  const cv::Mat even_rows(height / 2, width / 2, CV_8UC2, raw.data(), pair_step);
  const cv::Mat odd_rows(height / 2, width / 2, CV_8UC2, raw.data() + width, pair_step);
  cv::Mat rgb, mixed, toned, out;
  for (auto _ : state) {
    cv::Mat even = even_rows, odd = odd_rows;
    cv::LUT(even_rows, rg_lut, even);
    cv::LUT(odd_rows, gb_lut, odd);
    cv::cvtColor(mosaic, rgb, cv::COLOR_BayerBG2RGB);
    cv::transform(rgb, mixed, matrix);
    cv::LUT(mixed, tone_lut, toned);
    cv::LUT(toned, level_lut, out);
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Qm01FullFrame)
    ->Name("qm01_full_8bit_workers")
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Qm01Live)
    ->Name("qm01_live_8bit_workers")
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_OpenCvLive)->Name("opencv_live_1thread")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zecam::bench::CounterReporter reporter("fps");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double live0 = reporter.Value("qm01_live_8bit_workers/0/real_time");
  const double live3 = reporter.Value("qm01_live_8bit_workers/3/real_time");
  const double opencv = reporter.Value("opencv_live_1thread/real_time");
  std::printf(
      "qm01_full_fps_3workers=%.2f qm01_live_fps_0workers=%.2f qm01_live_fps_3workers=%.2f "
      "live_speedup_3v0=%.3f live_vs_opencv_1thread=%.3f\n",
      reporter.Value("qm01_full_8bit_workers/3/real_time"), live0, live3,
      live0 > 0 ? live3 / live0 : 0.0, opencv > 0 ? live0 / opencv : 0.0);
  return 0;
}
