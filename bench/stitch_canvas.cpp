// The stitching canvas on 1920 x 1080 frames of the synthetic scan, one
// thread, on a canvas of 8 x 8 frames, as a long scan grows it:
//
//   canvas_blend      one blend of a frame whose left half lands on painted
//                     content: read, refinement, composition, write-back
//                     (the patch is painted afresh before each blend, off
//                     the clock)
//   canvas_recheck    its placement refinement alone
//   canvas_compose    its composition alone (brightness, bands, erosion,
//                     multi-band blend)
//   getdata_vs_resize a race through the harness (peer_compare.h): getData
//                     of a 4 x 4 frame region to a quarter of its size, the
//                     view at 25 %, under the canvas mutex, against
//                     cv::resize INTER_AREA of the same region of a copy of
//                     the canvas (rows as far apart) into the same buffer
//
// The last lines read
//   getdata_vs_resize=<resize's time over getData's, median of the rounds>
//   canvas_blend_ms=<x> canvas_getdata_ms=<y> opencv_resize_ms=<z>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "counter_reporter.h"
#include "livestitch/vxblend.h"
#include "peer_compare.h"
#include "run_context.h"
#include "scan.h"

namespace {

const cv::Size kFrame(1920, 1080);
const cv::Size kCanvas(8 * kFrame.width, 8 * kFrame.height);
const cv::Point kAt(4 * kFrame.width, 4 * kFrame.height);  // the start point
const cv::Rect kRegion(2 * kFrame.width, 2 * kFrame.height, 4 * kFrame.width, 4 * kFrame.height);

struct Data {
  std::unique_ptr<CVxBlend> canvas;
  cv::Mat frame;
  cv::Mat patch, halfPainted;  // what the canvas holds under the frame before its blend
  uint64_t generation = 0;
};

Data& data() {
  static Data d = [] {
    Data made;
    imagegen::ScanOptions o;
    o.frame = kFrame;
    o.columns = 6;  // a specimen two frames wide and high
    o.rows = 3;
    o.seed = 13;
    const imagegen::Scan scan(o);
    const imagegen::FrameTruth left{200, 300, 0.97, 0};
    const imagegen::FrameTruth right{200 + kFrame.width / 2.0, 300, 1.03, 0};
    made.canvas =
        std::make_unique<CVxBlend>(IMAGEPRO_RGB24, kFrame.width, kFrame.height, kCanvas.width,
                                   kCanvas.height, kAt, 0, nullptr, nullptr);
    made.generation = made.canvas->generation();
    const cv::Mat first = scan.render(left, 1).image().clone();
    made.canvas->blend(first, kAt.x - kFrame.width / 2, kAt.y, made.generation);
    made.frame = scan.render(right, 2).image().clone();
    made.canvas->readAndWrite(made.patch, made.halfPainted, kAt.x, kAt.y, true, made.generation);
    return made;
  }();
  return d;
}

void BM_Blend(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    state.PauseTiming();
    cv::Mat patch = d.patch.clone(), mask = d.halfPainted.clone();
    d.canvas->readAndWrite(patch, mask, kAt.x, kAt.y, false, d.generation);
    state.ResumeTiming();
    if (!d.canvas->blend(d.frame, kAt.x, kAt.y, d.generation)) state.SkipWithError("blend failed");
  }
  state.counters["per_call"] = zecam::bench::SecondsPerCall(state);
}

void BM_Recheck(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    int x = kAt.x, y = kAt.y;
    bool ok = true;
    benchmark::DoNotOptimize(d.canvas->reCheck(d.patch, d.frame, d.halfPainted, x, y, ok));
  }
  state.counters["per_call"] = zecam::bench::SecondsPerCall(state);
}

void BM_Compose(benchmark::State& state) {
  Data& d = data();
  cv::Mat out;
  for (auto _ : state) {
    d.canvas->fillOverlapArea(d.patch, d.halfPainted, d.frame, out);
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["per_call"] = zecam::bench::SecondsPerCall(state);
}

// The view's buffer at 25 %: rows of 1920 x 3 bytes, already a multiple
// of 4.
std::vector<uint8_t>& viewBuffer() {
  static std::vector<uint8_t> buffer(static_cast<size_t>(kRegion.width / 4) * 3 *
                                     (kRegion.height / 4));
  return buffer;
}

// The view's copy of the region at 25 %; false when getData refuses it.
bool CopyRegion() {
  return data().canvas->getData(viewBuffer().data(), kRegion.width / 4, kRegion.height / 4,
                                kRegion.x, kRegion.y, kRegion.width, kRegion.height);
}

// The view's region copy against cv::resize of the same region.
zecam::bench::PeerPair RegionCopyRace() {
  if (!CopyRegion()) return {};  // no race against a refusal
  cv::Mat image, mask;
  data().canvas->copyCanvas(image, mask);
  const cv::Mat region = image(kRegion);
  auto out = std::make_shared<cv::Mat>(kRegion.height / 4, kRegion.width / 4, CV_8UC3,
                                       viewBuffer().data());
  zecam::bench::PeerPair pair;
  pair.own.run = [] { benchmark::DoNotOptimize(CopyRegion()); };
  pair.peer.run = [region, out] {
    cv::setNumThreads(1);
    cv::resize(region, *out, out->size(), 0, 0, cv::INTER_AREA);
    benchmark::DoNotOptimize(out->data);
  };
  return pair;
}

constexpr int kBlends = 20;

}  // namespace

BENCHMARK(BM_Blend)
    ->Name("canvas_blend")
    ->Iterations(kBlends)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Recheck)
    ->Name("canvas_recheck")
    ->Iterations(kBlends)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Compose)
    ->Name("canvas_compose")
    ->Iterations(kBlends)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  cv::setNumThreads(1);
  data();  // the scan and the canvas are made before any timing
  zecam::bench::RegisterPeerComparison("getdata_vs_resize", RegionCopyRace);
  std::printf("%d x %d frames on a %d x %d canvas; the region copy reads %d x %d to %d x %d\n",
              kFrame.width, kFrame.height, kCanvas.width, kCanvas.height, kRegion.width,
              kRegion.height, kRegion.width / 4, kRegion.height / 4);
  zecam::bench::CounterReporter reporter("per_call");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ms = [&](const char* name, int iterations) {
    return 1e3 * reporter.Value(std::string(name) + "/iterations:" + std::to_string(iterations) +
                                "/real_time");
  };
  zecam::bench::PrintPeerRatios();
  const zecam::bench::PeerFigures copy = zecam::bench::PeerSummary("getdata_vs_resize");
  std::printf("canvas_blend_ms=%.3f canvas_getdata_ms=%.3f opencv_resize_ms=%.3f\n",
              ms("canvas_blend", kBlends), 1e3 * copy.own_seconds, 1e3 * copy.peer_seconds);
  return 0;
}
