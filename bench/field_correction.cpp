// Flat-field and dark-field correction of a full QM01 frame (6064 x 4040),
// in the frame pass's order, single-threaded, 8-bit and 12-bit raw
// samples, raced on the same buffers (peer_compare.h):
//   - ours: PL_ApplyFfcDfc (12-bit fixed-point gains, then the dark frame
//     floored at 0) in one pass, in place, with the fastest vector form of
//     the processor;
//   - OpenCV: cv::multiply by a float gain map then cv::subtract of the
//     dark frame, in place;
//   - ours against its memory floor (memory_floor.h): the frame, the gains
//     and the dark frame read once and the frame written back once through
//     the caches, as the pass stores it, one thread; the ratio is the
//     floor's time over ours, 1.0 at the floor (OpenCV reads as many
//     bytes: its gains are floats);
//   - our bilinear demosaic of the 8-bit mosaic, for the share the
//     corrections add to a frame.
// The last line gives the medians of the rounds' ratios: OpenCV's time
// over ours, the floor's over ours and the corrections' time over the
// demosaic's:
//   field_vs_opencv_8bit=<x> field_vs_opencv_16bit=<y>
//   field_8bit_floor_over_own=<f8> field_16bit_floor_over_own=<f16>
//   field_frac_of_demosaic=<z>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "api/aligned_buffer.h"
#include "memory_floor.h"
#include "peer_compare.h"
#include "pipeline/bayer.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/field_correction.h"
#include "pipeline/image_layout.h"
#include "run_context.h"

namespace {

constexpr int kWidth = 6064;
constexpr int kHeight = 4040;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;
constexpr int kBayerRggb = 1;

// A frame, a dark frame of a few levels and gains around 1.0 (a vignetted
// flat), as the engine keeps them: 1024-byte aligned.
template <typename T>
struct FieldData {
  explicit FieldData(uint32_t sample_bits)
      : bits(sample_bits),
        raw(zecam::AllocAligned(kPixels * sizeof(T))),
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
  // Our corrections in one pass, in place, with the fastest form.
  void Correct() { zecam::PL_ApplyFfcDfc(kPixels, Raw(), bits, Gain(), Dark(), true); }
  T* Raw() { return reinterpret_cast<T*>(raw.get()); }
  T* Dark() { return reinterpret_cast<T*>(dark.get()); }
  uint32_t* Gain() { return reinterpret_cast<uint32_t*>(gain.get()); }
  uint32_t bits;
  zecam::AlignedBytes raw, dark, gain;
  cv::Mat gain_float;
};

// Both sides correct the same frame in place, once a run each: the gains
// (1 to 1.5) brighten it and the dark frame takes a few levels off, so the
// frame keeps a spread of values from run to run.
template <typename T>
zecam::bench::PeerPair FieldRace() {
  const uint32_t bits = sizeof(T) == 1 ? 8 : 12;
  auto data = std::make_shared<FieldData<T>>(bits);
  zecam::bench::PeerPair pair;
  pair.own.run = [data] { data->Correct(); };
  pair.peer.run = [data] {
    cv::setNumThreads(1);
    const int type = sizeof(T) == 1 ? CV_8U : CV_16U;
    cv::Mat raw(kHeight, kWidth, type, data->Raw());
    const cv::Mat dark(kHeight, kWidth, type, data->Dark());
    cv::multiply(raw, data->gain_float, raw, 1.0, type);
    cv::subtract(raw, dark, raw);
  };
  return pair;
}

// The corrections' own bytes: frame, gains and dark frame read, the frame
// written back in place through the caches, one thread.
template <typename T>
zecam::bench::PeerPair FieldFloor() {
  const uint32_t bits = sizeof(T) == 1 ? 8 : 12;
  auto data = std::make_shared<FieldData<T>>(bits);
  zecam::bench::FloorPlan plan;
  plan.inputs = {{data->Raw(), kPixels * sizeof(T)},
                 {data->Gain(), kPixels * sizeof(uint32_t)},
                 {data->Dark(), kPixels * sizeof(T)}};
  plan.output = {data->Raw(), kPixels * sizeof(T)};
  auto floor = std::make_shared<zecam::bench::MemoryFloor>(plan);
  zecam::bench::PeerPair pair;
  pair.own.run = [data] { data->Correct(); };
  pair.peer.run = [floor] { floor->Run(); };
  return pair;
}

// The 8-bit corrections against our bilinear demosaic of the same frame.
zecam::bench::PeerPair ShareOfDemosaic() {
  zecam::bench::PeerPair field = FieldRace<uint8_t>();
  auto data = std::make_shared<FieldData<uint8_t>>(8);
  auto rgb = std::make_shared<std::vector<uint8_t>>(zecam::RowPitch<uint8_t>(kWidth, 3) * kHeight);
  zecam::bench::PeerPair pair;
  pair.own.run = [data, rgb] {
    uint8_t codes[16];
    zecam::BuildColorCodeTable(false, codes);
    zecam::DemosaicBilinear<uint8_t>(kBayerRggb, codes, kWidth, kHeight, data->Raw(), rgb->data(),
                                     8, 3, false, true);
  };
  pair.peer = field.own;
  return pair;
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  zecam::bench::RegisterPeerComparison("field_vs_opencv_8bit", FieldRace<uint8_t>);
  zecam::bench::RegisterPeerComparison("field_vs_opencv_16bit", FieldRace<uint16_t>);
  zecam::bench::RegisterPeerComparison("field_8bit_floor_over_own", FieldFloor<uint8_t>);
  zecam::bench::RegisterPeerComparison("field_16bit_floor_over_own", FieldFloor<uint16_t>);
  zecam::bench::RegisterPeerComparison("field_frac_of_demosaic", ShareOfDemosaic);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  zecam::bench::PrintPeerRatios();
  return 0;
}
