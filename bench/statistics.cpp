// Frame statistics and raw gain tables on a full QM01 frame (6064 x 4040),
// single-threaded, next to OpenCV doing the same work:
//   - the colour histogram (luma, red, green, blue) of the RGB24 image,
//     against a conversion to grey and four calcHist calls;
//   - the white-balance tables on the raw mosaic (ApplyBayerLuts) against
//     cv::LUT over the same mosaic;
//   - our bilinear demosaic of the mosaic, for the share a histogram adds to
//     a frame.
// After the benchmark table the last line gives ours over OpenCV in
// throughput and the histogram's time over the demosaic's:
//   hist_vs_opencv=<x> bayer_lut_vs_opencv=<y> hist_frac_of_demosaic=<z>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "api/model_table.h"
#include "counter_reporter.h"
#include "pipeline/bayer.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/histogram.h"
#include "pipeline/image_layout.h"
#include "pipeline/plbase.h"
#include "pipeline/raw_colour.h"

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

void SetThroughput(benchmark::State& state) {
  state.counters["Mpx/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                         benchmark::Counter::kIsRate);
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

void BM_OwnHistogram(benchmark::State& state) {
  const zecam::ModelDesc* model = Qm01();
  if (!model) {
    state.SkipWithError("no QM01 row in the model table");
    return;
  }
  BenchPipeline pl;
  pl.PlbConstruct(*model, nullptr, kBayerRggb, 4, 0);
  pl.PlbNew(nullptr);
  if (!pl.engine8) {
    state.SkipWithError("no 8-bit engine");
    return;
  }
  const std::vector<uint8_t>& rgb = Rgb24();
  zecam::HistogramCounts counts;
  for (auto _ : state) {
    zecam::PL_Histogram(*pl.engine8, false, rgb.data(), kWidth, kHeight, true, counts);
    benchmark::DoNotOptimize(counts);
  }
  SetThroughput(state);
}

void BM_OpenCvHistogram(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat rgb(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(Rgb24().data()),
                    zecam::RowPitch<uint8_t>(kWidth, 3));
  cv::Mat grey, hist[4];
  const int bins = 256;
  const float range[] = {0, 256};
  const float* ranges[] = {range};
  for (auto _ : state) {
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    const int zero = 0;
    cv::calcHist(&grey, 1, &zero, cv::Mat(), hist[0], 1, &bins, ranges);
    for (int c = 0; c < 3; ++c) cv::calcHist(&rgb, 1, &c, cv::Mat(), hist[c + 1], 1, &bins, ranges);
    benchmark::DoNotOptimize(hist[3].data);
  }
  SetThroughput(state);
}

void BM_OwnBayerLuts(benchmark::State& state) {
  std::vector<uint8_t> raw = Mosaic();  // changed in place
  const std::vector<uint8_t> red = PermutationTable(5, 3), green = PermutationTable(7, 1),
                             blue = PermutationTable(3, 11);
  std::vector<uint16_t> pairs(2 * zecam::kBayerPairEntries);  // as the 8-bit engine holds it
  for (auto _ : state) {
    zecam::ApplyBayerLuts<uint8_t>(kBayerRggb, red.data(), green.data(), blue.data(), kWidth,
                                   kHeight, raw.data(), pairs.data());
    benchmark::DoNotOptimize(raw.data());
  }
  SetThroughput(state);
}

void BM_OpenCvLut(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat src(kHeight, kWidth, CV_8UC1, const_cast<uint8_t*>(Mosaic().data()));
  std::vector<uint8_t> table = PermutationTable(5, 3);
  const cv::Mat lut(1, 256, CV_8UC1, table.data());
  cv::Mat dst;
  for (auto _ : state) {
    cv::LUT(src, lut, dst);
    benchmark::DoNotOptimize(dst.data);
  }
  SetThroughput(state);
}

void BM_OwnDemosaic(benchmark::State& state) {
  std::vector<uint8_t> rgb(zecam::RowPitch<uint8_t>(kWidth, 3) * kHeight);
  uint8_t codes[16];
  zecam::BuildColorCodeTable(false, codes);
  for (auto _ : state) {
    zecam::DemosaicBilinear<uint8_t>(kBayerRggb, codes, kWidth, kHeight, Mosaic().data(),
                                     rgb.data(), 8, 3, false, true);
    benchmark::DoNotOptimize(rgb.data());
  }
  SetThroughput(state);
}

BENCHMARK(BM_OwnHistogram)->Name("own_histogram")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvHistogram)->Name("opencv_histogram")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnBayerLuts)->Name("own_bayer_luts")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvLut)->Name("opencv_lut")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnDemosaic)->Name("own_bilinear")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zecam::bench::CounterReporter reporter("Mpx/s");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ratio = [&reporter](const char* numerator, const char* denominator) {
    const double base = reporter.Value(denominator);
    return base > 0 ? reporter.Value(numerator) / base : 0.0;
  };
  // Times are inverse throughputs: histogram time over demosaic time is the
  // demosaic's rate over the histogram's.
  std::printf("hist_vs_opencv=%.3f bayer_lut_vs_opencv=%.3f hist_frac_of_demosaic=%.3f\n",
              ratio("own_histogram", "opencv_histogram"), ratio("own_bayer_luts", "opencv_lut"),
              ratio("own_bilinear", "own_histogram"));
  return 0;
}
