// One-shot white balance of a caller's image (DllAwbOnce): the gains the
// rectangle's means give, the tables that apply them, and the images that
// are refused or left alone.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "api/hresult.h"
#include "api/image_geometry.h"
#include "api/zecam.h"
#include "pipeline/buffer_white_balance.h"

namespace zecam::test {
namespace {

// Builds small images in memory, passes them to DllAwbOnce and checks both the returned HRESULT
// and the bytes left behind. TestImage hides row order and padding, so a test names pixels from
// the top left while the function receives the raw buffer. The factor table checks
// WhiteBalanceFactors on bare means first; the image tests then expect such factors on pixels
// inside and outside the rectangle. S_OK goes with a corrected image, S_FALSE with one that stays
// byte for byte the same, and an error code with arguments refused up front.
constexpr uint8_t kPadding = 0xEE;

// A bottom-up image of three samples per pixel with padded rows, its
// padding bytes set to kPadding.
template <typename Sample>
class TestImage {
 public:
  using Fill = std::function<std::array<uint32_t, 3>(int x, int y)>;

  // `fill` gives the samples of pixel (x, y), y counted from the top.
  TestImage(int width, int height, const Fill& fill)
      : width_(width),
        height_(height),
        stride_(PaddedStride(static_cast<uint64_t>(width), 24 * sizeof(Sample))),
        bytes_(stride_ * static_cast<size_t>(height), kPadding) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::array<uint32_t, 3> s = fill(x, y);
        for (int c = 0; c < 3; ++c) Set(x, y, c, s[c]);
      }
  }

  uint32_t At(int x, int y, int c) const {
    Sample v;
    std::memcpy(&v, bytes_.data() + Offset(x, y, c), sizeof v);
    return v;
  }
  // The cast keeps just the low bits of a value too large for Sample: 300 in an 8-bit image would
  // be stored as 44. Pass values that fit.
  void Set(int x, int y, int c, uint32_t value) {
    const auto v = static_cast<Sample>(value);
    std::memcpy(bytes_.data() + Offset(x, y, c), &v, sizeof v);
  }
  // Compares the bytes between the last sample and the stride in each row. When the samples fill
  // the stride exactly, as with 8-bit rows of width 4, there is nothing to compare and the result
  // is true.
  bool PaddingUntouched() const {
    const size_t used = static_cast<size_t>(width_) * 3 * sizeof(Sample);
    for (int row = 0; row < height_; ++row)
      for (size_t i = used; i < stride_; ++i)
        if (bytes_[row * stride_ + i] != kPadding) return false;
    return true;
  }
  void* data() { return bytes_.data(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  // Row y from the top is row height - 1 - y in memory.
  size_t Offset(int x, int y, int c) const {
    // In a 5 x 4 image of 8-bit samples the stride is 16, so sample 1 of pixel (3, 2) lies at (4 -
    // 1 - 2) x 16 + 3 x 3 + 1 = 26.
    return static_cast<size_t>(height_ - 1 - y) * stride_ + (static_cast<size_t>(x) * 3 + c) *
                                                                sizeof(Sample);
  }
  int width_;
  int height_;
  size_t stride_;
  // Must stay declared after stride_: members are initialised in declaration order, and the size
  // of this buffer is computed from stride_.
  std::vector<uint8_t> bytes_;
};

std::function<std::array<uint32_t, 3>(int, int)> Uniform(uint32_t s0, uint32_t s1, uint32_t s2) {
  return [=](int, int) { return std::array<uint32_t, 3>{s0, s1, s2}; };
}

// --- Factors -----------------------------------------------------------------------------------

struct FactorCase {
  // Becomes the last part of the test's name, so it must be unique in its table and made of
  // letters and digits.
  const char* name;
  std::array<double, 3> mean;
  // Empty when the means call for no correction or allow none.
  std::optional<std::array<double, 3>> factors;
};

class Factors : public testing::TestWithParam<FactorCase> {};

TEST_P(Factors, OfTheMeans) {
  const FactorCase& c = GetParam();
  // The comparison is exact, without a tolerance, so an expected quotient must be written as the
  // same division, such as 256.0 / 85, and not as a rounded decimal.
  EXPECT_EQ(WhiteBalanceFactors(c.mean), c.factors);
}

// The expected factors follow from gains relative to sample 1, in units of 1/256 and truncated,
// divided by the smallest gain. Means 100, 200, 50 give 512, 256, 1024 and so 2, 1, 4. Means 100,
// 100.1, 100.05 give 256 three times, hence no factors. A mean of 1e5 against a green of 1
// truncates to a gain of 0, which cannot serve as divisor.
INSTANTIATE_TEST_SUITE_P(
    Table, Factors,
    testing::Values(
        FactorCase{"Grey", {80, 80, 80}, std::nullopt},
        FactorCase{"GreenStrong", {100, 200, 50}, std::array<double, 3>{2, 1, 4}},
        FactorCase{"RedWeakest", {50, 100, 200}, std::array<double, 3>{4, 2, 1}},
        FactorCase{"BlueWeakest", {200, 100, 50}, std::array<double, 3>{1, 2, 4}},
        // 256 x 100 / 300 truncates to 85, 256 x 100 / 150 to 170.
        FactorCase{"Truncated", {300, 100, 150}, std::array<double, 3>{1, 256.0 / 85, 2}},
        FactorCase{"AlmostGreyRoundsToGrey", {100, 100.1, 100.05}, std::nullopt},
        FactorCase{"Sample0Zero", {0, 100, 100}, std::nullopt},
        FactorCase{"Sample2Zero", {100, 100, 0}, std::nullopt},
        FactorCase{"Sample2Tiny", {100, 100, 1e-9}, std::nullopt},
        FactorCase{"GreenZero", {100, 0, 100}, std::nullopt},
        FactorCase{"GainOverflows", {1e-5, 1e5, 100}, std::nullopt},
        FactorCase{"GainBelowOne", {1e5, 1, 1}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// --- Images ------------------------------------------------------------------------------------

TEST(AwbOnce, GreyRectangleLeavesTheImageAlone) {
  TestImage<uint8_t> image(9, 7, [](int x, int y) {
    // Grey inside the rectangle, coloured outside it.
    const bool inside = x >= 2 && x < 6 && y >= 1 && y < 5;
    return inside ? std::array<uint32_t, 3>{77, 77, 77} : std::array<uint32_t, 3>{10, 200, 30};
  });
  const std::vector<uint8_t> before = image.bytes();
  // Right and bottom are exclusive: 2, 1, 6, 5 covers columns 2 to 5 and rows 1 to 4, exactly the
  // grey pixels. One coloured pixel more would shift the means.
  EXPECT_EQ(DllAwbOnce(image.data(), 9, 7, 2, 1, 6, 5, 8), S_FALSE);
  EXPECT_EQ(image.bytes(), before);
}

TEST(AwbOnce, EightBitsWithPadding) {
  // Width 5: 15 bytes of samples and one of padding per row.
  TestImage<uint8_t> image(5, 4, [](int x, int y) {
    return y < 2 ? std::array<uint32_t, 3>{100, 200, 50}
                 : std::array<uint32_t, 3>{static_cast<uint32_t>(x), 100, 100};
  });
  // Green has factor 1, so the largest 8-bit value must come through unchanged.
  image.Set(4, 3, 1, 255);
  // The rectangle takes in just the two upper rows. The lower rows hold other colours, so the
  // factors come out as whole numbers only if those rows stay out of the means.
  ASSERT_EQ(DllAwbOnce(image.data(), 5, 4, 0, 0, 5, 2, 8), S_OK);
  // Factors 2, 1 and 4 on every pixel, in the rectangle and out of it.
  EXPECT_EQ(image.At(0, 0, 0), 200u);
  EXPECT_EQ(image.At(0, 0, 1), 200u);
  EXPECT_EQ(image.At(0, 0, 2), 200u);
  EXPECT_EQ(image.At(3, 2, 0), 6u);
  EXPECT_EQ(image.At(3, 2, 1), 100u);
  EXPECT_EQ(image.At(3, 2, 2), 255u) << "400 saturates";
  EXPECT_EQ(image.At(4, 3, 1), 255u);
  EXPECT_TRUE(image.PaddingUntouched());
}

TEST(AwbOnce, RowsAreBottomUp) {
  // Only the top row (the last in memory) is coloured; a rectangle over
  // it must see the colour.
  TestImage<uint8_t> image(4, 6, [](int, int y) {
    return y == 0 ? std::array<uint32_t, 3>{100, 200, 50} : std::array<uint32_t, 3>{90, 90, 90};
  });
  ASSERT_EQ(DllAwbOnce(image.data(), 4, 6, 0, 0, 4, 1, 8), S_OK);
  EXPECT_EQ(image.At(1, 0, 2), 200u);
  EXPECT_EQ(image.At(1, 5, 0), 180u);
  // The reverse arrangement: the colour sits in the bottom row, which is first in memory. Code
  // that took memory order for image order would find it under this rectangle and return S_OK.
  TestImage<uint8_t> grey_on_top(4, 6, [](int, int y) {
    return y == 5 ? std::array<uint32_t, 3>{100, 200, 50} : std::array<uint32_t, 3>{90, 90, 90};
  });
  EXPECT_EQ(DllAwbOnce(grey_on_top.data(), 4, 6, 0, 0, 4, 1, 8), S_FALSE);
}

TEST(AwbOnce, TwelveBitsSaturateAndStrayValuesStayInTheTables) {
  TestImage<uint16_t> image(5, 3, Uniform(1000, 2000, 500));
  image.Set(1, 2, 2, 1500);  // outside the rectangle: 6000 saturates
  image.Set(2, 2, 0, 5000);  // above 12 bits
  // Green has factor 1 here, so the limit of 4095 must come from the table lookup itself and not
  // from a gain.
  image.Set(3, 2, 1, 65535);
  ASSERT_EQ(DllAwbOnce(image.data(), 5, 3, 0, 0, 5, 2, 12), S_OK);
  EXPECT_EQ(image.At(0, 0, 0), 2000u);
  EXPECT_EQ(image.At(0, 0, 1), 2000u);
  EXPECT_EQ(image.At(0, 0, 2), 2000u);
  EXPECT_EQ(image.At(1, 2, 2), 4095u);
  EXPECT_EQ(image.At(2, 2, 0), 4095u) << "the last entry of the table";
  EXPECT_EQ(image.At(3, 2, 1), 4095u);
  EXPECT_TRUE(image.PaddingUntouched()) << "30 bytes of samples, 2 of padding";
}

TEST(AwbOnce, SixteenBitsUseTheWholeRange) {
  TestImage<uint16_t> image(3, 2, Uniform(20000, 40000, 10000));
  ASSERT_EQ(DllAwbOnce(image.data(), 3, 2, 0, 0, 3, 2, 16), S_OK);
  // Both 20000 x 2 and 10000 x 4 give 40000, far above a 12-bit limit, so a table cut short would
  // show.
  EXPECT_EQ(image.At(2, 1, 0), 40000u);
  EXPECT_EQ(image.At(2, 1, 2), 40000u);
}

TEST(AwbOnce, FewBitsStillUseWholeBytes) {
  // The sample 20 already exceeds the 4-bit maximum of 15. Limiting to the stated depth would turn
  // 5 x 4 = 20 into 15; the expected limit is 255, which 200 x 4 reaches.
  TestImage<uint8_t> image(2, 2, Uniform(10, 20, 5));
  image.Set(1, 1, 2, 200);
  ASSERT_EQ(DllAwbOnce(image.data(), 2, 2, 0, 0, 2, 1, 4), S_OK);
  EXPECT_EQ(image.At(0, 0, 2), 20u);
  EXPECT_EQ(image.At(1, 1, 2), 255u);
}

struct NothingCase {
  const char* name;
  int left, top, right, bottom;
  std::array<uint32_t, 3> samples;
};

class NothingToCorrect : public testing::TestWithParam<NothingCase> {};

TEST_P(NothingToCorrect, LeavesTheImageAlone) {
  const NothingCase& c = GetParam();
  TestImage<uint8_t> image(8, 6, Uniform(c.samples[0], c.samples[1], c.samples[2]));
  const std::vector<uint8_t> before = image.bytes();
  EXPECT_EQ(DllAwbOnce(image.data(), 8, 6, c.left, c.top, c.right, c.bottom, 8), S_FALSE);
  EXPECT_EQ(image.bytes(), before);
}

// The first five cases use a colour that would be corrected, so their S_FALSE comes from the
// rectangle being empty once cut to 8 x 6. The last three use the full image, where a mean of zero
// gives no usable gain.
INSTANTIATE_TEST_SUITE_P(
    Table, NothingToCorrect,
    testing::Values(NothingCase{"LeftBeyondTheWidth", 8, 0, 12, 6, {100, 200, 50}},
                    NothingCase{"TopBeyondTheHeight", 0, 6, 8, 9, {100, 200, 50}},
                    NothingCase{"RightOfTheLeft", 5, 0, 5, 6, {100, 200, 50}},
                    NothingCase{"AllNegative", -9, -9, -1, -1, {100, 200, 50}},
                    NothingCase{"FarOutside", INT_MIN, INT_MIN, INT_MIN, INT_MIN, {100, 200, 50}},
                    NothingCase{"BlueMeanZero", 0, 0, 8, 6, {0, 200, 50}},
                    NothingCase{"RedMeanZero", 0, 0, 8, 6, {100, 200, 0}},
                    NothingCase{"AllBlack", 0, 0, 8, 6, {0, 0, 0}}),
    [](const auto& info) { return info.param.name; });

TEST(AwbOnce, ARectangleLargerThanTheImageIsCut) {
  TestImage<uint8_t> image(4, 4, Uniform(100, 200, 50));
  // The extreme edges matter: INT_MAX - INT_MIN does not fit an int, so the edges have to be cut
  // to the image before a width is taken from them.
  ASSERT_EQ(DllAwbOnce(image.data(), 4, 4, INT_MIN, -3, INT_MAX, 99, 8), S_OK);
  EXPECT_EQ(image.At(3, 3, 0), 200u);
}

struct RefusalCase {
  const char* name;
  // False passes a null pointer in place of the buffer.
  bool image;
  int width, height, bits;
  HRESULT result;
};

class Refused : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refused, BeforeAnyPixelIsTouched) {
  const RefusalCase& c = GetParam();
  // The checks come first: a refused image is never read, so a small
  // buffer stands in for any size.
  std::vector<uint8_t> buffer(64, 0x5A);
  EXPECT_EQ(DllAwbOnce(c.image ? buffer.data() : nullptr, c.width, c.height, 0, 0, 1, 1, c.bits),
            c.result);
  EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0x5A));
}

// NullBeforeSize breaks several rules at once and fixes the order: the pointer is checked first.
// In the two overflow cases the image would need about 1.38e19 bytes, more than a signed 64-bit
// integer holds, though width, height and depth are each acceptable alone.
INSTANTIATE_TEST_SUITE_P(
    Table, Refused,
    testing::Values(RefusalCase{"NullImage", false, 2, 2, 8, E_POINTER},
                    RefusalCase{"NullBeforeSize", false, 0, 0, 0, E_POINTER},
                    RefusalCase{"WidthZero", true, 0, 2, 8, E_INVALIDARG},
                    RefusalCase{"HeightNegative", true, 2, -1, 8, E_INVALIDARG},
                    RefusalCase{"BitsZero", true, 2, 2, 0, E_INVALIDARG},
                    RefusalCase{"BitsSeventeen", true, 2, 2, 17, E_INVALIDARG},
                    RefusalCase{"BitsThirtyTwo", true, 2, 2, 32, E_INVALIDARG},
                    RefusalCase{"BitsNegative", true, 2, 2, -8, E_INVALIDARG},
                    RefusalCase{"SizeOverflows", true, INT_MAX, INT_MAX, 8, E_INVALIDARG},
                    RefusalCase{"WideSizeOverflows", true, INT_MAX, 1 << 30, 16, E_INVALIDARG}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zecam::test
