// The per-frame pass: buffers, row order, output forms of both engines,
// regions of interest and binning, the packed 4:2:2 input and the one-push
// black balance.

#include <gtest/gtest.h>

#include <vector>

#include "api/implcfg.h"
#include "pipeline/bayer.h"
#include "pipeline/color_tables.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/level_range.h"
#include "pipeline/pl_process_frame.h"
#include "pipeline/pl_table_builders.h"
#include "pl_test_support.h"

namespace zecam::test {
namespace {

// The 16 x 8 frame has 128 samples, so a ramp of sample indexes runs from 0 to 127, fits a byte
// without wrapping and gives each sample a value of its own. A swapped row or a shifted column
// therefore shows up as a wrong number.
constexpr int kW = 16, kH = 8;

// The shift lifts the index into a deeper sample range: with shift 4, index 127 becomes 2032, and
// dropping four bits gives 127 back. T must hold 127 << shift, since the cast would cut off higher
// bits silently.
template <typename T>
std::vector<T> Ramp(int shift) {
  std::vector<T> raw(kW * kH);
  for (int i = 0; i < kW * kH; ++i) raw[i] = static_cast<T>(i << shift);
  return raw;
}

// Expected value at output row `row`, column `x` of the ramp, given the row
// order.
int RampAt(int row, int x, bool upside_down) {
  // Without upside_down the rows are reversed: output row 0 comes from raw row 7, so its first
  // value is 7 * 16 = 112. With it the raw order is kept and the first value is 0.
  const int raw_row = upside_down ? row : kH - 1 - row;
  return raw_row * kW + x;
}

// The parameter is the controller's upsideDown setting, so each test below runs once per row order
// and takes its expected values from RampAt.
class MonoRamp : public ::testing::TestWithParam<bool> {};

TEST_P(MonoRamp, EightBitEngineWritesRowsInTheirOrder) {
  const bool upside_down = GetParam();
  TestModel m(kModelMono | kFormat0, kW, kH);
  Rig rig(m.desc);
  rig.pl.rgb = kOutGrey8;
  rig.pl.upsideDown = upside_down;
  rig.pl.PlbNew(nullptr);
  // The filler 0xEE is 238, above the ramp's top value of 127, so a byte that the pass leaves
  // unwritten fails the comparison.
  std::vector<uint8_t> raw = Ramp<uint8_t>(0), out(kW * kH, 0xEE);
  PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, 1, false);
  for (int r = 0; r < kH; ++r)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(out[r * kW + x], RampAt(r, x, upside_down));
}

TEST_P(MonoRamp, SixteenBitEngineNarrowsForByteOutput) {
  const bool upside_down = GetParam();
  TestModel m(kModelMono | kFormat0 | Bit(13), kW, kH);
  Rig rig(m.desc);
  rig.pl.pixelFormat = 2;
  rig.pl.rgb = kOutRgb24;
  rig.pl.upsideDown = upside_down;
  rig.pl.PlbNew(nullptr);
  // Format 2 on a model with the Bit(13) flag gives the controller a 16-bit engine. The check
  // stops the test here, before a missing engine could show up as untouched output.
  ASSERT_TRUE(rig.pl.engine16);
  // Samples are index * 16, and narrowing to a byte drops the low four bits: index 17 is stored as
  // 272 and must come out as 17 in all three channels of its pixel.
  std::vector<uint16_t> raw = Ramp<uint16_t>(4);
  std::vector<uint8_t> out(kW * 3 * kH, 0xEE);
  PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, nullptr, 1, false);
  for (int r = 0; r < kH; ++r)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(out[r * kW * 3 + x * 3 + c], RampAt(r, x, upside_down)) << r << "," << x;
}

TEST_P(MonoRamp, SixteenBitEngineKeepsSixteenBitOutput) {
  const bool upside_down = GetParam();
  TestModel m(kModelMono | kFormat0 | Bit(13), kW, kH);
  Rig rig(m.desc);
  rig.pl.pixelFormat = 2;
  // The output form has to be set before PlbNew, because the engine's work buffer is already sized
  // for it when PlbNew returns.
  rig.pl.rgb = kOutGrey16;
  rig.pl.upsideDown = upside_down;
  rig.pl.PlbNew(nullptr);
  ASSERT_TRUE(rig.pl.engine16->workBuffer.empty());  // the output is the work buffer
  // With shift 2 the largest sample is 127 * 4 = 508, more than a byte holds, so a detour through
  // 8 bits would lose data and fail the comparison.
  std::vector<uint16_t> raw = Ramp<uint16_t>(2), out(kW * kH), wide(kW * kH);
  PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, nullptr, 1, false);
  for (int r = 0; r < kH; ++r)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(out[r * kW + x], RampAt(r, x, upside_down) << 2);
}

// Bool() runs each test with false and true. The lambda turns the value into a readable suffix, so
// a failure names the row order instead of an index.
INSTANTIATE_TEST_SUITE_P(RowOrder, MonoRamp, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "TopDown" : "BottomUp"; });

TEST(ProcessFrame16, ColourGrey16OutputIsNotNarrowed) {
  TestModel m(kFormat0 | Bit(13), kW, kH);
  Rig rig(m.desc);
  rig.pl.pixelFormat = 2;
  rig.pl.rgb = kOutGrey16;
  rig.pl.PlbNew(nullptr);
  // Grey output from a colour model needs the separate buffer: the demosaiced picture has three
  // samples per pixel, while the output has room for one.
  ASSERT_FALSE(rig.pl.engine16->workBuffer.empty());
  // A grey 12-bit scene: every pixel's luma is its level, far above a byte
  // (narrowed it would be 187).
  std::vector<uint16_t> raw(kW * kH, 3000), out(kW * kH, 0);
  PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, nullptr, 1, false);
  // The tolerance of 1 leaves room for the rounding of the weighted luma sum, which may end just
  // below 3000 and be cut to 2999.
  for (int i = 0; i < kW * kH; ++i) ASSERT_NEAR(out[i], 3000, 1) << i;
}

TEST(ProcessFrame16, Rgb48IsWrittenDirectlyAndTheWideOutputToo) {
  TestModel m(kFormat0 | Bit(13), kW, kH);
  Rig rig(m.desc);
  rig.pl.pixelFormat = 2;
  rig.pl.rgb = kOutRgb48;
  rig.pl.PlbNew(nullptr);
  ASSERT_TRUE(rig.pl.engine16->workBuffer.empty());
  std::vector<uint16_t> raw = Ramp<uint16_t>(4), out(kW * 3 * kH, 0), wide(kW * 3 * kH, 0);
  PL_ProcessFrame(&rig.pl, raw.data(), out.data(), wide.data(), nullptr, 1, false);
  // The index is 7 * 48 + 3 = 339, the first channel of the second pixel in the last row, where
  // bottom-up order puts raw row 0. On the ramp the neighbours 0 and 32 average to 16, so the raw
  // value is expected whether the channel is sampled or interpolated.
  EXPECT_EQ(out[(kH - 1) * kW * 3 + 3], 1 << 4);
  EXPECT_EQ(wide[(kH - 1) * kW * 3 + 3], 1 << 4);
}

TEST(ProcessFrame16, NothingWithoutWideDepthsOrEngine) {
  TestModel m(kFormat0, kW, kH);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  std::vector<uint16_t> raw = Ramp<uint16_t>(0);
  std::vector<uint8_t> out(kW * 3 * kH, 0xEE);
  // This overload, with the extra wide output, belongs to the 16-bit engine. The model has no wide
  // depth flag, so the call must return before it writes, and the filler stays.
  PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, nullptr, 1, false);
  EXPECT_EQ(out[0], 0xEE);
}

TEST(ProcessFrame8, RegionAndBinningShrinkTheFrame) {
  TestModel m(kFormat0, 32, 16);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  const Rect roi{2, 2, 18, 12};  // 16 x 10, binned by 2: 8 x 4
  // Half of the 10 rows would be 5; the count is rounded down to 4, which keeps the mosaic's row
  // pairs whole. The buffer holds only these 32 samples, because the region and the factor
  // describe input that is already cut down.
  std::vector<uint8_t> raw(8 * 4);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> out(24 * 4, 0xEE);  // exactly the binned RGB24 frame
  PL_ProcessFrame(&rig.pl, raw.data(), out.data(), &roi, 2, false);
  // The demosaic of the 8 x 4 mosaic, raw row 0 in the last row.
  uint8_t codes[16];
  // The expected picture comes from calling the demosaic directly with the reduced size, so the
  // test pins the geometry that the pass hands on and not the interpolation itself. The code table
  // must be filled first.
  BuildColorCodeTable(false, codes);
  std::vector<uint8_t> expected(24 * 4);
  DemosaicBilinear<uint8_t>(1, codes, 8, 4, raw.data(), expected.data(), 8, 3, false, false);
  EXPECT_EQ(out, expected);
}

TEST(ProcessFrame8, RegionLargerThanTheFrameIsRefused) {
  TestModel m(kFormat0, kW, kH);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  const Rect roi{0, 0, kW + 2, kH};
  // Both buffers are sized for the 18-column region, not for the 16-column frame, so the result is
  // decided by the filler byte and not by an access past the end.
  std::vector<uint8_t> raw((kW + 2) * kH), out((kW + 2) * 3 * kH, 0xEE);
  PL_ProcessFrame(&rig.pl, raw.data(), out.data(), &roi, 1, false);
  EXPECT_EQ(out[0], 0xEE);
}

TEST(ProcessFrame8, LinearTableAndSingleHistogramRequest) {
  TestModel m(kModelMono | kFormat0, kW, kH);
  Rig rig(m.desc);
  rig.pl.rgb = kOutGrey8;
  std::vector<uint8_t> table(256);
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
  // The hooks are filled on the controller before PlbNew. From then on the engine works with its
  // own copy of the request count, which is why the checks below read engine8->hooks.
  rig.pl.hooks.linear8 = table.data();
  rig.pl.hooks.histogramCount = 1;
  rig.pl.PlbNew(nullptr);
  rig.pl.engine8->settings.pipelineFlags = kPipelineLinear;
  std::vector<uint8_t> raw = Ramp<uint8_t>(0), out(kW * kH);
  PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, 1, false);
  // Raw sample 0 maps to 255 - 0 = 255. Bottom-up order places it at the start of the last row.
  EXPECT_EQ(out[(kH - 1) * kW], 255);
  EXPECT_EQ(rig.pl.engine8->hooks.histogramCount, 0u);
  // A count of 1 is a single request that the pass uses up, leaving 0. A count of 2 is a standing
  // request and survives the pass.
  rig.pl.engine8->hooks.histogramCount = 2;
  PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, 1, false);
  EXPECT_EQ(rig.pl.engine8->hooks.histogramCount, 2u);
}

TEST(ProcessFrame8, PackedYuvWithRegionStaysInsideTheBuffers) {
  TestModel m(kFormat0 | Bit(28), 32, 16);
  Rig rig(m.desc);
  rig.pl.pixelFormat = 6;
  rig.pl.PlbNew(nullptr);
  // Packed frames are never binned in software: a factor of 2 changes
  // nothing.
  const Rect roi{4, 2, 20, 10};               // 16 x 8
  std::vector<uint8_t> raw(16 * 8 * 2, 128);  // neutral chroma: grey pixels
  // Each group of four bytes carries two pixels, and g / 4 is the group number, 8 per row and 64
  // in all. The last group holds 60 + 63 = 123 and 130 + 63 = 193, so no luma wraps.
  for (size_t g = 0; g < raw.size(); g += 4) {
    raw[g + 2] = static_cast<uint8_t>(60 + g / 4);   // luma of the second pixel
    raw[g + 3] = static_cast<uint8_t>(130 + g / 4);  // luma of the first pixel
  }
  std::vector<uint8_t> out(48 * 8, 0xEE);
  PL_ProcessFrame(&rig.pl, raw.data(), out.data(), &roi, 2, false, raw.size());
  // With both chroma bytes at the neutral 128 the colour terms drop out, so each channel of a
  // pixel is just the table value of its luma.
  const int32_t* L = g_yuv_tables.L;
  // Bottom-up: the first buffer row is raw row 7 (groups from 56 on).
  EXPECT_EQ(out[0], L[130 + 56]);
  EXPECT_EQ(out[3], L[60 + 56]);
  EXPECT_EQ(out[48], L[130 + 48]);  // raw row 6, rows of 48 bytes
}

TEST(ProcessFrame8, PackedYuvTakesTheEngineByteOrder) {
  TestModel m(kFormat0 | Bit(34), 8, 2);
  Rig rig(m.desc);
  // Format 11 has its luma in bytes 1 and 3 of a group, while format 6 in the test above has it in
  // bytes 2 and 3. Reading one as the other would mix chroma into the luma.
  rig.pl.pixelFormat = 11;
  rig.pl.bgr = 1;
  rig.pl.PlbNew(nullptr);
  // U Y V Y with strong red (V) and no blue (U).
  std::vector<uint8_t> raw(8 * 2 * 2);
  for (size_t g = 0; g < raw.size(); g += 4) {
    raw[g] = 128;
    raw[g + 1] = raw[g + 3] = 120;
    raw[g + 2] = 230;
  }
  std::vector<uint8_t> out(24 * 2, 0xEE);
  PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, 1, false);
  // U is the neutral 128, so blue is the plain luma value. V is 102 above neutral, which pushes
  // red beyond 255 and makes the clamp necessary.
  EXPECT_EQ(out[0], g_yuv_tables.L[120]);  // blue first
  EXPECT_EQ(out[2], 255);                  // red last, clamped
}

struct DemosaicCall {
  uint32_t label = 0;
  int bits = 0;
  int calls = 0;
};

void MarkingDemosaic(uint32_t label, uint32_t, uint32_t, const void*, void* dst, int bits,
                     void* context) {
  // The context pointer is how the routine reaches the test's record. Label and bits are
  // overwritten on each call, while the count goes on from its old value.
  auto* call = static_cast<DemosaicCall*>(context);
  *call = {label, bits, call->calls + 1};
  // Only the first byte is written, so the test can tell whether the pass itself fills in the
  // rest.
  static_cast<uint8_t*>(dst)[0] = 0x42;
}

TEST(ProcessFrame8, CallerDemosaicReplacesDemosaicAndGreyExpansion) {
  const struct {
    uint64_t flags;
    uint32_t rgb;
    // The label packs four characters, the first in the lowest byte: 0x42474752 holds 0x52 'R',
    // 0x47 'G', 0x47 'G' and 0x42 'B'.
    uint32_t label;
  } cases[] = {
      {kFormat0, kOutRgb24, 0x42474752},               // "RGGB": the rig's colour order
      {kModelMono | kFormat0, kOutGrey8, kGreyLabel},  // "YYYY"
  };
  for (const auto& c : cases) {
    TestModel m(c.flags, kW, kH);
    Rig rig(m.desc);
    rig.pl.rgb = c.rgb;
    // A new record for each case starts the count at 0, so exactly one call per frame is checked
    // each time.
    DemosaicCall call;
    rig.pl.hooks.demosaic = MarkingDemosaic;
    rig.pl.hooks.demosaicContext = &call;
    rig.pl.PlbNew(nullptr);
    std::vector<uint8_t> raw = Ramp<uint8_t>(0), out(kW * 3 * kH, 0xEE);
    PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, 1, false);
    EXPECT_EQ(call.calls, 1);
    EXPECT_EQ(call.label, c.label);
    EXPECT_EQ(call.bits, 8);
    EXPECT_EQ(out[0], 0x42);
    EXPECT_EQ(out[1], 0xEE);  // the routine alone fills the image
  }
}

TEST(ProcessFrame8, GreyChromeGivesTheLumaInEveryChannel) {
  TestModel m(kFormat0, kW, kH);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  std::vector<uint8_t> raw = Ramp<uint8_t>(0), colour(kW * 3 * kH), grey(kW * 3 * kH);
  PL_ProcessFrame(&rig.pl, raw.data(), colour.data(), nullptr, 1, false);
  // The setting is changed on the live engine between two passes over the same raw data, so the
  // first picture can serve as the reference for the second.
  rig.pl.engine8->settings.chrome = 1;
  PL_ProcessFrame(&rig.pl, raw.data(), grey.data(), nullptr, 1, false);
  for (size_t p = 0; p < colour.size(); p += 3) {
    // The cast cuts off the fraction instead of rounding: a pixel of 10, 20, 30 sums to 2.99 +
    // 11.74 + 3.42 = 18.15 and gives 18.
    const auto luma =
        static_cast<uint8_t>(colour[p] * 0.299 + colour[p + 1] * 0.587 + colour[p + 2] * 0.114);
    ASSERT_EQ(grey[p], luma) << p;
    ASSERT_EQ(grey[p + 1], luma);
    ASSERT_EQ(grey[p + 2], luma);
  }
}

TEST(ProcessFrame8, CallerCurveAppliesInItsCurveModeOnModelsWithCurves) {
  TestModel m(kFormat0, kW, kH);
  std::vector<uint8_t> invert(256);
  for (int i = 0; i < 256; ++i) invert[i] = static_cast<uint8_t>(255 - i);
  // A uniform mosaic demosaics to 60 in each channel, so any other value in the output can only
  // come from the curve.
  std::vector<uint8_t> raw(kW * kH, 60), out(kW * 3 * kH);
  for (uint8_t supported : {0, 1}) {
    m.desc.curve_supported = supported;
    Rig rig(m.desc);
    rig.pl.hooks.curve8 = invert.data();
    rig.pl.PlbNew(nullptr);
    // The curve bits are cleared first so that the run does not depend on the default mode. A
    // table alone, without a mode, must leave the 60 as it is.
    rig.pl.engine8->settings.procFlags &= ~kProcCurveMask;
    PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, 1, false);
    EXPECT_EQ(out[0], 60) << "no curve mode";
    rig.pl.engine8->settings.procFlags |= kProcCurve2;
    PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, 1, false);
    // With the mode set, 255 - 60 = 195 is expected, but only if the model supports curves;
    // otherwise both the mode and the table are ignored.
    EXPECT_EQ(out[0], supported ? 195 : 60);
    EXPECT_EQ(out[kW * 3 * kH - 1], supported ? 195 : 60);
  }
}

// Vignetting moves the three samples of a grey pixel apart by a unit; the
// level range of a monochrome frame takes the first sample for all three,
// so each pixel leaves grey.
TEST(ProcessFrame8, MonochromeColourOutputLeavesEveryPixelGrey) {
  TestModel m(kModelMono | kFormat0, 64, 40);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  PlEngine8& e = *rig.pl.engine8;
  PL_SetVignet(&e, 80.0, 0.05);
  PL_SetVignetEnable(&e, true);
  const uint8_t low[4] = {10, 10, 10, 10}, high[4] = {240, 240, 240, 240};
  PL_SetLevelRange(&e, low, high);
  std::vector<uint8_t> raw(64 * 40);
  // The samples run from 40 to 189, inside the 10 to 240 range set above, so clipping at either
  // end cannot make differing channels look equal.
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(40 + i % 150);
  std::vector<uint8_t> out(OutputRowBytes(kOutRgb24, 64) * 40);
  PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, 1, false);
  for (size_t p = 0; p < out.size(); p += 3) {
    ASSERT_EQ(out[p + 1], out[p]) << "pixel " << p / 3;
    ASSERT_EQ(out[p + 2], out[p]) << "pixel " << p / 3;
  }
}

TEST(ProcessFrameWorkers, ThreeWorkersGiveTheSameImageAsNone) {
  TestModel m(kFormat0, 64, 40);
  std::vector<uint8_t> raw(64 * 40);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> alone(64 * 3 * 40), split(64 * 3 * 40);
  // The last Rig argument is the CPU count: 2 gives the run without workers, 16 the run with
  // three. Both use the same model and raw data.
  for (unsigned cpus : {2u, 16u}) {
    Rig rig(m.desc, nullptr, cpus);
    // A count of 2 is not used up by a frame, so the histogram request stands for all three frames
    // of each run.
    rig.pl.hooks.histogramCount = 2;
    rig.pl.PlbNew(nullptr);
    rig.pl.InitPipeLineStep1(0);
    rig.pl.InitPipeLineStep2();
    // Three frames go through one engine, and each overwrites the last, so anything a frame leaves
    // behind would show in the picture that is compared.
    for (int frame = 0; frame < 3; ++frame)
      PL_ProcessFrame(&rig.pl, raw.data(), (cpus == 2 ? alone : split).data(), nullptr, 1, false);
    rig.pl.PL_Stop();
  }
  EXPECT_EQ(alone, split);
}

TEST(OnePushBlackBalance, MonochromeMeanAndRejectedWindow) {
  TestModel m(kModelMono | kFormat0, kW, kH);
  Rig rig(m.desc);
  rig.pl.rgb = kOutGrey8;
  rig.pl.PlbNew(nullptr);
  int calls = 0;
  uint16_t got = 0xFFFF;
  // The callback is registered again before each measurement. It captures the counter and the last
  // value by reference, so both carry over from one part of the test to the next.
  auto expect_done = [&] {
    rig.pl.SetAbbOnceDone([&](const uint16_t* b) {
      ++calls;
      got = b[0];
    });
  };
  std::vector<uint8_t> raw(kW * kH, 12), out(kW * kH);
  expect_done();
  rig.pl.engine8->abbPending = 1;
  // The window covers 4 x 4 samples of 12, so the mean is 12. The pass that answers also clears
  // abbPending, which ends the request.
  rig.pl.engine8->abbRectPx = Rect{2, 2, 6, 6};
  PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, 1, false);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got, 12);
  EXPECT_EQ(rig.pl.engine8->abbPending, 0);

  // A window outside the region: no measurement, the answer still comes.
  expect_done();
  rig.pl.engine8->abbPending = 1;
  const Rect roi{8, 0, 16, 8};
  std::vector<uint8_t> cropped(8 * kH, 40), cropped_out(8 * kH);
  // The window from the first part, columns 2 to 5, is still set, while the region starts at
  // column 8. The cropped frame holds 40, so the reported 12 is the earlier value and not a new
  // mean.
  PL_ProcessFrame(&rig.pl, cropped.data(), cropped_out.data(), &roi, 1, false);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(got, 12);

  // An empty window after clipping.
  expect_done();
  rig.pl.engine8->abbPending = 1;
  // The window starts at column 16, the right edge, so clipping leaves no columns and a mean would
  // have no samples to divide by. The callback must still come, or the caller would wait for good.
  rig.pl.engine8->abbRectPx = Rect{kW, 0, kW + 4, 4};
  PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, 1, false);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(got, 12);
}

}  // namespace
}  // namespace zecam::test
