// Colour adjustments: the hue/saturation matrix and its fixed-point tables,
// the HSB setter, region rectangles, the byte-order table, the vignetting
// tables and the set-up step that rebuilds them all.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "api/implcfg.h"
#include "pipeline/color_adjust.h"
#include "pipeline/pl_engine_settings.h"
#include "pipeline/pl_process_frame.h"
#include "pipeline/pl_stages.h"
#include "pipeline/pl_table_builders.h"
#include "pipeline/tone_curve.h"
#include "pipeline/vignet.h"
#include "pipeline/vignet_table.h"
#include "pl_test_support.h"

namespace zecam::test {
namespace {

// Rows are outputs and columns inputs, as in the other nine-entry matrices here.
constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Runs both steps of the matrix set-up: hue and saturation give a matrix in double, which is then
// combined with the colour matrix and scaled so that 16384 stands for 1.0.
std::vector<int32_t> Fixed(int32_t hue, int32_t saturation, const double colour[9] = kIdentity) {
  double hs[9];
  HueSaturationMatrix(hue, saturation, hs);
  std::vector<int32_t> fixed(9);
  FixedColorMatrix(hs, colour, fixed.data());
  return fixed;
}

// --- Matrices ------------------------------------------------------------------

TEST(HueSaturation, NeutralIsTheIdentityAndNoSaturationIsLuma) {
  EXPECT_EQ(Fixed(0, 128), (std::vector<int32_t>{16384, 0, 0, 0, 16384, 0, 0, 0, 16384}));
  // The luma weights, cut and not rounded: 0.299 x 16384 = 4898.8 gives 4898, and 0.114 x 16384 =
  // 1867.8 gives 1867. All three outputs get the same row, hence grey.
  EXPECT_EQ(Fixed(0, 0),
            (std::vector<int32_t>{4898, 9617, 1867, 4898, 9617, 1867, 4898, 9617, 1867}));
  EXPECT_EQ(Fixed(77, 0), Fixed(0, 0));  // no colour, nothing to turn
}

// Rows that sum to 1 keep greys grey: equal inputs come out unchanged whatever the hue and
// saturation.
TEST(HueSaturation, RowsSumToOneOverAHueSweep) {
  for (int32_t saturation : {0, 64, 128, 200, 255})
    for (int32_t hue = -180; hue <= 180; hue += 5) {
      double m[9];
      HueSaturationMatrix(hue, saturation, m);
      // The blue row's hue weights sum to 1e-6, not 0.
      const double tolerance[3] = {1e-12, 1e-12, 1e-6 * saturation / 128 + 1e-12};
      for (int r = 0; r < 3; ++r)
        ASSERT_NEAR(m[3 * r] + m[3 * r + 1] + m[3 * r + 2], 1.0, tolerance[r])
            << "hue " << hue << " saturation " << saturation << " row " << r;
    }
}

TEST(HueSaturation, ColourMatrixComesFirst) {
  const double colour[9] = {1.5, -0.25, -0.25, 0, 1, 0, 0.1, 0.1, 0.8};
  // Neutral hue and saturation leave the colour matrix alone.
  const std::vector<int32_t> fixed = Fixed(0, 128, colour);
  // The conversion cuts towards zero: 0.1 x 16384 = 1638.4 gives 1638, and -0.25 gives exactly
  // -4096.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(fixed[i], static_cast<int32_t>(colour[i] * 16384)) << i;
  // Without saturation every row is the luma row of the matrix's output.
  const std::vector<int32_t> grey = Fixed(0, 0, colour);
  const double luma[3] = {0.299, 0.587, 0.114};
  for (int k = 0; k < 3; ++k) {
    // Tells the two orders of multiplication apart. For the first column 0.299 x 1.5 + 0.114 x 0.1
    // = 0.4599, which gives 7535; with the colour matrix applied last, the first row would start
    // with 4898.
    const double v = luma[0] * colour[k] + luma[1] * colour[3 + k] + luma[2] * colour[6 + k];
    EXPECT_EQ(grey[k], static_cast<int32_t>(v * 16384)) << k;
  }
}

TEST(HueSaturation, AbsurdMatricesStayInTheIntegerRange) {
  const double huge[9] = {1e12, -1e12, 0, 0, 1, std::numeric_limits<double>::quiet_NaN(), 0, 0, 1};
  const std::vector<int32_t> fixed = Fixed(0, 128, huge);
  // Out-of-range products must be limited before the conversion, since casting a double that does
  // not fit an int32_t is undefined in C++.
  EXPECT_EQ(fixed[0], std::numeric_limits<int32_t>::max());
  EXPECT_EQ(fixed[1], std::numeric_limits<int32_t>::min());
  // The NaN sits in the second row of the input but reaches this entry through the matrix product:
  // zero times NaN is still NaN.
  EXPECT_EQ(fixed[2], 0);  // not a number
  EXPECT_EQ(fixed[4], 16384);
}

TEST(MatrixTables, EntriesAreSampleTimesFactorAndRepeatAboveTheDepth) {
  // Covers a factor of one, a negative factor, one beyond 16 bits and zero.
  const int32_t fixed[9] = {16384, -3, 40000, 0, 1, 2, 3, 4, 5};
  std::vector<int64_t> tables(9 * 65536);
  FillMatrixTables(fixed, 4095, 65536, tables.data());
  for (size_t t = 0; t < 9; ++t) {
    const int64_t* table = tables.data() + t * 65536;
    for (int64_t v : {0, 1, 2048, 4095}) ASSERT_EQ(table[v], v * fixed[t]) << t << " " << v;
    // A sample above the depth's maximum thus acts as the maximum itself, and a 16-bit index
    // always finds an entry.
    EXPECT_EQ(table[4096], table[4095]);
    EXPECT_EQ(table[65535], table[4095]);
  }
}

// --- Engines -------------------------------------------------------------------

constexpr int kW = 16, kH = 8;

TEST(ColorTables, EngineStartsNeutralAndSaturationRebuildsThem) {
  TestModel m(kFormat0, kW, kH);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  PlEngine8& e = *rig.pl.engine8;
  const auto neutral = Published(e).colour;
  EXPECT_EQ(std::vector<int32_t>(neutral->matrixFixed, neutral->matrixFixed + 9), Fixed(0, 128));
  // Each of the nine tables holds the products of one matrix factor, in row order. Table 0 is the
  // factor 16384 of the identity's diagonal and table 1 a zero beside it.
  EXPECT_EQ(neutral->Table(0)[200], 200 * 16384);
  EXPECT_EQ(neutral->Table(1)[200], 0);

  const int32_t hsb[3] = {0, 0, 0};
  EXPECT_EQ(PL_SetHSB(&e, hsb), 1);
  const auto grey = Published(e).colour;
  EXPECT_EQ(std::vector<int32_t>(grey->matrixFixed, grey->matrixFixed + 9), Fixed(0, 0));
  // Table 5 ends the second row: the blue input's share of the green output, 1867 without
  // saturation.
  EXPECT_EQ(grey->Table(5)[255], 255 * 1867);
  EXPECT_EQ(grey->saturation, 0);
}

// The published tables are compared by pointer, so equality means that no new set was published.
TEST(SetHsb, RebuildsColourAndOnlyABrightnessChangeRebuildsTheTone) {
  TestModel m(kFormat0, kW, kH);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  PlEngine8& e = *rig.pl.engine8;
  const auto tone = Published(e).tone;
  const auto colour = Published(e).colour;

  // These are the values the engine starts with: hue 0, saturation 128, brightness 0. Setting them
  // again must not publish anything.
  const int32_t same[3] = {0, 128, 0};
  EXPECT_EQ(PL_SetHSB(&e, same), 1);
  EXPECT_EQ(Published(e).colour, colour);

  const int32_t hue[3] = {40, 128, 0};
  EXPECT_EQ(PL_SetHSB(&e, hue), 1);
  EXPECT_NE(Published(e).colour, colour);
  EXPECT_EQ(Published(e).colour->hue, 40);
  EXPECT_EQ(Published(e).tone, tone);

  const int32_t bright[3] = {40, 128, 20};
  EXPECT_EQ(PL_SetHSB(&e, bright), 1);
  const auto toned = Published(e).tone;
  EXPECT_NE(toned, tone);
  EXPECT_EQ(toned->brightness, 20);
  std::vector<uint8_t> expect(256);
  std::vector<uint16_t> scratch(ToneScratchEntries(8));
  // The expected curve comes straight from the curve builder with the brightness 20, so the setter
  // is checked against the builder and not against stored numbers.
  CalcToneCurveLut<uint8_t>(expect.data(), 8, {0, 20, 100}, nullptr, scratch.data());
  EXPECT_EQ(toned->lut, expect);

  // Each value lies outside its range and is brought to the nearest end: hue 500 to 180,
  // saturation -3 to 0, brightness 100 to 64.
  const int32_t wild[3] = {500, -3, 100};
  EXPECT_EQ(PL_SetHSB(&e, wild), 1);
  int32_t got[3];
  PL_GetHSB(&e, got);
  EXPECT_EQ(std::vector<int32_t>(got, got + 3), (std::vector<int32_t>{180, 0, 64}));
  // A null engine is answered with 0. The sample type must be spelled out because it cannot be
  // deduced from nullptr.
  EXPECT_EQ(PL_SetHSB<uint8_t>(nullptr, hue), 0);
}

// The setter still reports 1 on such a model, but neither the tables nor the stored settings move.
// A caller cannot tell from the result that the values were dropped.
TEST(SetHsb, MonochromeModelsChangeNothing) {
  TestModel m(kModelMono | kFormat0, kW, kH);
  Rig rig(m.desc);
  rig.pl.rgb = kOutGrey8;
  rig.pl.PlbNew(nullptr);
  PlEngine8& e = *rig.pl.engine8;
  const auto colour = Published(e).colour;
  const auto tone = Published(e).tone;
  const int32_t hsb[3] = {90, 10, 30};
  EXPECT_EQ(PL_SetHSB(&e, hsb), 1);
  EXPECT_EQ(Published(e).colour, colour);
  EXPECT_EQ(Published(e).tone, tone);
  EXPECT_EQ(e.settings.hue, 0);
  EXPECT_EQ(e.settings.brightness, 0);
}

TEST(ColorTables, IspModelsGetTheCombinedMatrixBeforeTheTone) {
  TestModel m(kFormat0 | kModelIsp, kW, kH);
  Rig rig(m.desc);
  // The camera and the pipeline each carry their own mark of the processor; both are set before
  // PlbNew, whose calls to the camera are then checked in order.
  rig.cam.has_isp = true;
  rig.pl.hasIsp = 1;
  rig.pl.PlbNew(nullptr);
  EXPECT_EQ(rig.cam.Only({"IspSetMatrix", "IspSetGamma"}),
            (std::vector<std::string>{"IspSetMatrix", "IspSetGamma(8)"}));
  // Dropping the calls of the set-up leaves only those of the setter. Brightness stays 0, so the
  // matrix is sent again and the gamma is not.
  rig.cam.calls.clear();
  const int32_t hsb[3] = {10, 100, 0};
  PL_SetHSB(rig.pl.engine8.get(), hsb);
  EXPECT_EQ(rig.cam.Only({"IspSetMatrix", "IspSetGamma"}),
            std::vector<std::string>{"IspSetMatrix"});
}

// The fault: in the 16-bit engine a sample times a factor above 32,767 does
// not fit 32 bits; the tables and the kernel work in 64 bits.
TEST(ColorTables, SixteenBitMatrixBeyondThirtyTwoBitsMatchesA64BitEvaluation) {
  TestModel m(kFormat0 | Bit(15), kW, kH);
  const double colour[9] = {1.8, -0.4, -0.4, -0.4, 1.8, -0.4, -0.4, -0.4, 1.8};
  // The matrix has to be in the description before the rig is built from it.
  std::copy(colour, colour + 9, m.desc.color_matrix);
  Rig rig(m.desc);
  rig.pl.pixelFormat = 4;
  rig.pl.rgb = kOutRgb48;
  rig.pl.PlbNew(nullptr);
  PlEngine16& e = *rig.pl.engine16;
  ASSERT_EQ(e.workBits, 16);
  const int32_t hsb[3] = {0, 255, 0};
  PL_SetHSB(&e, hsb);
  const auto t = Published(e).colour;
  // Precondition of the whole case: 65535 x 32769 is 2,147,516,415, already past the largest
  // int32_t, 2,147,483,647. With smaller factors the test could pass without reaching the range it
  // is about.
  ASSERT_GT(t->matrixFixed[0], 32767);

  std::vector<uint16_t> image(3 * kW * kH);
  std::mt19937 random(5);
  for (uint16_t& v : image) v = static_cast<uint16_t>(random());
  image[0] = 65535;  // a saturated red that overflowed 32 bits
  image[1] = image[2] = 0;
  // The stage works in place, so the input is kept for the evaluation below. Rows of 16 x 3
  // samples take 96 bytes and need no padding, which lets the loop walk the image as one run.
  const std::vector<uint16_t> input = image;
  // Takes the published tables into the engine for the stage that follows, so it comes after the
  // setter and before the colour step.
  StageTakeTables(e);
  StageColorProcess<uint16_t>(e, image.data(), kW, kH, 0, nullptr, nullptr, nullptr);
  bool wraps = false;
  for (size_t p = 0; p < input.size(); p += 3) {
    for (int k = 0; k < 3; ++k) {
      int64_t h = 0;
      // A second sum imitates 32-bit arithmetic. It runs in unsigned types, where wrapping is
      // defined, because overflow of a signed int is undefined.
      int32_t h32 = 0;
      for (int j = 0; j < 3; ++j) {
        h += int64_t{input[p + j]} * t->matrixFixed[3 * k + j];
        h32 = static_cast<int32_t>(static_cast<uint32_t>(h32) +
                                   static_cast<uint32_t>(input[p + j]) *
                                       static_cast<uint32_t>(t->matrixFixed[3 * k + j]));
      }
      // The shift by 14 removes the scale of 16384. Negative sums become 0 and large ones stop at
      // 65535.
      const int64_t expect = h < 0 ? 0 : std::min<int64_t>(h >> 14, 65535);
      const int64_t wrapped = h32 < 0 ? 0 : std::min<int64_t>(h32 >> 14, 65535);
      wraps |= wrapped != expect;
      ASSERT_EQ(image[p + k], expect) << "pixel " << p / 3 << " channel " << k;
    }
  }
  EXPECT_TRUE(wraps);  // the case does reach beyond 32 bits
}

// --- Rectangles and byte order --------------------------------------------------

TEST(Rectangles, RelativeAndPixelFormsOfAFullHdFrame) {
  TestModel m(kFormat0, 1920, 1080);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  const PlEngine8& e = *rig.pl.engine8;
  // Relative coordinates count 10,000,000 to a full side: 4,000,000 of 1920 is 768, and 6,000,000
  // of 1080 is 648.
  const Rect relative{4000000, 4000000, 6000000, 6000000};
  const Rect px = PL_RectFromRelative(e, relative);
  EXPECT_EQ(px, (Rect{768, 432, 1152, 648}));
  EXPECT_EQ(PL_RectToRelative(e, px), relative);
  EXPECT_EQ(e.aeRectPx, px);  // the set-up step converted the stored regions
  // Edges beyond the frame stop at the last pixel, 1919 and 1079, not at the width and height.
  EXPECT_EQ(PL_RectFromRelative(e, Rect{0, 0, 12000000, 10000000}), (Rect{0, 0, 1919, 1079}));
  // Swapped corners are put in order, so the result equals that of the same rectangle given the
  // right way round.
  EXPECT_EQ(PL_RectFromRelative(e, Rect{6000000, 6000000, 4000000, 4000000}),
            (Rect{768, 432, 1152, 648}));
  EXPECT_EQ(PL_RectToRelative(e, Rect{-5, 0, 0, 0}).left, 0);
}

TEST(ByteOrder, ChannelTablesOfBothOrders) {
  TestModel m(kFormat0, kW, kH);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  PlEngine8& e = *rig.pl.engine8;
  PL_SetByteOrder(e, 0);
  EXPECT_EQ(std::vector<uint8_t>(e.colorCodes, e.colorCodes + 16),
            (std::vector<uint8_t>{1, 2, 0, 1, 0, 1, 1, 2, 2, 1, 1, 0, 1, 0, 2, 1}));
  // Changing the order exchanges the codes 0 and 2 throughout and keeps each 1, since the middle
  // sample is the same in both orders.
  PL_SetByteOrder(e, 1);
  EXPECT_EQ(e.bgr, 1);
  EXPECT_EQ(std::vector<uint8_t>(e.colorCodes, e.colorCodes + 16),
            (std::vector<uint8_t>{1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1}));
}

// --- Vignetting --------------------------------------------------------------------

TEST(VignetTable, FullHdFrame) {
  std::vector<int32_t> index;
  std::vector<double> gain;
  PL_BuildVignetTable(1920, 1080, 50.0, 0.125, index, gain);
  // The half-diagonal is the root of 960 x 960 + 540 x 540, about 1101.5. The count is 1101, so
  // the valid entries are 0 to 1100.
  EXPECT_EQ(VignetRadiusCount(1920, 1080), 1101);
  ASSERT_EQ(gain.size(), 1101u);
  ASSERT_EQ(index.size(), 1920u * 1080u);
  EXPECT_EQ(index[540 * 1920 + 960], 0);
  EXPECT_EQ(gain[0], 1.0);
  // The right end of the first row is only 959 columns from the centre, at about 1100.6. It
  // reaches the last entry by truncation, without the limit that the left corner needs.
  EXPECT_EQ(index[1919], 1100);
  // The corner lies at radius 1,101, one beyond the table: it takes the
  // last entry.
  EXPECT_EQ(index[0], 1100);
  EXPECT_EQ(*std::max_element(index.begin(), index.end()), 1100);
  EXPECT_GT(gain[1100], 1.0);
  EXPECT_EQ(gain[137], 1.0);  // inside the mid-point circle
}

TEST(VignetTable, IndexIsTheTruncatedDistanceFromTheCentre) {
  // Odd and even sides each way: the rows below the centre are those above
  // it, mirrored, and the middle row of an odd height has no twin.
  for (const auto& [w, h] :
       {std::pair{37, 23}, std::pair{8, 8}, std::pair{1, 1}, std::pair{2, 9}, std::pair{36, 24},
        std::pair{1, 2}, std::pair{64, 1}, std::pair{5, 3}}) {
    std::vector<int32_t> index;
    BuildVignetIndex(w, h, index);
    const int n = VignetRadiusCount(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The centre is the pixel at w / 2, h / 2 in integer division. For a width of 8 the
        // distance runs from 4 down to -3, so the first column lies farther out than the last; for
        // 37 it runs evenly from 18 to -18.
        const int dx = w / 2 - x, dy = h / 2 - y;
        const int expect = std::min(static_cast<int>(std::sqrt(dx * dx + dy * dy)), n - 1);
        ASSERT_EQ(index[y * w + x], expect) << w << "x" << h << " at " << x << "," << y;
      }
  }
}

TEST(VignetTable, ExtremeAmountsGiveFiniteGains) {
  for (double amount : {100.0, -100.0, 1.5707963, 0.0}) {
    std::vector<double> gain;
    BuildVignetGain(amount, 0.0, 1101, gain);
    // Zero is excluded as well as infinity and NaN: a gain of 0 would wipe out the pixels at that
    // radius.
    for (double g : gain) {
      ASSERT_TRUE(std::isfinite(g)) << amount;
      ASSERT_GT(g, 0) << amount;
    }
  }
  std::vector<double> gain;
  BuildVignetGain(-60.0, 0.25, 400, gain);
  EXPECT_LE(*std::max_element(gain.begin(), gain.end()), 1.0);  // negative amounts darken
}

TEST(VignetKernel, NeverConvertsANonFiniteValue) {
  const double gains[3] = {std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(), 1e6};
  // Sends the first pixel to the infinite gain, the second to NaN and the third to a finite gain
  // far too large. The fourth is black and its result is not checked.
  const int32_t index[4] = {0, 1, 2, 0};
  std::vector<uint16_t> image = {4000, 4000, 4000, 4000, 4000, 4000, 100, 0, 0, 0, 0, 0};
  PL_ApplyVignet(image.data(), 4, 1, index, gains, 12, 3, false);
  // At 12 bits an infinite gain gives the maximum, 4095, while NaN below gives 0. Both must be
  // settled before the cast, as converting a non-finite double to an integer is undefined.
  EXPECT_EQ(std::vector<uint16_t>(image.begin(), image.begin() + 3),
            (std::vector<uint16_t>{4095, 4095, 4095}));
  EXPECT_EQ(std::vector<uint16_t>(image.begin() + 3, image.begin() + 6),
            (std::vector<uint16_t>{0, 0, 0}));
  EXPECT_EQ(image[6], 4095);
}

TEST(SetVignet, ClampsAndRebuildsOnlyWhileOn) {
  TestModel m(kFormat0, 64, 40);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  PlEngine8& e = *rig.pl.engine8;
  EXPECT_EQ(Published(e).vignet, nullptr);
  // The amount is limited to 100 and the mid-point to 0.25. The settings take the new values even
  // while the correction is off; only the tables wait for it to be enabled.
  EXPECT_EQ(PL_SetVignet(&e, 250.0, 0.5), 1);
  EXPECT_EQ(e.settings.vignetAmount, 100.0);
  EXPECT_EQ(e.settings.vignetMidPoint, 0.25);
  EXPECT_EQ(Published(e).vignet, nullptr);  // off: nothing built
  // The two arguments are judged separately: the NaN amount leaves the old 100 in place, and the
  // valid mid-point beside it is still stored.
  EXPECT_EQ(PL_SetVignet(&e, std::nan(""), 0.1), 1);
  EXPECT_EQ(e.settings.vignetAmount, 100.0);  // not a number: kept
  EXPECT_EQ(e.settings.vignetMidPoint, 0.1);

  EXPECT_EQ(PL_SetVignetEnable(&e, true), 1);
  const auto on = Published(e).vignet;
  ASSERT_NE(on, nullptr);
  EXPECT_EQ(on->index, e.vignetIndex);
  ASSERT_EQ(on->index->size(), 64u * 40u);
  EXPECT_EQ(on->gain.size(), static_cast<size_t>(VignetRadiusCount(64, 40)));
  EXPECT_EQ(on->amount, 100.0);
  PL_SetVignet(&e, -30.0, 0.1);
  const auto again = Published(e).vignet;
  EXPECT_EQ(again->amount, -30.0);
  // The index depends on the frame size alone, so a new amount needs only a new gain table and
  // shares the index by pointer.
  EXPECT_EQ(again->index, on->index);  // the index is built once
  std::vector<double> expect;
  BuildVignetGain(-30.0, 0.1, VignetRadiusCount(64, 40), expect);
  EXPECT_EQ(again->gain, expect);

  EXPECT_EQ(PL_SetVignetEnable(&e, false), 1);
  EXPECT_EQ(Published(e).vignet, nullptr);
  EXPECT_EQ(e.settings.vignetEnable, 0);
  EXPECT_EQ(PL_SetVignet<uint8_t>(nullptr, 0, 0), 0);
}

TEST(SetVignet, FrameBrightensTheBorderAndKeepsTheCentre) {
  TestModel m(kFormat0, 64, 40);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  PlEngine8& e = *rig.pl.engine8;
  PL_SetVignet(&e, 1.0, 0.1);
  PL_SetVignetEnable(&e, true);
  // A flat raw frame of 100 makes the gain the only source of differences. Output rows of 64 x 3 =
  // 192 bytes have no padding, so pixel offsets can be computed directly.
  std::vector<uint8_t> raw(64 * 40, 100), out(64 * 3 * 40);
  PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, 1, false);
  const size_t centre = 3 * (20 * 64 + 32);
  EXPECT_NEAR(out[centre], 100, 1);
  EXPECT_GT(out[3 * 2], 110);  // a pixel near a corner
}

TEST(InitWhiteBalance, BuildsTheVignettingTablesOfAnEnabledRecord) {
  TestModel m(kFormat0, 64, 40);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  PlEngine8& e = *rig.pl.engine8;
  // Starts from the engine's own settings, so that the record differs from them only in the three
  // fields changed here.
  PlSettings record = e.settings;
  record.vignetEnable = 1;
  record.vignetAmount = 20;
  record.contrast = 30;
  ASSERT_EQ(PL_ApplySettings(&e, &record), 1);
  const auto v = Published(e).vignet;
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->amount, 20);
  EXPECT_EQ(Published(e).tone->contrast, 30);
  // Applying a record with the correction off must also withdraw the tables published before, or
  // frames would go on using them.
  record.vignetEnable = 0;
  ASSERT_EQ(PL_ApplySettings(&e, &record), 1);
  EXPECT_EQ(Published(e).vignet, nullptr);
}

}  // namespace
}  // namespace zecam::test
