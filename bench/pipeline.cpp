// The whole 8-bit frame pass on one full QM01 frame (6064 x 4040 raw mosaic)
// into RGB24, through a started pipeline, raced round by round against a
// peer on the same buffers (peer_compare.h):
//   - with every stage live (white balance at 4500 K and tint 1100, so the
//     raw gain tables run; hue 10, saturation 150; contrast 10, gamma 120;
//     levels 8 to 245 on every channel) with 1, 2 and 3 workers against the
//     same pass with 0 workers (the ratio is the speed-up);
//   - with default settings, 3 workers against 0;
//   - live with 3 workers against its memory floor (memory_floor.h): the
//     mosaic read once and the image written once, past the caches as the
//     pass stores a frame larger than the last-level cache, on 4 threads,
//     the workers and the thread that hands them the frame; the ratio is
//     the floor's time over the pass's, 1.0 at the floor;
//   - live with 0 workers against the same chain in OpenCV on one thread: a
//     look-up table per colour on the mosaic, the bilinear Bayer conversion,
//     the 3 x 3 colour matrix and two look-up tables (tone, then levels).
// After the benchmark table the last lines give the median ratios and the
// rates:
//   live_3workers_vs_0workers=<s3> ... live_3workers_floor_over_own=<f>
//   live_0workers_vs_opencv=<o>
//   qm01_full_fps_3workers=<a> qm01_live_fps_0workers=<b>
//   qm01_live_fps_3workers=<c> live_speedup_3v0=<s3> live_vs_opencv_1thread=<o>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "api/model_table.h"
#include "memory_floor.h"
#include "opencv_bayer_tables.h"
#include "peer_compare.h"
#include "pipeline/balance.h"
#include "pipeline/image_layout.h"
#include "pipeline/level_range.h"
#include "pipeline/pl_colour_pass.h"
#include "pipeline/pl_process_frame.h"
#include "pipeline/pl_table_builders.h"
#include "pipeline/plbase.h"
#include "pipeline/stream_store.h"
#include "run_context.h"

namespace {

using zecam::PlBase;
using zecam::bench::PeerPair;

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

// A started QM01 pipeline with its 8-bit engine and `workers` workers, and
// the frame's buffers.  The frame is processed in place, frame after frame:
// the cost of every stage is the same whatever values the samples reach.
struct Pass {
  BenchPipeline pl;
  std::vector<uint8_t> raw, out;
  int width = 0, height = 0;

  ~Pass() { pl.PL_Stop(); }

  // False, with the reason on stderr, when the pass cannot be set up as
  // asked.
  bool SetUp(unsigned workers, bool live) {
    const zecam::ModelDesc* model = Qm01();
    if (!model) return Fail("no QM01 row in the model table");
    pl.PlbConstruct(*model, nullptr, 1, 4, 0);
    pl.cpuCount = 2;  // no workers from the start: they are asked for below
    pl.PlbNew(nullptr);
    if (!pl.engine8) return Fail("no 8-bit engine");
    pl.InitPipeLineStep1(0);
    pl.InitPipeLineStep2();
    zecam::PL_StartWorkers(*pl.engine8, workers);
    if (pl.engine8->workers.Count() != workers) return Fail("the engine did not start the workers");
    if (live) {
      LiveSettings(*pl.engine8);
      const zecam::PlTableSet<uint8_t> t = pl.engine8->tables.Snapshot();
      if (!t.wb->active || !t.colour->Due() || !t.tone->Due() || t.level->identity)
        return Fail("a live stage has nothing to do");
    }
    pl.OutputSize(&width, &height);
    raw = Mosaic(width, height);
    out.assign(zecam::RowPitch<uint8_t>(width, 3) * height, 0);
    return true;
  }

  void Run() { zecam::PL_ProcessFrame(&pl, raw.data(), out.data(), nullptr, 1, false); }

  static bool Fail(const char* why) {
    std::fprintf(stderr, "bench_pipeline: %s\n", why);
    return false;
  }
};

std::shared_ptr<Pass> MakePass(unsigned workers, bool live) {
  auto pass = std::make_shared<Pass>();
  if (!pass->SetUp(workers, live)) return nullptr;
  return pass;
}

PeerPair WorkersAgainstNone(unsigned workers, bool live) {
  const std::shared_ptr<Pass> with = MakePass(workers, live), without = MakePass(0, live);
  PeerPair pair;
  if (!with || !without) return pair;
  pair.own.run = [with] { with->Run(); };
  pair.peer.run = [without] { without->Run(); };
  return pair;
}

// The pass's own bytes on as many threads as the pass runs on: the mosaic
// read once, the image written once with the stores the pass picks by the
// image's size.
PeerPair AgainstMemoryFloor(unsigned workers) {
  const std::shared_ptr<Pass> pass = MakePass(workers, true);
  PeerPair pair;
  if (!pass) return pair;
  zecam::bench::FloorPlan plan;
  plan.inputs = {{pass->raw.data(), pass->raw.size()}};
  plan.output = {pass->out.data(), pass->out.size()};
  plan.stores = zecam::LargerThanLastLevelCache(plan.output.bytes)
                    ? zecam::bench::FloorStores::kPastCaches
                    : zecam::bench::FloorStores::kCached;
  plan.threads = workers + 1;
  auto floor = std::make_shared<zecam::bench::MemoryFloor>(plan);
  pair.own.run = [pass] { pass->Run(); };
  pair.peer.run = [floor] { floor->Run(); };
  return pair;
}

// The live chain in OpenCV, one thread, with the engine's own tables and
// matrix so that both do the same work.
struct OpenCvChain {
  // (Not braces: cv::Mat takes a brace list as its elements.)
  cv::Mat matrix = cv::Mat(3, 3, CV_32F), level_lut = cv::Mat(1, 256, CV_8UC3);
  std::vector<uint8_t> tone, raw;
  int width, height;
  // Gains on the RGGB mosaic.
  zecam::bench::OpenCvBayerTables gains;
  cv::Mat mosaic, rgb, mixed, toned, out;

  explicit OpenCvChain(const Pass& pass)
      : raw(pass.raw),
        width(pass.width),
        height(pass.height),
        gains(Gains(pass)),
        mosaic(pass.height, pass.width, CV_8UC1, raw.data()) {
    const zecam::PlTableSet<uint8_t> t = pass.pl.engine8->tables.Snapshot();
    for (int v = 0; v < 256; ++v)
      level_lut.at<cv::Vec3b>(v) = {t.level->Sample(0)[v], t.level->Sample(1)[v],
                                    t.level->Sample(2)[v]};
    for (int k = 0; k < 9; ++k)
      matrix.at<float>(k / 3, k % 3) = t.colour->matrixFixed[k] / 16384.0f;
    tone.assign(t.tone->lut.begin(), t.tone->lut.begin() + 256);
  }

  static zecam::bench::OpenCvBayerTables Gains(const Pass& pass) {
    const zecam::PlTableSet<uint8_t> t = pass.pl.engine8->tables.Snapshot();
    return {t.wb->Table(0), t.wb->Table(1), t.wb->Table(2)};
  }

  void Run() {
    cv::setNumThreads(1);
    gains.Apply(raw.data(), width, height);
    cv::cvtColor(mosaic, rgb, cv::COLOR_BayerBG2RGB);
    cv::transform(rgb, mixed, matrix);
    cv::LUT(mixed, cv::Mat(1, 256, CV_8UC1, tone.data()), toned);
    cv::LUT(toned, level_lut, out);
  }
};

PeerPair AgainstOpenCv() {
  const std::shared_ptr<Pass> pass = MakePass(0, true);
  PeerPair pair;
  if (!pass) return pair;
  auto chain = std::make_shared<OpenCvChain>(*pass);
  pair.own.run = [pass] { pass->Run(); };
  pair.peer.run = [chain] { chain->Run(); };
  return pair;
}

double Fps(const std::string& name) {
  const double seconds = zecam::bench::PeerSummary(name).own_seconds;
  return seconds > 0 ? 1 / seconds : 0;
}

double PeerFps(const std::string& name) {
  const double seconds = zecam::bench::PeerSummary(name).peer_seconds;
  return seconds > 0 ? 1 / seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  using zecam::bench::RegisterPeerComparison;
  RegisterPeerComparison("live_1worker_vs_0workers", [] { return WorkersAgainstNone(1, true); });
  RegisterPeerComparison("live_2workers_vs_0workers", [] { return WorkersAgainstNone(2, true); });
  RegisterPeerComparison("live_3workers_vs_0workers", [] { return WorkersAgainstNone(3, true); });
  RegisterPeerComparison("default_3workers_vs_0workers",
                         [] { return WorkersAgainstNone(3, false); });
  RegisterPeerComparison("live_3workers_floor_over_own", [] { return AgainstMemoryFloor(3); });
  RegisterPeerComparison("live_0workers_vs_opencv", AgainstOpenCv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  zecam::bench::PrintPeerRatios();
  std::printf(
      "qm01_full_fps_3workers=%.2f qm01_live_fps_0workers=%.2f qm01_live_fps_3workers=%.2f "
      "live_speedup_3v0=%.3f live_vs_opencv_1thread=%.3f\n",
      Fps("default_3workers_vs_0workers"), PeerFps("live_3workers_vs_0workers"),
      Fps("live_3workers_vs_0workers"),
      zecam::bench::PeerSummary("live_3workers_vs_0workers").ratio,
      zecam::bench::PeerSummary("live_0workers_vs_opencv").ratio);
  return 0;
}
