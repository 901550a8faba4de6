// The own bilinear demosaic against OpenCV's Bayer-to-BGR conversion on the
// same full-resolution mosaic, one thread, 8-bit and 16-bit, raced round by
// round (peer_compare.h); against its memory floor (memory_floor.h: the
// mosaic read once and the image written once, past the caches as the
// kernel stores a frame larger than the last-level cache, on one thread;
// the ratio is the floor's time over ours, 1.0 at the floor); and against
// itself with its output stored through the caches, to show what the
// uncached stores give.  After the benchmark table one line gives the
// median ratios (above 1: ours is faster, but for the floor rows):
//   bilinear_8bit_vs_opencv=<x> bilinear_16bit_vs_opencv=<y>
//   bilinear_8bit_floor_over_own=<f8> bilinear_16bit_floor_over_own=<f16>
//   bilinear_8bit_vs_cached=<z> bilinear_16bit_vs_cached=<w>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "memory_floor.h"
#include "peer_compare.h"
#include "pipeline/bayer.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/image_layout.h"
#include "pipeline/stream_store.h"
#include "run_context.h"

namespace {

constexpr int kWidth = 6064;
constexpr int kHeight = 4040;
constexpr int kBayerBggr = 2;  // B G / G R, OpenCV's "BayerBG" layout

template <typename T>
struct Buffers {
  std::vector<T> mosaic = std::vector<T>(static_cast<size_t>(kWidth) * kHeight);
  std::vector<T> own = std::vector<T>(zecam::RowPitch<T>(kWidth, 3) * kHeight);
  cv::Mat peer;
  uint8_t codes[16] = {};

  Buffers() {
    std::mt19937 random(7);
    const unsigned max_value = sizeof(T) == 1 ? 255 : 4095;
    for (auto& v : mosaic) v = static_cast<T>(random() % (max_value + 1));
    zecam::BuildColorCodeTable(true, codes);
  }
  void Own(zecam::BilinearStores stores) {
    zecam::DemosaicBilinearRows<T>(
        codes + 4 * kBayerBggr, mosaic.data(), kWidth, kHeight, sizeof(T) == 1 ? 8 : 12, 3,
        own.data(), static_cast<ptrdiff_t>(zecam::RowPitch<T>(kWidth, 3)),
        zecam::FastestKernelForm(true, zecam::KernelForm::kAvx512), stores);
  }
};

template <typename T>
zecam::bench::PeerPair AgainstOpenCv() {
  auto b = std::make_shared<Buffers<T>>();
  zecam::bench::PeerPair pair;
  pair.own.run = [b] { b->Own(zecam::BilinearStores::kBySize); };
  pair.peer.run = [b] {
    cv::setNumThreads(1);
    const cv::Mat src(kHeight, kWidth, sizeof(T) == 1 ? CV_8UC1 : CV_16UC1, b->mosaic.data());
    cv::cvtColor(src, b->peer, cv::COLOR_BayerBG2BGR);
  };
  return pair;
}

// The kernel's own bytes: the mosaic read once, the image written once with
// the stores the kernel picks by the image's size, one thread.
template <typename T>
zecam::bench::PeerPair AgainstMemoryFloor() {
  auto b = std::make_shared<Buffers<T>>();
  zecam::bench::FloorPlan plan;
  plan.inputs = {{b->mosaic.data(), b->mosaic.size() * sizeof(T)}};
  plan.output = {b->own.data(), b->own.size() * sizeof(T)};
  plan.stores = zecam::LargerThanLastLevelCache(plan.output.bytes)
                    ? zecam::bench::FloorStores::kPastCaches
                    : zecam::bench::FloorStores::kCached;
  auto floor = std::make_shared<zecam::bench::MemoryFloor>(plan);
  zecam::bench::PeerPair pair;
  pair.own.run = [b] { b->Own(zecam::BilinearStores::kBySize); };
  pair.peer.run = [floor] { floor->Run(); };
  return pair;
}

template <typename T>
zecam::bench::PeerPair AgainstCachedStores() {
  auto b = std::make_shared<Buffers<T>>();
  zecam::bench::PeerPair pair;
  pair.own.run = [b] { b->Own(zecam::BilinearStores::kBySize); };
  pair.peer.run = [b] { b->Own(zecam::BilinearStores::kCached); };
  return pair;
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  zecam::bench::RegisterPeerComparison("bilinear_8bit_vs_opencv", AgainstOpenCv<uint8_t>);
  zecam::bench::RegisterPeerComparison("bilinear_16bit_vs_opencv", AgainstOpenCv<uint16_t>);
  zecam::bench::RegisterPeerComparison("bilinear_8bit_floor_over_own", AgainstMemoryFloor<uint8_t>);
  zecam::bench::RegisterPeerComparison("bilinear_16bit_floor_over_own",
                                       AgainstMemoryFloor<uint16_t>);
  zecam::bench::RegisterPeerComparison("bilinear_8bit_vs_cached", AgainstCachedStores<uint8_t>);
  zecam::bench::RegisterPeerComparison("bilinear_16bit_vs_cached", AgainstCachedStores<uint16_t>);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  zecam::bench::PrintPeerRatios();
  return 0;
}
