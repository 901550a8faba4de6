// Software binning against a reference written from the other description
// of the sampling (first input row f*y or f*y - f + 1, input columns
// advancing alternately by 1 and 2f - 1), over every factor, both layouts,
// the three ways of combining, 8-, 12- and 16-bit samples and both the
// default and the vector forms; plus the cases worth pinning one by one.

#include "pipeline/soft_binning.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace zecam {
namespace {

template <typename T>
std::vector<T> ReferenceBin(const std::vector<T>& in, uint32_t w, uint32_t h, int f, uint8_t mode,
                            int bits, bool bayer) {
  const uint32_t out_w = static_cast<uint32_t>(BinnedLength(w, static_cast<uint32_t>(f)));
  const uint32_t out_h = static_cast<uint32_t>(BinnedLength(h, static_cast<uint32_t>(f)));
  const int step = bayer ? 2 : 1;
  const uint64_t depth_max = (uint64_t{1} << bits) - 1;
  const uint64_t storage_max = sizeof(T) == 1 ? 0xFF : 0xFFFF;
  std::vector<T> out;
  for (uint32_t y = 0; y < out_h; ++y) {
    const uint32_t r0 = !bayer ? f * y : (y % 2 == 0 ? f * y : f * y - f + 1);
    uint32_t c0 = 0;
    for (uint32_t x = 0; x < out_w; ++x) {
      if (x > 0) c0 += !bayer ? f : (x % 2 == 1 ? 1 : 2 * f - 1);
      uint64_t sum = 0;
      for (int i = 0; i < f; ++i)
        for (int j = 0; j < f; ++j) sum += in[size_t{r0 + step * i} * w + c0 + step * j];
      if (mode == kBinSaturatingSum)
        out.push_back(static_cast<T>(std::min(sum, depth_max)));
      else if (mode == kBinPlainSum)
        out.push_back(static_cast<T>(std::min(sum, storage_max)));
      else
        out.push_back(static_cast<T>(sum / (f * f)));
    }
  }
  return out;
}

struct Depth {
  int bits;
  bool words;
};

template <typename T>
void CheckAgainstReference(std::mt19937& random, uint32_t w, uint32_t h, int f, int bits,
                           bool bayer, uint8_t mode, KernelForm form) {
  SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " f=" + std::to_string(f) +
               " bits=" + std::to_string(bits) + (bayer ? " bayer" : " plain") +
               " mode=" + std::to_string(mode) + " form " + std::to_string(static_cast<int>(form)));
  const uint32_t top = (1u << bits) - 1;
  std::vector<T> frame(size_t{w} * h);
  for (T& s : frame) s = static_cast<T>(random() % (top + 1));
  const std::vector<T> want = ReferenceBin(frame, w, h, f, mode, bits, bayer);
  std::vector<T> got = frame;
  ASSERT_TRUE(SoftBinningForm(form, got.data(), w, h, static_cast<uint8_t>(f), mode,
                              static_cast<uint8_t>(bits), bayer));
  // W' x H' samples at the start, nothing written behind them.
  ASSERT_EQ(std::vector<T>(got.begin(), got.begin() + static_cast<ptrdiff_t>(want.size())), want);
  EXPECT_TRUE(std::equal(got.begin() + static_cast<ptrdiff_t>(want.size()), got.end(),
                         frame.begin() + static_cast<ptrdiff_t>(want.size())));
}

// Every factor on sizes around the factor's multiples, on frames wider than
// a chunk of output (and than many vector steps), and on frames too small
// to give any output; in every form the processor has.
TEST(SoftBinning, EqualsTheReferenceForEveryFactorLayoutModeAndDepth) {
  std::mt19937 random(35);
  std::vector<KernelForm> forms;
  for (KernelForm form : {KernelForm::kPlain, KernelForm::kAvx2, KernelForm::kAvx512})
    if (KernelFormAvailable(form)) forms.push_back(form);
  for (int f = 2; f <= 8; ++f) {
    std::vector<std::pair<uint32_t, uint32_t>> sizes = {
        {uint32_t(2 * f), uint32_t(2 * f)},
        {uint32_t(5 * f + 3), uint32_t(4 * f + 1)},
        {uint32_t(2 * f - 1), uint32_t(6 * f)},
        {uint32_t(600 * f + 7), uint32_t(2 * f + 1)},
    };
    for (const auto& [w, h] : sizes)
      for (const Depth d : {Depth{8, false}, Depth{12, true}, Depth{16, true}})
        for (const bool bayer : {false, true})
          for (const uint8_t mode : {kBinSaturatingSum, kBinPlainSum, kBinAverage})
            for (const KernelForm form : forms) {
              if (d.words)
                CheckAgainstReference<uint16_t>(random, w, h, f, d.bits, bayer, mode, form);
              else
                CheckAgainstReference<uint8_t>(random, w, h, f, d.bits, bayer, mode, form);
            }
  }
}

// A mosaic whose four colour phases hold four values: every output phase
// averages to its own phase's value, so no output sample takes in another
// phase and the frame keeps its Bayer index, odd factors included.
TEST(SoftBinning, EachOutputPhaseTakesOnlyItsOwnInputPhase) {
  const uint16_t phase_value[4] = {4000, 1000, 2500, 7};
  for (int f = 2; f <= 8; ++f) {
    SCOPED_TRACE("f=" + std::to_string(f));
    const uint32_t w = 6 * f + 2, h = 4 * f + 3;
    std::vector<uint16_t> frame(size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) frame[y * w + x] = phase_value[2 * (y % 2) + x % 2];
    SoftBinning(frame.data(), w, h, static_cast<uint8_t>(f), kBinAverage, 12, true);
    const uint32_t out_w = static_cast<uint32_t>(BinnedLength(w, f));
    const uint32_t out_h = static_cast<uint32_t>(BinnedLength(h, f));
    for (uint32_t y = 0; y < out_h; ++y)
      for (uint32_t x = 0; x < out_w; ++x)
        ASSERT_EQ(frame[y * out_w + x], phase_value[2 * (y % 2) + x % 2]) << y << "," << x;
  }
}

// Output size: the quotient made even, an odd quotient losing one.
TEST(SoftBinning, OutputSidesAreTheQuotientsMadeEven) {
  EXPECT_EQ(BinnedLength(10, 3), 2u);
  EXPECT_EQ(BinnedLength(7, 3), 2u);
  EXPECT_EQ(BinnedLength(12, 3), 4u);
  EXPECT_EQ(BinnedLength(3840, 4), 960u);
  EXPECT_EQ(BinnedLength(3, 2), 0u);
  EXPECT_EQ(BinnedLength(15, 1), 15u);
  // 64-bit sides are divided without loss.
  EXPECT_EQ(BinnedLength(uint64_t{1} << 40, 8), uint64_t{1} << 37);
}

// Plain layout, factor 3, 10 x 7: 2 x 2 samples made of rows and columns 0
// to 5 only; what lies beyond them never reaches the output.
TEST(SoftBinning, PlainFactorThreeUsesRowsAndColumnsZeroToFive) {
  const uint32_t w = 10, h = 7;
  std::vector<uint8_t> frame(size_t{w} * h, 250);
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 6; ++x) frame[y * w + x] = static_cast<uint8_t>(10 * (y / 3 * 2 + x / 3));
  const std::vector<uint8_t> before = frame;
  SoftBinning(frame.data(), w, h, 3, kBinAverage, 8, false);
  EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 4),
            (std::vector<uint8_t>{0, 10, 20, 30}));
  EXPECT_TRUE(std::equal(frame.begin() + 4, frame.end(), before.begin() + 4));
}

// Bayer layout, factor 2, 8 x 8: a single lit input sample lights exactly
// the output sample of its colour phase and cell.
TEST(SoftBinning, BayerFactorTwoPositionMap) {
  struct Cell {
    int out_row, out_column;
    std::vector<std::pair<int, int>> inputs;  // (row, column)
  };
  const std::vector<Cell> cells = {
      {0, 0, {{0, 0}, {0, 2}, {2, 0}, {2, 2}}}, {0, 1, {{0, 1}, {0, 3}, {2, 1}, {2, 3}}},
      {1, 0, {{1, 0}, {1, 2}, {3, 0}, {3, 2}}}, {0, 2, {{0, 4}, {0, 6}, {2, 4}, {2, 6}}},
      {3, 3, {{5, 5}, {5, 7}, {7, 5}, {7, 7}}},
  };
  for (const Cell& cell : cells)
    for (const auto& [row, column] : cell.inputs) {
      std::vector<uint16_t> frame(64, 0);
      frame[size_t(row) * 8 + column] = 1;
      SoftBinning(frame.data(), 8, 8, 2, kBinSaturatingSum, 12, true);
      std::vector<uint16_t> want(16, 0);
      want[size_t(cell.out_row) * 4 + cell.out_column] = 1;
      EXPECT_EQ(std::vector<uint16_t>(frame.begin(), frame.begin() + 16), want)
          << "input " << row << "," << column;
    }
}

// The four output samples of a plain frame of two by two copies of `block`
// (f x f samples, row by row): the smallest frame with an output.
template <typename T>
std::vector<T> BinnedBlocks(const std::vector<uint32_t>& block, int f, uint8_t mode, int bits) {
  const auto side = static_cast<uint32_t>(2 * f);
  std::vector<T> frame(size_t{side} * side);
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x)
      frame[y * side + x] = static_cast<T>(block[(y % f) * f + x % f]);
  SoftBinning(frame.data(), side, side, static_cast<uint8_t>(f), mode, static_cast<uint8_t>(bits),
              false);
  return std::vector<T>(frame.begin(), frame.begin() + 4);
}

// The combining rules on blocks of equal samples.  The plain sum stops at
// what a sample holds (four 8-bit samples of 100 give 255, not their low
// eight bits 144), and is the saturating sum with room beyond the format's
// depth: four 12-bit samples of 4000 give 16000.
TEST(SoftBinning, CombiningRules) {
  struct Case {
    const char* name;
    int bits;
    uint8_t mode;
    int factor;
    std::vector<uint32_t> block;  // one f x f block, row by row
    uint32_t want;
  };
  const Case cases[] = {
      {"SaturatingEightBits", 8, kBinSaturatingSum, 2, {200, 200, 200, 200}, 255},
      {"SaturatingTwelveBits", 12, kBinSaturatingSum, 2, {4000, 4000, 4000, 4000}, 4095},
      {"SaturatingBelowTheTop", 12, kBinSaturatingSum, 2, {1000, 1, 2, 3}, 1006},
      {"PlainSumEightBits", 8, kBinPlainSum, 2, {100, 100, 100, 100}, 255},
      {"PlainSumTwelveBits", 12, kBinPlainSum, 2, {4000, 4000, 4000, 4000}, 16000},
      {"PlainSumSixteenBits", 16, kBinPlainSum, 2, {40000, 40000, 40000, 40000}, 65535},
      {"AverageTruncates", 8, kBinAverage, 2, {1, 1, 1, 2}, 1},
      {"AverageOfOneToNine", 8, kBinAverage, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 5},
      {"AverageOfOtherModes", 8, 0xC0, 2, {10, 20, 30, 41}, 25},
      {"AverageFactorEight", 16, kBinAverage, 8, std::vector<uint32_t>(64, 65535), 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bits > 8)
      EXPECT_EQ(BinnedBlocks<uint16_t>(c.block, c.factor, c.mode, c.bits),
                std::vector<uint16_t>(4, static_cast<uint16_t>(c.want)));
    else
      EXPECT_EQ(BinnedBlocks<uint8_t>(c.block, c.factor, c.mode, c.bits),
                std::vector<uint8_t>(4, static_cast<uint8_t>(c.want)));
  }
}

// Factors outside 2 to 8 leave the frame alone, and so does a frame with
// fewer than 2f rows or columns (no output there).
TEST(SoftBinning, FramesThatGiveNoOutputStayAsTheyAre) {
  std::vector<uint8_t> frame(16 * 16);
  std::iota(frame.begin(), frame.end(), 0);
  const std::vector<uint8_t> before = frame;
  for (const uint8_t factor : {0, 1, 9, 15}) {
    SoftBinning(frame.data(), 16, 16, factor, kBinAverage, 8, true);
    EXPECT_EQ(frame, before) << int{factor};
  }
  SoftBinning(frame.data(), 16, 5, 3, kBinAverage, 8, false);  // 5 / 3 = 1, made even: 0
  EXPECT_EQ(frame, before);
  SoftBinning(frame.data(), 3, 16, 2, kBinAverage, 8, true);
  EXPECT_EQ(frame, before);
  SoftBinning(nullptr, 16, 16, 2, kBinAverage, 8, true);
}

// The factor a frame is binned by: the setting's, unless the frame's samples
// are packed YUV or RGB pixels, which go out at full size.
TEST(SoftBinning, PackedFormatsAreNotBinned) {
  for (uint8_t format = 0; format < 12; ++format) {
    const bool packed = (format >= 5 && format <= 8) || format == 11;
    EXPECT_EQ(BinningFactorFor(2, format), packed ? 1 : 2) << int{format};
  }
  EXPECT_EQ(BinningFactorFor(1, 0), 1);
  EXPECT_EQ(BinningFactorFor(9, 0), 1);
  EXPECT_EQ(BinningFactorFor(8, 10), 8);
}

}  // namespace
}  // namespace zecam
