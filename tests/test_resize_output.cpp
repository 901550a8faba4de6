// Fitting the processed image to the output size: the horizontal shrink,
// the vertical stretch, both, and the shapes neither forms, for one, three
// and four samples a pixel at 8 and 16 bits.  Source images are allocated
// to their exact size, so a read past them is caught by AddressSanitizer;
// outputs carry guard samples behind their rows.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pipeline/image_layout.h"
#include "pipeline/resize_output.h"

namespace zecam {
namespace {

constexpr uint16_t kGuard = 0xA5;

// An image of `width` x `height` pixels of `channels` samples in the
// pipeline's row layout, followed by `guard` guard samples.
template <typename S>
struct Image {
  Image(int w, int h, int c, size_t guard = 0)
      : width(w),
        height(h),
        channels(c),
        pitch(RowPitch<S>(w, c)),
        samples(pitch * h + guard, static_cast<S>(kGuard)) {}

  S& At(int x, int y, int c) { return samples[y * pitch + static_cast<size_t>(x) * channels + c]; }

  int width, height, channels;
  size_t pitch;
  std::vector<S> samples;
};

// Distinct values that use the sample's whole range.
template <typename S>
S Value(int x, int y, int c) {
  const uint32_t v = static_cast<uint32_t>(x * 37 + y * 101 + c * 59) % 251;
  return static_cast<S>(sizeof(S) == 1 ? v : v * 261);
}

template <typename S>
Image<S> Source(int w, int h, int c) {
  Image<S> image(w, h, c);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < c; ++k) image.At(x, y, k) = Value<S>(x, y, k);
  return image;
}

// Samples each output pixel mixes: all of them across, the first three down.
int Mixed(int channels) { return channels < 3 ? channels : 3; }

template <typename S>
class ResizeOutputTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<uint8_t, uint16_t>;
TYPED_TEST_SUITE(ResizeOutputTest, SampleTypes);

TYPED_TEST(ResizeOutputTest, HalfWidthIsTheTruncatedMeanOfPairs) {
  using S = TypeParam;
  for (int c : {1, 3, 4}) {
    constexpr int kW = 7, kH = 3;
    Image<S> src = Source<S>(2 * kW, kH, c);
    Image<S> out(kW, kH, c, 8);
    ResizeOutput<S>(kW, kH, 2 * kW, kH, out.samples.data(), src.samples.data(), c);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int k = 0; k < c; ++k)
          ASSERT_EQ(out.At(x, y, k), (Value<S>(2 * x, y, k) + Value<S>(2 * x + 1, y, k)) / 2)
              << c << " samples, pixel " << x << "," << y << " sample " << k;
    EXPECT_EQ(out.samples.back(), kGuard);
  }
}

TYPED_TEST(ResizeOutputTest, AWidthOfThreeTimesPlusTwoSkipsOneColumnEachSide) {
  using S = TypeParam;
  for (int c : {1, 3, 4}) {
    constexpr int kW = 5, kH = 2;
    Image<S> src = Source<S>(3 * kW + 2, kH, c);
    Image<S> out(kW, kH, c, 8);
    ResizeOutput<S>(kW, kH, 3 * kW + 2, kH, out.samples.data(), src.samples.data(), c);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int k = 0; k < c; ++k) {
          const int first = 1 + 3 * x;  // column 0 and column 3W + 1 are left out
          const uint32_t sum =
              Value<S>(first, y, k) + Value<S>(first + 1, y, k) + Value<S>(first + 2, y, k);
          ASSERT_EQ(out.At(x, y, k), sum / 3) << c << " samples, pixel " << x << "," << y;
        }
    EXPECT_EQ(out.samples.back(), kGuard);
  }
}

TYPED_TEST(ResizeOutputTest, DoubleHeightCopiesEvenRowsAndAveragesOddOnes) {
  using S = TypeParam;
  for (int c : {1, 3, 4}) {
    constexpr int kW = 5, kH = 4;
    Image<S> src = Source<S>(kW, kH, c);
    Image<S> out(kW, 2 * kH, c, 8);
    ResizeOutput<S>(kW, 2 * kH, kW, kH, out.samples.data(), src.samples.data(), c);
    for (int i = 0; i < 2 * kH; ++i)
      for (int x = 0; x < kW; ++x)
        for (int k = 0; k < c; ++k) {
          const int row = i / 2, next = std::min(row + 1, kH - 1);
          S expected;
          if (i % 2 == 0)
            expected = Value<S>(x, row, k);
          else if (k < Mixed(c))
            expected = static_cast<S>((Value<S>(x, row, k) + Value<S>(x, next, k)) >> 1);
          else
            expected = static_cast<S>(kGuard);  // a fourth sample is not written
          ASSERT_EQ(out.At(x, i, k), expected) << c << " samples, row " << i << " pixel " << x;
        }
    EXPECT_EQ(out.samples.back(), kGuard);
  }
}

TYPED_TEST(ResizeOutputTest, AHeightOfThreeTimesPlusOneReadsNothingPastTheSource) {
  using S = TypeParam;
  for (int c : {1, 3, 4}) {
    constexpr int kW = 3, kH = 4, kOutH = 3 * kH + 1;
    Image<S> src = Source<S>(kW, kH, c);
    Image<S> out(kW, kOutH, c, 8);
    ResizeOutput<S>(kW, kOutH, kW, kH, out.samples.data(), src.samples.data(), c);
    for (int i = 0; i < kOutH; ++i)
      for (int k = 0; k < Mixed(c); ++k) {
        const int row = std::min(i / 3, kH - 1), next = std::min(row + 1, kH - 1);
        const S expected = i % 3 == 0
                               ? Value<S>(0, row, k)
                               : static_cast<S>((Value<S>(0, row, k) + Value<S>(0, next, k)) >> 1);
        ASSERT_EQ(out.At(0, i, k), expected) << c << " samples, row " << i;
      }
    // The last row (k = h) is the last source row.
    EXPECT_EQ(out.At(kW - 1, kOutH - 1, 0), Value<S>(kW - 1, kH - 1, 0));
    EXPECT_EQ(out.samples.back(), kGuard);
  }
}

TYPED_TEST(ResizeOutputTest, ShrinkThenStretch) {
  using S = TypeParam;
  for (int c : {1, 3, 4}) {
    constexpr int kW = 4, kH = 3;
    Image<S> src = Source<S>(2 * kW, kH, c);
    Image<S> out(kW, 2 * kH, c, 8);
    ResizeOutput<S>(kW, 2 * kH, 2 * kW, kH, out.samples.data(), src.samples.data(), c);
    const auto shrunk = [](int x, int y, int k) {
      return (Value<S>(2 * x, y, k) + Value<S>(2 * x + 1, y, k)) / 2;
    };
    for (int i = 0; i < 2 * kH; ++i)
      for (int x = 0; x < kW; ++x) {
        const int row = i / 2, next = std::min(row + 1, kH - 1);
        for (int k = 0; k < Mixed(c); ++k) {
          const uint32_t expected =
              i % 2 == 0 ? shrunk(x, row, k) : (shrunk(x, row, k) + shrunk(x, next, k)) >> 1;
          ASSERT_EQ(out.At(x, i, k), expected) << c << " samples, row " << i << " pixel " << x;
        }
      }
    EXPECT_EQ(out.samples.back(), kGuard);
  }
}

// A wider and lower output: the centred part, zero where the image does not
// reach, and nothing written behind the H rows.
TYPED_TEST(ResizeOutputTest, WiderAndLowerTakesTheCentredPart) {
  using S = TypeParam;
  for (int c : {1, 3, 4}) {
    constexpr int kW = 5, kH = 6, kOutW = kW + 4, kOutH = kH - 2;
    Image<S> src = Source<S>(kW, kH, c);
    constexpr size_t kGuardSamples = 64;
    Image<S> out(kOutW, kOutH, c, kGuardSamples);
    ResizeOutput<S>(kOutW, kOutH, kW, kH, out.samples.data(), src.samples.data(), c);
    for (int y = 0; y < kOutH; ++y)
      for (int x = 0; x < kOutW; ++x)
        for (int k = 0; k < c; ++k) {
          const int sx = x - 2, sy = y + 1;  // two columns of zeros each side, one row cut each end
          const S expected = sx >= 0 && sx < kW ? Value<S>(sx, sy, k) : S{0};
          ASSERT_EQ(out.At(x, y, k), expected) << c << " samples, pixel " << x << "," << y;
        }
    for (size_t i = out.pitch * kOutH; i < out.samples.size(); ++i)
      ASSERT_EQ(out.samples[i], kGuard) << "written behind the output";
  }
}

TYPED_TEST(ResizeOutputTest, AShrinkWithAStretchOfNoWholeFactorRepeatsTheLastRow) {
  using S = TypeParam;
  constexpr int c = 3, kW = 6, kH = 2, kOutW = 4, kOutH = 3;  // W < w with H not a multiple
  Image<S> src = Source<S>(kW, kH, c);
  Image<S> out(kOutW, kOutH, c, 8);
  ResizeOutput<S>(kOutW, kOutH, kW, kH, out.samples.data(), src.samples.data(), c);
  // Shrink by 1 (b = 1, one column skipped each side), then stretch by 1
  // with the last row read again.
  EXPECT_EQ(out.At(0, 0, 0), Value<S>(1, 0, 0));
  EXPECT_EQ(out.At(3, 1, 2), Value<S>(4, 1, 2));
  EXPECT_EQ(out.At(3, 2, 2), Value<S>(4, 1, 2));
  EXPECT_EQ(out.samples.back(), kGuard);
}

TYPED_TEST(ResizeOutputTest, EqualSizesCopyIntoAnotherBufferAndLeaveTheSameOne) {
  using S = TypeParam;
  constexpr int c = 3, kW = 5, kH = 3;
  Image<S> src = Source<S>(kW, kH, c);
  Image<S> out(kW, kH, c, 8);
  ResizeOutput<S>(kW, kH, kW, kH, out.samples.data(), src.samples.data(), c);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(out.At(x, y, 1), Value<S>(x, y, 1));
  const std::vector<S> before = src.samples;
  ResizeOutput<S>(kW, kH, kW, kH, src.samples.data(), src.samples.data(), c);
  EXPECT_EQ(src.samples, before);
}

}  // namespace
}  // namespace zecam
