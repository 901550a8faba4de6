// Packed 4:2:2 input on a full-HD frame (1920 x 1080), single-threaded, on
// the same random legal-range data, raced (peer_compare.h):
//   - ours: the U Y V Y (raw format 11) and V U Y Y (format 6) conversion
//     into the engine's bottom-up padded BGR24 image; the raw-frame
//     converter's "YUY2" into BGR24; the whole 8-bit frame pass of a
//     format-11 frame with default settings and no worker thread;
//   - OpenCV: cv::cvtColor YUV2BGR_UYVY and YUV2BGR_YUY2.
// The last line gives OpenCV's time over ours, medians of the rounds (the
// frame pass and the V U Y Y conversion against OpenCV's UYVY conversion):
//   uyvy_vs_opencv=<x> vuyy_vs_opencv=<v> yuy2_vs_opencv=<y> rgb_pass_vs_opencv=<z>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "api/model_table.h"
#include "peer_compare.h"
#include "pipeline/image_layout.h"
#include "pipeline/pl_process_frame.h"
#include "pipeline/pl_rgb_pass.h"
#include "pipeline/plbase.h"
#include "pipeline/raw_conversion.h"
#include "run_context.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

const std::vector<uint8_t>& Packed() {
  static const std::vector<uint8_t> frame = [] {
    std::vector<uint8_t> f(static_cast<size_t>(kWidth) * kHeight * 2);
    std::mt19937 random(11);
    for (size_t i = 0; i < f.size(); ++i)
      f[i] = static_cast<uint8_t>(16 + random() % (i % 2 ? 220 : 225));
    return f;
  }();
  return frame;
}

// A controller without a device: the frame pass needs none.
class BenchPipeline : public zecam::PlBase {
 public:
  void PlbGetTiming(int*, int*, int*) override {}
  uint32_t PlbGetTECVoltageRange() override { return 0; }
};

// OpenCV's conversion of the packed frame by `code` into an image of its own.
zecam::bench::PeerSide OpenCvSide(int code) {
  auto bgr = std::make_shared<cv::Mat>();
  return {[bgr, code] {
            cv::setNumThreads(1);
            const cv::Mat packed(kHeight, kWidth, CV_8UC2, const_cast<uint8_t*>(Packed().data()));
            cv::cvtColor(packed, *bgr, code);
          },
          {}};
}

// The engine's conversion of raw format `format` into its padded image.
zecam::bench::PeerPair PackedRace(uint8_t format) {
  auto image =
      std::make_shared<std::vector<uint8_t>>(zecam::RowPitch<uint8_t>(kWidth, 3) * kHeight);
  zecam::bench::PeerPair pair;
  pair.own.run = [image, format] {
    zecam::ConvertPackedFrame(format, Packed().data(), kWidth, kHeight, true, 3, image->data(),
                              zecam::RowPitch<uint8_t>(kWidth, 3), false);
  };
  pair.peer = OpenCvSide(cv::COLOR_YUV2BGR_UYVY);
  return pair;
}

zecam::bench::PeerPair Yuy2Race() {
  auto image = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(kWidth) * kHeight * 3);
  zecam::bench::PeerPair pair;
  pair.own.run = [image] {
    zecam::DeBayerImpl(zecam::FourCc('Y', 'U', 'Y', '2'), kWidth, kHeight, Packed().data(),
                       image->data(), 8, 24);
  };
  pair.peer = OpenCvSide(cv::COLOR_YUV2BGR_YUY2);
  return pair;
}

// The whole 8-bit frame pass of a format-11 frame, default settings, no
// worker thread, against OpenCV's UYVY conversion.
zecam::bench::PeerPair RgbPassRace() {
  struct Buffers {
    zecam::ResolutionEntry res[1] = {zecam::ResolutionEntry{kWidth, kHeight, 25, 1, 1}};
    zecam::ModelDesc model{};
    BenchPipeline pl;
    std::vector<uint8_t> raw = Packed();
    std::vector<uint8_t> out = std::vector<uint8_t>(zecam::RowPitch<uint8_t>(kWidth, 3) * kHeight);
    ~Buffers() { pl.PL_Delete(); }
  };
  auto b = std::make_shared<Buffers>();
  // A colour model of one full-HD resolution with packed formats.
  zecam::ModelDesc& model = b->model;
  model.pub.name = "QB01";
  model.pub.flag = (1ull << 31) | (1ull << 28) | (1ull << 34);
  model.pub.preview = 1;
  model.pub.res[0] = {kWidth, kHeight};
  model.res_table = b->res;
  for (int i = 0; i < 9; ++i) model.color_matrix[i] = i % 4 == 0 ? 1.0 : 0.0;
  for (int i = 0; i < 3; ++i) model.init_wb_gain[i] = 256;
  b->pl.PlbConstruct(model, nullptr, 1, 4, 0);
  b->pl.cpuCount = 2;  // no worker thread
  b->pl.pixelFormat = 11;
  b->pl.bgr = 1;
  b->pl.PlbNew(nullptr);
  if (!b->pl.engine8) return {};
  zecam::bench::PeerPair pair;
  pair.own.run = [b] {
    zecam::PL_ProcessFrame(&b->pl, b->raw.data(), b->out.data(), nullptr, 1, false, b->raw.size());
  };
  pair.peer = OpenCvSide(cv::COLOR_YUV2BGR_UYVY);
  return pair;
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  using zecam::bench::RegisterPeerComparison;
  RegisterPeerComparison("uyvy_vs_opencv", [] { return PackedRace(11); });
  RegisterPeerComparison("vuyy_vs_opencv", [] { return PackedRace(6); });
  RegisterPeerComparison("yuy2_vs_opencv", Yuy2Race);
  RegisterPeerComparison("rgb_pass_vs_opencv", RgbPassRace);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  zecam::bench::PrintPeerRatios();
  return 0;
}
