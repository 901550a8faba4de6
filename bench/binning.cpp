// Software binning in average mode by 2, 3 and 4 of a 3840 x 2160
// monochrome frame, 8-bit and 16-bit samples, single threaded, raced
// against OpenCV's area resize (cv::resize with INTER_AREA) to the same
// size, the same block means taken from the same frame (peer_compare.h).
// Binning works in place, so each run bins a fresh copy of the frame, made
// untimed.  The last line gives OpenCV's time over ours, median of the
// rounds:
//   binning_avg2_vs_opencv_8bit=<x> binning_avg3_vs_opencv_8bit=<x> ...
//   binning_avg4_vs_opencv_16bit=<x>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "api/log.h"
#include "peer_compare.h"
#include "pipeline/soft_binning.h"
#include "run_context.h"

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// A scene rather than noise: soft gradients with a little grain, at the
// full depth of the sample type.
template <typename T>
const std::vector<T>& Frame() {
  static const std::vector<T> frame = [] {
    std::vector<T> f(static_cast<size_t>(kWidth) * kHeight);
    std::mt19937 random(35);
    const int scale = sizeof(T) == 1 ? 1 : 257;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const int scene = (x * 160 / kWidth + y * 80 / kHeight + ((x ^ y) & 0x3F)) % 250;
        f[static_cast<size_t>(y) * kWidth + x] =
            static_cast<T>((scene + static_cast<int>(random() % 6)) * scale);
      }
    return f;
  }();
  return frame;
}

template <typename T>
zecam::bench::PeerPair BinningRace(uint8_t factor) {
  struct Buffers {
    std::vector<T> frame = Frame<T>();
    cv::Mat binned;
  };
  auto data = std::make_shared<Buffers>();
  zecam::bench::PeerPair pair;
  pair.own.prepare = [data] {
    std::memcpy(data->frame.data(), Frame<T>().data(), data->frame.size() * sizeof(T));
  };
  pair.own.run = [data, factor] {
    zecam::SoftBinning(data->frame.data(), kWidth, kHeight, factor, zecam::kBinAverage,
                       sizeof(T) == 1 ? 8 : 16, false, zecam::FlagSet(zecam::kFlagSimd));
  };
  pair.peer.run = [data, factor] {
    cv::setNumThreads(1);
    const cv::Mat src(kHeight, kWidth, sizeof(T) == 1 ? CV_8UC1 : CV_16UC1,
                      const_cast<T*>(Frame<T>().data()));
    const cv::Size size(static_cast<int>(zecam::BinnedLength(kWidth, factor)),
                        static_cast<int>(zecam::BinnedLength(kHeight, factor)));
    cv::resize(src, data->binned, size, 0, 0, cv::INTER_AREA);
  };
  return pair;
}

template <typename T>
void RegisterRaces(const char* depth) {
  for (uint8_t factor : {2, 3, 4}) {
    const std::string name = "binning_avg" + std::to_string(factor) + "_vs_opencv_" + depth;
    zecam::bench::RegisterPeerComparison(name, [factor] { return BinningRace<T>(factor); });
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  RegisterRaces<uint8_t>("8bit");
  RegisterRaces<uint16_t>("16bit");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  zecam::bench::PrintPeerRatios();
  return 0;
}
