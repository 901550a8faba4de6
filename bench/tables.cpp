// What a slider move costs at the deepest width: the tone-table rebuild of
// a contrast/gamma change (gamma away from 100, so every entry takes a
// pow()) and the colour-table rebuild of a hue change, both on a 16-bit
// engine working at 16 bits (65,536-entry tables), and a move of the
// vignetting amount on an 8-bit engine of QM01's full frame (6064 x 4040)
// with vignetting on, each including its publication; and building both
// vignetting tables of that frame anew, as switching vignetting on first
// and every still capture do (the first touch of the 98 MB radius index
// included).  After the benchmark table the last line gives the costs:
//   tone16_rebuild_ms=<x> color16_rebuild_ms=<y> vignet_slider_ms=<v>
//   vignet_qm01_build_ms=<z>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "api/model_table.h"
#include "counter_reporter.h"
#include "pipeline/pl_engine.h"
#include "pipeline/pl_table_builders.h"
#include "pipeline/vignet_table.h"
#include "run_context.h"

namespace {

const zecam::ModelDesc* Qm01() {
  for (size_t i = 0; i < zecam::ModelRowCount(); ++i) {
    const zecam::ModelDesc& row = zecam::ModelRow(i);
    if (row.class_name && std::strcmp(row.class_name, "QM01") == 0) return &row;
  }
  return nullptr;
}

// A 16-bit engine at 16 bits on QM01's colour row; the tables do not
// depend on the frame size, so the frame is small.
std::unique_ptr<zecam::PlEngine16> SixteenBitEngine() {
  const zecam::ModelDesc* model = Qm01();
  if (!model) return nullptr;
  zecam::PlEngineSetup setup;
  setup.model = model;
  setup.pixelFormat = 4;
  setup.formatSupported[4] = 1;
  setup.outputFormat = zecam::kOutRgb48;
  setup.outWidth = setup.rawWidth = 64;
  setup.outHeight = setup.rawHeight = 64;
  auto engine = zecam::PL_New<uint16_t>(setup, nullptr);
  if (engine && engine->workBits != 16) return nullptr;
  return engine;
}

// Milliseconds per iteration.
benchmark::Counter MsPerIteration(benchmark::State& state) {
  return benchmark::Counter(1e-3 * static_cast<double>(state.iterations()),
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ToneRebuild16(benchmark::State& state) {
  auto engine = SixteenBitEngine();
  if (!engine) {
    state.SkipWithError("no 16-bit engine");
    return;
  }
  int i = 0;
  for (auto _ : state) zecam::PL_SetContrastGamma(engine.get(), 20, (++i & 1) ? 60 : 150);
  state.counters["ms"] = MsPerIteration(state);
}
BENCHMARK(BM_ToneRebuild16)->Name("tone16_rebuild")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColorRebuild16(benchmark::State& state) {
  auto engine = SixteenBitEngine();
  if (!engine) {
    state.SkipWithError("no 16-bit engine");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    const int32_t hsb[3] = {(++i & 1) ? 10 : 20, 150, 0};
    zecam::PL_SetHSB(engine.get(), hsb);
  }
  state.counters["ms"] = MsPerIteration(state);
}
BENCHMARK(BM_ColorRebuild16)->Name("color16_rebuild")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VignetSlider(benchmark::State& state) {
  const zecam::ModelDesc* model = Qm01();
  if (!model) {
    state.SkipWithError("no QM01 row in the model table");
    return;
  }
  zecam::PlEngineSetup setup;
  setup.model = model;
  setup.pixelFormat = 0;
  setup.formatSupported[0] = 1;
  setup.outputFormat = zecam::kOutRgb24;
  setup.outWidth = setup.rawWidth = static_cast<int>(model->pub.res[0].width);
  setup.outHeight = setup.rawHeight = static_cast<int>(model->pub.res[0].height);
  auto engine = zecam::PL_New<uint8_t>(setup, nullptr);
  if (!engine || !zecam::PL_SetVignetEnable(engine.get(), true)) {
    state.SkipWithError("no 8-bit engine with vignetting");
    return;
  }
  int i = 0;
  for (auto _ : state) zecam::PL_SetVignet(engine.get(), (++i & 1) ? 40.0 : 60.0, 0.125);
  state.counters["ms"] = MsPerIteration(state);
}
BENCHMARK(BM_VignetSlider)->Name("vignet_slider")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VignetBuildQm01(benchmark::State& state) {
  const zecam::ModelDesc* model = Qm01();
  if (!model) {
    state.SkipWithError("no QM01 row in the model table");
    return;
  }
  const int width = static_cast<int>(model->pub.res[0].width);
  const int height = static_cast<int>(model->pub.res[0].height);
  for (auto _ : state) {
    std::vector<int32_t> index;
    std::vector<double> gain;
    zecam::PL_BuildVignetTable(width, height, 40.0, 0.125, index, gain);
    benchmark::DoNotOptimize(index.data());
    benchmark::DoNotOptimize(gain.data());
  }
  state.counters["ms"] = MsPerIteration(state);
}
BENCHMARK(BM_VignetBuildQm01)
    ->Name("vignet_qm01_build")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zecam::bench::CounterReporter reporter("ms");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "tone16_rebuild_ms=%.3f color16_rebuild_ms=%.3f vignet_slider_ms=%.3f "
      "vignet_qm01_build_ms=%.3f\n",
      reporter.Value("tone16_rebuild/real_time"), reporter.Value("color16_rebuild/real_time"),
      reporter.Value("vignet_slider/real_time"), reporter.Value("vignet_qm01_build/real_time"));
  return 0;
}
