// The application's dark-field engine on a 6064 x 4040 live frame (R, G, B
// rows padded to 4 bytes), one thread, raced against OpenCV on the same
// buffers (peer_compare.h):
//   - correction: VxDfc::dfc (saturating subtraction of the dark frame and
//     the repair of 1,000 hot pixels) against OpenCV's saturating
//     cv::subtract of the same dark frame;
//   - the correction against its memory floor (memory_floor.h): the frame
//     and the dark frame read once and the frame written back once through
//     the caches, as the correction stores it, one thread; the ratio is the
//     floor's time over ours, 1.0 at the floor;
//   - summing: VxDfc::dfcRender adding a frame into the 16-bit sums of a
//     capture against cv::add of the frame into a 16-bit image.
// The last line gives the medians of the rounds' ratios, OpenCV's time
// over ours and the floor's over ours:
//   dfc_correct_vs_opencv=<x> dfc_correct_floor_over_own=<f> dfc_sum_vs_opencv=<y>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "camera/vxdfc.h"
#include "memory_floor.h"
#include "peer_compare.h"
#include "run_context.h"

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

// The engine with the dark frame in place and correction on.
struct Correction {
  DfcData data;
  VxDfc dfc;

  // False when the dark frame's hot pixels were not found.
  bool SetUp() {
    dfc.initDfc(kWidth, kHeight, 1, nullptr, nullptr);
    dfc.finishDfcSum();
    dfc.setDfcData(data.dark.data());
    dfc.enableDfc(true);
    return dfc.hotPixels().size() >= 2000;
  }
};

// The correction subtracts the dark frame from the live frame in place,
// each side once a run: the frame only darkens towards 0, which costs
// neither side more.
zecam::bench::PeerPair CorrectionRace() {
  auto b = std::make_shared<Correction>();
  if (!b->SetUp()) return {};
  zecam::bench::PeerPair pair;
  pair.own.run = [b] { b->dfc.dfc(b->data.frame.data()); };
  pair.peer.run = [b] {
    cv::setNumThreads(1);
    cv::Mat frame(kHeight, kWidth, CV_8UC3, b->data.frame.data(), kRowBytes);
    const cv::Mat dark(kHeight, kWidth, CV_8UC3, b->data.dark.data());
    cv::subtract(frame, dark, frame);
  };
  return pair;
}

// The correction's own bytes: the frame and the dark frame read, the frame
// written back in place through the caches, one thread.
zecam::bench::PeerPair CorrectionFloor() {
  auto b = std::make_shared<Correction>();
  if (!b->SetUp()) return {};
  zecam::bench::FloorPlan plan;
  plan.inputs = {{b->data.frame.data(), b->data.frame.size()},
                 {b->data.dark.data(), b->data.dark.size()}};
  plan.output = {b->data.frame.data(), b->data.frame.size()};
  auto floor = std::make_shared<zecam::bench::MemoryFloor>(plan);
  zecam::bench::PeerPair pair;
  pair.own.run = [b] { b->dfc.dfc(b->data.frame.data()); };
  pair.peer.run = [floor] { floor->Run(); };
  return pair;
}

// A capture adds each frame into 16-bit sums; a new capture starts, untimed,
// when the last one has its frames.
zecam::bench::PeerPair SumRace() {
  struct Buffers {
    DfcData data;
    VxDfc dfc;
    cv::Mat sums{kHeight, kWidth, CV_16UC3, cv::Scalar::all(0)};
  };
  auto b = std::make_shared<Buffers>();
  zecam::bench::PeerPair pair;
  pair.own.prepare = [b] {
    if (!b->dfc.isCapturing()) b->dfc.initDfc(kWidth, kHeight, VxDfc::kMaxFrames, nullptr, nullptr);
  };
  pair.own.run = [b] { benchmark::DoNotOptimize(b->dfc.dfcRender(b->data.frame.data())); };
  pair.peer.run = [b] {
    cv::setNumThreads(1);
    const cv::Mat frame(kHeight, kWidth, CV_8UC3, b->data.frame.data(), kRowBytes);
    cv::add(frame, b->sums, b->sums, cv::noArray(), CV_16U);
  };
  return pair;
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  zecam::bench::RegisterPeerComparison("dfc_correct_vs_opencv", CorrectionRace);
  zecam::bench::RegisterPeerComparison("dfc_correct_floor_over_own", CorrectionFloor);
  zecam::bench::RegisterPeerComparison("dfc_sum_vs_opencv", SumRace);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  zecam::bench::PrintPeerRatios();
  return 0;
}
