// Per-colour operations on the raw mosaic against a per-pixel reference,
// and the vector forms of the constant black subtraction against the scalar
// one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "pipeline/bayer.h"
#include "pipeline/raw_colour.h"

namespace zecam::test {
namespace {

// The colour (0 red, 1 green, 2 blue) of pixel (x, y) through the colour
// code table in R,G,B order.
int ColourAt(int bayer, int x, int y) {
  uint8_t codes[16];
  BuildColorCodeTable(false, codes);
  return codes[bayer * 4 + (x & 1) * 2 + (y & 1)];
}

template <typename T>
std::vector<T> Noise(size_t n, uint32_t max, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<T> v(n);
  for (T& s : v) s = static_cast<T>(random() % (max + 1));
  return v;
}

template <typename T>
class RawColour : public ::testing::Test {};
using SampleTypes = ::testing::Types<uint8_t, uint16_t>;
TYPED_TEST_SUITE(RawColour, SampleTypes);

constexpr int kSizes[][2] = {{5, 3}, {7, 5}, {8, 4}, {1, 1}};

TYPED_TEST(RawColour, TablesFollowTheBayerIndexOnOddSizes) {
  using T = TypeParam;
  constexpr size_t n = sizeof(T) == 1 ? 256 : 65536;
  const uint32_t max = sizeof(T) == 1 ? 255 : 4095;
  // Three tables that tell the colours apart: v + 1, v + 2, v + 3 (wrapped).
  std::vector<T> tables(3 * n);
  for (size_t c = 0; c < 3; ++c)
    for (size_t v = 0; v < n; ++v) tables[c * n + v] = static_cast<T>(v + c + 1);
  for (const auto& size : kSizes) {
    const int w = size[0], h = size[1];
    for (int bayer = 0; bayer < 4; ++bayer) {
      std::vector<T> raw = Noise<T>(static_cast<size_t>(w) * h, max, 3);
      const std::vector<T> before = raw;
      ApplyBayerLuts<T>(bayer, &tables[0], &tables[n], &tables[2 * n], w, h, raw.data());
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const size_t i = static_cast<size_t>(y) * w + x;
          ASSERT_EQ(raw[i], static_cast<T>(before[i] + ColourAt(bayer, x, y) + 1))
              << w << "x" << h << " bayer " << bayer << " at " << x << "," << y;
        }
    }
  }
}

TYPED_TEST(RawColour, BlackLevelsFollowTheBayerIndexAndFloorAtZero) {
  using T = TypeParam;
  const uint32_t max = sizeof(T) == 1 ? 255 : 4095;  // 12-bit samples in the 16-bit engine
  const T black[3] = {static_cast<T>(max / 5), static_cast<T>(max / 3), static_cast<T>(max / 2)};
  for (const auto& size : kSizes) {
    const int w = size[0], h = size[1];
    for (int bayer = 0; bayer < 4; ++bayer) {
      std::vector<T> raw = Noise<T>(static_cast<size_t>(w) * h, max, 5);
      const std::vector<T> before = raw;
      SubtractBayerBlack<T>(bayer, black, w, h, raw.data());
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const size_t i = static_cast<size_t>(y) * w + x;
          const T b = black[ColourAt(bayer, x, y)];
          ASSERT_EQ(raw[i], before[i] > b ? before[i] - b : 0) << bayer << " at " << x << "," << y;
        }
    }
  }
}

TYPED_TEST(RawColour, BlackAtOrAboveTheSampleGivesZero) {
  using T = TypeParam;
  std::vector<T> raw = {10, 10, 10, 10, 10, 10};
  const T black[3] = {10, 11, 9};
  SubtractBayerBlack<T>(1, black, 3, 2, raw.data());  // R G R / G B G
  EXPECT_EQ(raw, (std::vector<T>{0, 0, 0, 0, 1, 0}));
}

TYPED_TEST(RawColour, MonochromeFramesTakeTheFirstValue) {
  using T = TypeParam;
  std::vector<T> raw = {50, 50, 50, 50};
  const T black[3] = {20, 30, 40};
  SubtractBayerBlack<T>(4, black, 2, 2, raw.data());
  EXPECT_EQ(raw, (std::vector<T>{30, 30, 30, 30}));
}

// A white-balance table as the engine builds it: the sample times the
// gain, rounded down, the maximum where it goes beyond.
std::vector<uint8_t> GainRamp(double slope) {
  std::vector<uint8_t> table(256);
  for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(std::min(slope * v, 255.0));
  return table;
}

// Three tables, red, green and blue, one after the other.
std::vector<uint8_t> Tables(const std::vector<uint8_t>& red, const std::vector<uint8_t>& green,
                            const std::vector<uint8_t>& blue) {
  std::vector<uint8_t> tables = red;
  tables.insert(tables.end(), green.begin(), green.end());
  tables.insert(tables.end(), blue.begin(), blue.end());
  return tables;
}

// The gain ramps of white balance are found, with a gain that gives every
// entry; tables that are no such ramp are not.
TEST(RawColour8, GainRampsAreFoundAndNothingElse) {
  for (double slope : {1.0, 1.0 / 3, 1.37, 1.6180339, 2.0, 2.9, 7.5, 100.0, 255.0}) {
    const std::vector<uint8_t> table = GainRamp(slope);
    ByteRamp ramp;
    ASSERT_TRUE(FindByteRamp(table.data(), &ramp)) << "slope " << slope;
    for (uint32_t v = 0; v < 256; ++v)
      ASSERT_EQ(std::min<uint32_t>((((v << 8) * ramp.gain) >> 16) >> ramp.shift, 255), table[v])
          << "slope " << slope << ", sample " << v;
  }
  std::vector<uint8_t> wrapping(256), bent = GainRamp(1.5), offset(256);
  for (int v = 0; v < 256; ++v) {
    wrapping[v] = static_cast<uint8_t>(v * 3);
    offset[v] = static_cast<uint8_t>(std::min(v + 1, 255));
  }
  bent[100] += 1;
  ByteRamp ramp;
  for (const auto* table : {&wrapping, &bent, &offset})
    EXPECT_FALSE(FindByteRamp(table->data(), &ramp));
}

// Pairs of samples, and 64 samples at a time with AVX2 and AVX-512, give
// the frame of one sample at a time, also on rows looked up out of place
// from an odd first row (the colours follow the frame's row, not the
// block's).  A form the processor lacks falls back to a narrower one.
// Tables: wrapping ones; gain ramps, which the AVX2 form multiplies by;
// red and green ramps and another blue table, so that the rows of red and
// green are multiplied and those of blue and green looked up.
TEST(RawColour8, EveryWayOfLookingUpGivesTheSameFrame) {
  std::vector<uint8_t> wrapping(3 * 256);
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) wrapping[c * 256 + v] = static_cast<uint8_t>(v * (2 * c + 3) + c);
  const std::vector<uint8_t> sets[] = {
      wrapping,
      Tables(GainRamp(1.62), GainRamp(1.0), GainRamp(2.35)),
      Tables(GainRamp(1.3), GainRamp(1.0),
             std::vector<uint8_t>(wrapping.begin() + 512, wrapping.end())),
  };
  std::vector<uint16_t> pairs(2 * kBayerPairEntries);
  for (const std::vector<uint8_t>& tables : sets)
    for (const int w : {1, 7, 8, 9, 17, 33, 63, 64, 65, 127, 128, 130, 200}) {
      for (int bayer = 0; bayer < 5; ++bayer) {
        const std::vector<uint8_t> source = Noise<uint8_t>(w * 5, 255, 17 + w);
        std::vector<uint8_t> one = source, two = source;
        ApplyBayerLuts<uint8_t>(bayer, &tables[0], &tables[256], &tables[512], w, 5, one.data());
        ApplyBayerLuts<uint8_t>(bayer, &tables[0], &tables[256], &tables[512], w, 5, two.data(),
                                pairs.data());
        ASSERT_EQ(two, one) << "pairs, width " << w << " bayer " << bayer;
        for (KernelForm form : {KernelForm::kAvx2, KernelForm::kAvx512}) {
          std::vector<uint8_t> wide = source;
          ApplyBayerLuts<uint8_t>(bayer, &tables[0], &tables[256], &tables[512], w, 5, wide.data(),
                                  pairs.data(), form);
          ASSERT_EQ(wide, one) << "form " << static_cast<int>(form) << ", width " << w << " bayer "
                               << bayer;
        }
        for (KernelForm form : {KernelForm::kPlain, KernelForm::kAvx2, KernelForm::kAvx512}) {
          const BayerLookUp<uint8_t> look_up = PrepareBayerLookUp<uint8_t>(
              bayer, &tables[0], &tables[256], &tables[512], form, pairs.data());
          std::vector<uint8_t> rows(3 * w, 0xEE);
          LookUpBayerRows(look_up, 1, 3, w, source.data() + w, rows.data());
          ASSERT_EQ(rows, std::vector<uint8_t>(one.begin() + w, one.begin() + 4 * w))
              << "rows 1 to 3 out of place, width " << w << " bayer " << bayer;
        }
      }
    }
}

TEST(RawColour8, RedTableOfAll255ChangesExactlyTheRedSitesOfIndex0) {
  std::vector<uint8_t> red(256, 255), identity(256);
  for (int v = 0; v < 256; ++v) identity[v] = static_cast<uint8_t>(v);
  const int w = 7, h = 5;
  std::vector<uint8_t> raw = Noise<uint8_t>(w * h, 200, 9);
  const std::vector<uint8_t> before = raw;
  ApplyBayerLuts<uint8_t>(0, red.data(), identity.data(), identity.data(), w, h, raw.data());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool red_site = (y % 2 == 0) && (x % 2 == 1);
      EXPECT_EQ(raw[y * w + x], red_site ? 255 : before[y * w + x]) << x << "," << y;
    }
}

TEST(RawColour16, IdentityTablesLeaveTheFrameUnchanged) {
  std::vector<uint16_t> identity(65536);
  for (size_t v = 0; v < identity.size(); ++v) identity[v] = static_cast<uint16_t>(v);
  std::vector<uint16_t> raw = Noise<uint16_t>(9 * 7, 65535, 11);
  const std::vector<uint16_t> before = raw;
  for (int bayer = 0; bayer < 5; ++bayer) {
    ApplyBayerLuts<uint16_t>(bayer, identity.data(), identity.data(), identity.data(), 9, 7,
                             raw.data());
    EXPECT_EQ(raw, before);
  }
}

// Every form of the constant subtraction at every start alignment and many
// lengths, with black levels at the edges of the range.
template <typename T>
void CheckFormsAgree(SubtractForm form) {
  const uint32_t max = sizeof(T) == 1 ? 255 : 65535;
  const std::vector<T> source = Noise<T>(300, max, 13);
  for (const T black : {T{0}, T{1}, static_cast<T>(max / 2), static_cast<T>(max)}) {
    for (size_t offset = 0; offset < 40 / sizeof(T); ++offset) {
      for (int width : {1, 15, 16, 17, 31, 33, 64, 100, 250}) {
        std::vector<T> scalar(source.begin() + offset, source.begin() + offset + width);
        std::vector<T> vector_buffer(source);  // keeps the offset from an aligned start
        ASSERT_TRUE(PL_SubtractBlackForm<T>(SubtractForm::kScalar, width, 1, scalar.data(), black));
        if (!PL_SubtractBlackForm<T>(form, width, 1, vector_buffer.data() + offset, black))
          GTEST_SKIP() << "the processor lacks this form";
        const std::vector<T> got(vector_buffer.begin() + offset,
                                 vector_buffer.begin() + offset + width);
        ASSERT_EQ(got, scalar) << "black " << +black << " offset " << offset << " width " << width;
        for (size_t i = 0; i < offset; ++i) ASSERT_EQ(vector_buffer[i], source[i]);
        ASSERT_EQ(vector_buffer[offset + width], source[offset + width]);  // nothing beyond
      }
    }
  }
}

TYPED_TEST(RawColour, SubtractBlackSse2EqualsScalar) {
  CheckFormsAgree<TypeParam>(SubtractForm::kSse2);
}
TYPED_TEST(RawColour, SubtractBlackAvx2EqualsScalar) {
  CheckFormsAgree<TypeParam>(SubtractForm::kAvx2);
}

TEST(RawColour16, SubtractBlackOnAFrameFloorsAtZero) {
  std::vector<uint16_t> raw = {0, 99, 100, 101, 4095, 65535};
  PL_SubtractBlack<uint16_t>(3, 2, raw.data(), 100, true);
  EXPECT_EQ(raw, (std::vector<uint16_t>{0, 0, 0, 1, 3995, 65435}));
}

}  // namespace
}  // namespace zecam::test
