// Frame rate of the whole 8-bit frame pass: one full QM01 frame (6064 x 4040
// raw mosaic) into RGB24 with default settings, through a started pipeline
// with 0, 1 and 3 worker threads.  After the benchmark table the last line
// gives the rate with three workers:
//   qm01_full_fps_3workers=<x>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "api/model_table.h"
#include "counter_reporter.h"
#include "pipeline/image_layout.h"
#include "pipeline/pl_process_frame.h"
#include "pipeline/plbase.h"

namespace {

using zecam::PlBase;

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

void BM_Qm01FullFrame(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  const zecam::ModelDesc* model = Qm01();
  if (!model) {
    state.SkipWithError("no QM01 row in the model table");
    return;
  }
  BenchPipeline pl;
  pl.PlbConstruct(*model, nullptr, 1, 4, 0);
  pl.cpuCount = CpusFor(workers);
  pl.PlbNew(nullptr);
  pl.InitPipeLineStep1(0);
  pl.InitPipeLineStep2();
  if (!pl.engine8 || pl.engine8->workers.count != static_cast<uint32_t>(workers)) {
    state.SkipWithError("the engine did not start the asked workers");
    pl.PL_Stop();
    return;
  }
  int width = 0, height = 0;
  pl.OutputSize(&width, &height);
  std::vector<uint8_t> raw = Mosaic(width, height);  // processed in place: a copy
  std::vector<uint8_t> out(zecam::RowPitch<uint8_t>(width, 3) * height);
  for (auto _ : state) {
    zecam::PL_ProcessFrame(&pl, raw.data(), out.data(), nullptr, 1, false);
    benchmark::DoNotOptimize(out.data());
  }
  pl.PL_Stop();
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zecam::bench::CounterReporter reporter("fps");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("qm01_full_fps_3workers=%.2f\n",
              reporter.Value("qm01_full_8bit_workers/3/real_time"));
  return 0;
}
