// Frame statistics and raw gain tables on a full QM01 frame (6064 x 4040),
// single-threaded, raced against OpenCV doing the same work on the same
// buffers (peer_compare.h):
//   - the colour histogram (luma, red, green, blue) of the RGB24 image,
//     against a conversion to grey and four calcHist calls;
//   - the white-balance tables on the raw mosaic (ApplyBayerLuts, in place,
//     in the form the frame pass picks) against the same three tables in
//     OpenCV, in place: the mosaic's even and odd rows as two-channel
//     images through two cv::LUT calls, as bench_pipeline's OpenCV chain
//     does;
//   - our bilinear demosaic of the mosaic, for the share a histogram adds to
//     a frame.
// The last line gives OpenCV's time over ours and the histogram's time over
// the demosaic's, medians of the rounds:
//   hist_vs_opencv=<x> wb_tables_vs_opencv=<y> hist_frac_of_demosaic=<z>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "api/model_table.h"
#include "opencv_bayer_tables.h"
#include "peer_compare.h"
#include "pipeline/bayer.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/histogram.h"
#include "pipeline/image_layout.h"
#include "pipeline/plbase.h"
#include "pipeline/raw_colour.h"
#include "run_context.h"

namespace {

constexpr int kWidth = 6064;
constexpr int kHeight = 4040;
constexpr int kBayerRggb = 1;

// A scene rather than noise: soft gradients with a little grain, so that
// neighbouring pixels share bins as they do in real frames.
const std::vector<uint8_t>& Mosaic() {
  static const std::vector<uint8_t> mosaic = [] {
    std::vector<uint8_t> m(static_cast<size_t>(kWidth) * kHeight);
    std::mt19937 random(7);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const int scene = (x * 160 / kWidth + y * 80 / kHeight + ((x ^ y) & 0x3F)) % 256;
        const int grain = static_cast<int>(random() % 9) - 4;
        m[static_cast<size_t>(y) * kWidth + x] =
            static_cast<uint8_t>(std::clamp(scene + grain, 0, 255));
      }
    return m;
  }();
  return mosaic;
}

const std::vector<uint8_t>& Rgb24() {
  static const std::vector<uint8_t> image = [] {
    std::vector<uint8_t> rgb(zecam::RowPitch<uint8_t>(kWidth, 3) * kHeight);
    uint8_t codes[16];
    zecam::BuildColorCodeTable(false, codes);
    zecam::DemosaicBilinear<uint8_t>(kBayerRggb, codes, kWidth, kHeight, Mosaic().data(),
                                     rgb.data(), 8, 3, false, true);
    return rgb;
  }();
  return image;
}

// A table that keeps the spread of values when applied again and again:
// ours works in place, so a saturating table would shrink later passes to a
// few entries.
std::vector<uint8_t> PermutationTable(unsigned multiplier, unsigned offset) {
  std::vector<uint8_t> table(256);
  for (unsigned v = 0; v < 256; ++v)
    table[v] = static_cast<uint8_t>((v * multiplier + offset) & 0xFF);
  return table;
}

// A controller without a device around the QM01 model's 8-bit engine.
class BenchPipeline : public zecam::PlBase {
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

// The histogram of the RGB24 image against a conversion to grey and four
// calcHist calls.
zecam::bench::PeerPair HistogramRace() {
  const zecam::ModelDesc* model = Qm01();
  if (!model) return {};
  struct Buffers {
    BenchPipeline pl;
    zecam::HistogramCounts counts;
    cv::Mat grey, hist[4];
  };
  auto b = std::make_shared<Buffers>();
  b->pl.PlbConstruct(*model, nullptr, kBayerRggb, 4, 0);
  b->pl.PlbNew(nullptr);
  if (!b->pl.engine8) return {};
  zecam::bench::PeerPair pair;
  pair.own.run = [b] {
    zecam::PL_Histogram(*b->pl.engine8, false, Rgb24().data(), kWidth, kHeight, true, b->counts);
    benchmark::DoNotOptimize(b->counts);
  };
  pair.peer.run = [b] {
    cv::setNumThreads(1);
    const cv::Mat rgb(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(Rgb24().data()),
                      zecam::RowPitch<uint8_t>(kWidth, 3));
    const int bins = 256;
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    cv::cvtColor(rgb, b->grey, cv::COLOR_RGB2GRAY);
    const int zero = 0;
    cv::calcHist(&b->grey, 1, &zero, cv::Mat(), b->hist[0], 1, &bins, ranges);
    for (int c = 0; c < 3; ++c)
      cv::calcHist(&rgb, 1, &c, cv::Mat(), b->hist[c + 1], 1, &bins, ranges);
  };
  return pair;
}

// The white-balance tables on the mosaic, in place, both sides on the same
// buffer: the permutation tables keep its spread of values.
zecam::bench::PeerPair BayerLutRace() {
  struct Buffers {
    std::vector<uint8_t> raw = Mosaic();
    std::vector<uint8_t> red = PermutationTable(5, 3), green = PermutationTable(7, 1),
                         blue = PermutationTable(3, 11);
    std::vector<uint16_t> pairs = std::vector<uint16_t>(2 * zecam::kBayerPairEntries);
    zecam::bench::OpenCvBayerTables tables{red.data(), green.data(), blue.data()};
  };
  auto b = std::make_shared<Buffers>();
  zecam::bench::PeerPair pair;
  pair.own.run = [b] {
    zecam::ApplyBayerLuts<uint8_t>(kBayerRggb, b->red.data(), b->green.data(), b->blue.data(),
                                   kWidth, kHeight, b->raw.data(), b->pairs.data(),
                                   zecam::FastestKernelForm(true, zecam::KernelForm::kAvx512));
  };
  pair.peer.run = [b] { b->tables.Apply(b->raw.data(), kWidth, kHeight); };
  return pair;
}

// Our bilinear demosaic of the mosaic, raced by the histogram.
zecam::bench::PeerPair ShareOfDemosaic() {
  auto rgb = std::make_shared<std::vector<uint8_t>>(zecam::RowPitch<uint8_t>(kWidth, 3) * kHeight);
  zecam::bench::PeerPair pair = HistogramRace();
  pair.peer = pair.own;
  pair.own.run = [rgb] {
    uint8_t codes[16];
    zecam::BuildColorCodeTable(false, codes);
    zecam::DemosaicBilinear<uint8_t>(kBayerRggb, codes, kWidth, kHeight, Mosaic().data(),
                                     rgb->data(), 8, 3, false, true);
  };
  return pair;
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  zecam::bench::RegisterPeerComparison("hist_vs_opencv", HistogramRace);
  zecam::bench::RegisterPeerComparison("wb_tables_vs_opencv", BayerLutRace);
  zecam::bench::RegisterPeerComparison("hist_frac_of_demosaic", ShareOfDemosaic);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  zecam::bench::PrintPeerRatios();
  return 0;
}
