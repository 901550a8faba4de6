// A colour chart through the whole frame pass: mosaiced in each of the four
// Bayer orders and processed by a started pipeline (three workers) with
// default settings and a neutral colour matrix, it comes back as the chart,
// in both byte orders, from both engines and from a region whose corner
// shifts the Bayer phase.  A wrong phase or swapped red and blue changes
// every patch interior and fails at once.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "api/rect.h"
#include "colour_chart.h"
#include "pipeline/image_layout.h"
#include "pipeline/pl_process_frame.h"
#include "pl_test_support.h"

namespace zecam::test {
namespace {

constexpr int kSize = ColourChart::kSize;

// How the frame is processed: the engine (its raw depth) and the output.
struct EngineCase {
  const char* name;
  bool wide;      // 16-bit engine, 12-bit samples
  uint32_t rgb;   // output format
  int out_shift;  // chart value >> out_shift is the output sample
};

void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

const EngineCase kEngines[] = {
    {"Engine8Rgb24", false, kOutRgb24, 0},
    {"Engine16Rgb48", true, kOutRgb48, 0},
    {"Engine16Rgb24", true, kOutRgb24, 4},
};

using ChartParam = std::tuple<int, EngineCase, bool>;  // Bayer order, engine, bgr

class ChartThroughPipeline : public ::testing::TestWithParam<ChartParam> {
 protected:
  // Processes `raw` (the mosaic of the chart region at `roi`, or of the
  // whole chart) and compares the output with the chart.
  template <typename T>
  void Check(const std::vector<T>& raw, const Rect* roi) {
    const auto& [bayer, engine, bgr] = GetParam();
    const uint64_t flags = kFormat0 | (engine.wide ? Bit(13) : 0);
    TestModel model(flags, kSize, kSize);
    Rig rig(model.desc, nullptr, 16);  // 16 processors: three workers
    rig.pl.bayerOrder = static_cast<uint8_t>(bayer);
    rig.pl.pixelFormat = engine.wide ? 2 : 0;
    rig.pl.rgb = engine.rgb;
    rig.pl.bgr = bgr;
    rig.pl.PlbNew(nullptr);
    rig.pl.InitPipeLineStep1(0);
    rig.pl.InitPipeLineStep2();

    const int left = roi ? roi->left : 0, top = roi ? roi->top : 0;
    const int width = roi ? roi->Width() : kSize, height = roi ? roi->Height() : kSize;
    const bool wide_out = OutputIs16Bit(engine.rgb);
    const size_t pitch = OutputRowBytes(engine.rgb, width) / (wide_out ? 2 : 1);
    std::vector<uint16_t> out16(wide_out ? pitch * height : 0);
    std::vector<uint8_t> out8(wide_out ? 0 : pitch * height);
    void* out = wide_out ? static_cast<void*>(out16.data()) : static_cast<void*>(out8.data());
    if constexpr (sizeof(T) == 2) {
      PL_ProcessFrame(&rig.pl, const_cast<uint16_t*>(raw.data()), out, nullptr, roi, 1, false);
    } else {
      PL_ProcessFrame(&rig.pl, const_cast<uint8_t*>(raw.data()), out, roi, 1, false);
    }
    rig.pl.PL_Stop();

    double error = 0;
    for (int y = 0; y < height; ++y) {
      const size_t row = static_cast<size_t>(height - 1 - y) * pitch;  // stored bottom-up
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) {
          const int colour = bgr ? 2 - c : c;
          const int want =
              static_cast<int>(chart_.At(left + x, top + y, colour) >> engine.out_shift);
          const size_t at = row + 3 * static_cast<size_t>(x) + c;
          const int got = wide_out ? out16[at] : out8[at];
          error += std::abs(got - want);
          if (ColourChart::Inside(left + x, top + y)) {
            ASSERT_EQ(got, want) << "at " << x << "," << y << " channel " << c;
          }
        }
    }
    // Patch edges blur over two pixels; the mean stays far below a patch
    // step (the colours are random over the whole range).
    const int max_value = (engine.wide ? 4095 : 255) >> engine.out_shift;
    EXPECT_LT(error / (width * height * 3), 0.05 * max_value);
  }

  template <typename T>
  void CheckWholeAndRegion() {
    const std::vector<T> mosaic = chart_.Mosaic<T>(std::get<0>(GetParam()));
    Check(mosaic, nullptr);
    // A region cropped from the mosaic at an odd column and row, as the
    // camera instance hands it over: it begins with the other colours of
    // the cell.
    const Rect roi{3, 5, 3 + 58, 5 + 54};
    std::vector<T> region;
    for (int y = roi.top; y < roi.bottom; ++y)
      region.insert(region.end(), mosaic.begin() + y * kSize + roi.left,
                    mosaic.begin() + y * kSize + roi.right);
    Check(region, &roi);
  }

  ColourChart chart_{std::get<1>(GetParam()).wide ? 12 : 8};
};

TEST_P(ChartThroughPipeline, ComesBackAsTheChart) {
  if (std::get<1>(GetParam()).wide) {
    CheckWholeAndRegion<uint16_t>();
  } else {
    CheckWholeAndRegion<uint8_t>();
  }
}

INSTANTIATE_TEST_SUITE_P(AllOrders, ChartThroughPipeline,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3),
                                            ::testing::ValuesIn(kEngines), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<ChartParam>& info) {
                           return "Bayer" + std::to_string(std::get<0>(info.param)) +
                                  std::get<1>(info.param).name +
                                  (std::get<2>(info.param) ? "Bgr" : "Rgb");
                         });

}  // namespace
}  // namespace zecam::test
