// Sharpening and rotation of a full QM01 frame (6064 x 4040), single
// threaded, raced against OpenCV doing the same work on the same image
// (peer_compare.h):
//   - the unsharp mask (strength 100, radius 2, threshold 0) of the RGB24
//     image and of the RGB48 one with 12-bit samples, with the optimised
//     library's Gaussian and with the own one, against OpenCV's unsharp mask
//     with the same Gaussian: GaussianBlur (5 x 5, sigma 1.1, replicated
//     borders), then addWeighted(src, 2, blurred, -1, 0);
//   - turns by 90 and 180 degrees of the RGB24 image (the engine's step,
//     scratch copy included) against cv::rotate, and its mirror (each row
//     reversed) against cv::flip about the vertical axis;
//   - the unsharp mask and the quarter turn against our bilinear demosaic
//     of the frame, the yardstick of a frame's work.
// The in-place sharpening gets its image back before every run, untimed.
// The last line gives the median ratios, OpenCV's time over ours and the
// stages' time over the demosaic's:
//   usm_vs_opencv=<x> ... rotate90_vs_opencv=<x> ... usm_per_bilinear=<x>
//   rotate90_per_bilinear=<x>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "api/aligned_buffer.h"
#include "api/model_table.h"
#include "peer_compare.h"
#include "pipeline/bayer.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/flip_rotate.h"
#include "pipeline/image_layout.h"
#include "pipeline/pl_engine.h"
#include "pipeline/unsharp_mask.h"
#include "run_context.h"

namespace {

using zecam::bench::PeerOptions;
using zecam::bench::PeerPair;
using zecam::bench::PeerSide;
using zecam::bench::RegisterPeerComparison;

constexpr int kWidth = 6064;
constexpr int kHeight = 4040;
constexpr int kBayerRggb = 1;

template <typename T>
constexpr int kBits = sizeof(T) == 1 ? 8 : 12;

// A scene rather than noise: soft gradients with a little grain.
template <typename T>
const std::vector<T>& Mosaic() {
  static const std::vector<T> mosaic = [] {
    std::vector<T> m(static_cast<size_t>(kWidth) * kHeight);
    std::mt19937 random(7);
    const int top = (1 << kBits<T>)-1, scale = 1 << (kBits<T> - 8);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const int scene = (x * 160 / kWidth + y * 80 / kHeight + ((x ^ y) & 0x3F)) % 256;
        const int grain = static_cast<int>(random() % 9) - 4;
        m[static_cast<size_t>(y) * kWidth + x] =
            static_cast<T>(std::clamp((scene + grain) * scale, 0, top));
      }
    return m;
  }();
  return mosaic;
}

// The demosaiced frame, RGB24 or RGB48 with rows padded as the engine's.
template <typename T>
const std::vector<T>& Rgb() {
  static const std::vector<T> image = [] {
    std::vector<T> rgb(zecam::RowPitch<T>(kWidth, 3) * kHeight);
    uint8_t codes[16];
    zecam::BuildColorCodeTable(false, codes);
    zecam::DemosaicBilinear<T>(kBayerRggb, codes, kWidth, kHeight, Mosaic<T>().data(), rgb.data(),
                               kBits<T>, 3, false, true);
    return rgb;
  }();
  return image;
}

const zecam::ModelDesc* Qm01() {
  for (size_t i = 0; i < zecam::ModelRowCount(); ++i) {
    const zecam::ModelDesc& row = zecam::ModelRow(i);
    if (row.class_name && std::strcmp(row.class_name, "QM01") == 0) return &row;
  }
  return nullptr;
}

// An engine for QM01's full frame: RGB24 from 8-bit samples, or RGB48
// from 12-bit ones.
template <typename T>
std::unique_ptr<zecam::PlEngine<T>> FrameEngine() {
  const zecam::ModelDesc* model = Qm01();
  if (!model) return nullptr;
  zecam::PlEngineSetup setup;
  setup.model = model;
  setup.pixelFormat = sizeof(T) == 1 ? 0 : 2;
  setup.formatSupported[setup.pixelFormat] = 1;
  setup.outputFormat = sizeof(T) == 1 ? zecam::kOutRgb24 : zecam::kOutRgb48;
  setup.outWidth = setup.rawWidth = kWidth;
  setup.outHeight = setup.rawHeight = kHeight;
  auto engine = zecam::PL_New<T>(setup, nullptr);
  if (engine && engine->workBits != kBits<T>) return nullptr;
  return engine;
}

// What an unsharp-mask run needs: the engine set for strength 100, radius 2
// and threshold 0, the image it works on in place, and OpenCV's outputs.
template <typename T>
struct UsmBuffers {
  std::unique_ptr<zecam::PlEngine<T>> engine = FrameEngine<T>();
  std::vector<T> image = Rgb<T>();
  cv::Mat blurred, sharpened;
};

// `ipp`: the optimised library's Gaussian, else the own one.
template <typename T>
PeerPair UnsharpMaskRace(bool ipp) {
  auto data = std::make_shared<UsmBuffers<T>>();
  if (!data->engine) return {};
  zecam::PlEngine<T>& e = *data->engine;
  e.settings.procFlags =
      (e.settings.procFlags & ~zecam::kProcUsmMask) | (100u << zecam::kProcUsmShift);
  e.usmRadius = 2;
  e.usmThreshold = 0;
  e.ippEnabled = ipp;
  e.simdEnabled = 1;
  PeerPair pair;
  // Every run starts from the demosaiced frame, put back untimed.
  pair.own.prepare = [data] { data->image = Rgb<T>(); };
  pair.own.run = [data] {
    zecam::PL_UnsharpMask(*data->engine, data->image.data(), kWidth, kHeight);
  };
  pair.peer.run = [data] {
    cv::setNumThreads(1);
    const cv::Mat src(kHeight, kWidth, sizeof(T) == 1 ? CV_8UC3 : CV_16UC3,
                      const_cast<T*>(Rgb<T>().data()), zecam::RowPitch<T>(kWidth, 3) * sizeof(T));
    cv::GaussianBlur(src, data->blurred, cv::Size(5, 5), 1.1, 1.1, cv::BORDER_REPLICATE);
    cv::addWeighted(src, 2, data->blurred, -1, 0, data->sharpened);
  };
  return pair;
}

// The engine's step flipping or turning the RGB24 frame in place (a
// quarter turn swaps the sides, so each run turns what the one before
// left), against OpenCV's doing the same to the frame into an image of its
// own.  Every image lies in
// frame buffers of the library's allocator, as the stream's do, OpenCV's
// too: both sides get the same pages.
struct TurnBuffers {
  static constexpr size_t kBytes = zecam::RowPitch<uint8_t>(kWidth, 3) * kHeight;
  static constexpr size_t kTurnedBytes = zecam::RowPitch<uint8_t>(kHeight, 3) * kWidth;

  std::unique_ptr<zecam::PlEngine8> engine = FrameEngine<uint8_t>();
  zecam::AlignedBytes image{zecam::AllocFrameBuffer(std::max(kBytes, kTurnedBytes))};
  zecam::AlignedBytes source{zecam::AllocFrameBuffer(kBytes)};
  zecam::AlignedBytes turned_bytes{zecam::AllocFrameBuffer(kTurnedBytes, true)};
  int width = kWidth, height = kHeight;
};

PeerPair StepRace(uint8_t flip, uint32_t rotation,
                  std::function<void(const cv::Mat& src, cv::Mat& dst)> peer) {
  auto data = std::make_shared<TurnBuffers>();
  if (!data->engine || !data->image || !data->source || !data->turned_bytes) return {};
  data->engine->settings.flip = flip;
  data->engine->settings.procFlags |= rotation;
  const std::vector<uint8_t>& rgb = Rgb<uint8_t>();
  std::copy(rgb.begin(), rgb.end(), data->image.get());
  std::copy(rgb.begin(), rgb.end(), data->source.get());
  const bool quarter = rotation == zecam::kProcRotate90 || rotation == zecam::kProcRotate270;
  PeerPair pair;
  pair.own.run = [data, quarter] {
    zecam::PL_FlipRotate(*data->engine, data->image.get(), nullptr, data->width, data->height);
    if (quarter) std::swap(data->width, data->height);
  };
  pair.peer.run = [data, peer, quarter] {
    cv::setNumThreads(1);
    const cv::Mat src(kHeight, kWidth, CV_8UC3, data->source.get(),
                      zecam::RowPitch<uint8_t>(kWidth, 3));
    cv::Mat turned = quarter ? cv::Mat(kWidth, kHeight, CV_8UC3, data->turned_bytes.get(),
                                       zecam::RowPitch<uint8_t>(kHeight, 3))
                             : cv::Mat(kHeight, kWidth, CV_8UC3, data->turned_bytes.get(),
                                       zecam::RowPitch<uint8_t>(kWidth, 3));
    peer(src, turned);
  };
  return pair;
}

PeerPair TurnRace(uint32_t rotation, cv::RotateFlags peer_rotation) {
  return StepRace(0, rotation, [peer_rotation](const cv::Mat& src, cv::Mat& dst) {
    cv::rotate(src, dst, peer_rotation);
  });
}

// Our bilinear demosaic of the mosaic, the yardstick of a frame's work.
PeerSide Bilinear() {
  auto rgb = std::make_shared<std::vector<uint8_t>>(zecam::RowPitch<uint8_t>(kWidth, 3) * kHeight);
  return {[rgb] {
            uint8_t codes[16];
            zecam::BuildColorCodeTable(false, codes);
            zecam::DemosaicBilinear<uint8_t>(kBayerRggb, codes, kWidth, kHeight,
                                             Mosaic<uint8_t>().data(), rgb->data(), 8, 3, false,
                                             true);
          },
          {}};
}

void RegisterRaces() {
  // A sharpening run and its restore take a fifth of a second and more.
  PeerOptions slow;
  slow.min_rounds = 11;
  RegisterPeerComparison(
      "usm_vs_opencv", [] { return UnsharpMaskRace<uint8_t>(true); }, slow);
  RegisterPeerComparison(
      "usm_own_gauss_vs_opencv", [] { return UnsharpMaskRace<uint8_t>(false); }, slow);
  RegisterPeerComparison(
      "usm16_vs_opencv", [] { return UnsharpMaskRace<uint16_t>(true); }, slow);
  RegisterPeerComparison(
      "usm16_own_gauss_vs_opencv", [] { return UnsharpMaskRace<uint16_t>(false); }, slow);
  RegisterPeerComparison("rotate90_vs_opencv",
                         [] { return TurnRace(zecam::kProcRotate90, cv::ROTATE_90_CLOCKWISE); });
  RegisterPeerComparison("rotate180_vs_opencv",
                         [] { return TurnRace(zecam::kProcRotate180, cv::ROTATE_180); });
  RegisterPeerComparison("mirror_vs_opencv", [] {
    return StepRace(zecam::kFlipHorizontal, 0,
                    [](const cv::Mat& src, cv::Mat& dst) { cv::flip(src, dst, 1); });
  });
  // A stage's time over the demosaic's: the demosaic races the stage.
  RegisterPeerComparison(
      "usm_per_bilinear",
      [] {
        PeerPair pair = UnsharpMaskRace<uint8_t>(true);
        return PeerPair{Bilinear(), pair.own};
      },
      slow);
  RegisterPeerComparison("rotate90_per_bilinear", [] {
    PeerPair pair = TurnRace(zecam::kProcRotate90, cv::ROTATE_90_CLOCKWISE);
    return PeerPair{Bilinear(), pair.own};
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  RegisterRaces();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  zecam::bench::PrintPeerRatios();
  return 0;
}
