// Raw frame preparation's pure steps: the region crop with its trailer and
// its refusals, and the four-phase mosaic conversion with its arithmetic,
// borders and the frames it leaves alone.

#include "pipeline/raw_prepare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace zecam {
namespace {

// A 10 x 4 frame of 2-byte samples (sample (x, y) = 100 y + x) followed by
// a 12-byte trailer 0xA0, 0xA1, ...
std::vector<uint8_t> CropFixture(size_t spare = 0) {
  std::vector<uint8_t> buffer(10 * 4 * 2 + 12 + spare, 0xEE);
  for (uint16_t y = 0; y < 4; ++y)
    for (uint16_t x = 0; x < 10; ++x) {
      const uint16_t v = static_cast<uint16_t>(100 * y + x);
      std::memcpy(buffer.data() + 2 * (y * 10 + x), &v, 2);
    }
  for (uint8_t i = 0; i < 12; ++i) buffer[80 + i] = static_cast<uint8_t>(0xA0 + i);
  return buffer;
}

uint16_t SampleAt(const std::vector<uint8_t>& buffer, size_t index) {
  uint16_t v = 0;
  std::memcpy(&v, buffer.data() + 2 * index, 2);
  return v;
}

// The region (2, 1)-(6, 3): rows 1 and 2, columns 2 to 5, packed, and the
// trailer directly behind them at byte 16.
TEST(CropInPlace, RegionRowsPackedAndTheTrailerBehindThem) {
  std::vector<uint8_t> buffer = CropFixture();
  ASSERT_TRUE(CropInPlace(buffer.data(), buffer.size(), 10, 4, 4, 2, 2, 1, 2, 12));
  const uint16_t want[8] = {102, 103, 104, 105, 202, 203, 204, 205};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(SampleAt(buffer, i), want[i]) << i;
  for (uint8_t i = 0; i < 12; ++i) EXPECT_EQ(buffer[16 + i], 0xA0 + i) << int{i};
}

TEST(CropInPlace, WholeFrameRegionLeavesTheBufferAsItIs) {
  std::vector<uint8_t> buffer = CropFixture();
  const std::vector<uint8_t> before = buffer;
  ASSERT_TRUE(CropInPlace(buffer.data(), buffer.size(), 10, 4, 10, 4, 0, 0, 2, 12));
  EXPECT_EQ(buffer, before);
}

// Regions that leave the frame, and frames whose trailer would pass the
// buffer, are refused before anything moves.
TEST(CropInPlace, RefusesRegionsOutsideTheFrameAndTrailersPastTheBuffer) {
  struct Case {
    const char* name;
    int64_t frame_w, frame_h, w, h, left, top;
    uint32_t trailer;
    size_t buffer_bytes;  // 0: the fixture's
  };
  const Case cases[] = {
      {"RightOfTheFrame", 10, 4, 4, 2, 7, 1, 12, 0},
      {"BelowTheFrame", 10, 4, 4, 2, 2, 3, 12, 0},
      {"NegativeLeft", 10, 4, 4, 2, -1, 1, 12, 0},
      {"NegativeTop", 10, 4, 4, 2, 2, -1, 12, 0},
      {"EmptyRegion", 10, 4, 0, 2, 2, 1, 12, 0},
      {"NegativeHeight", 10, 4, 4, -2, 2, 1, 12, 0},
      {"TrailerPastTheBuffer", 10, 4, 4, 2, 2, 1, 13, 0},
      {"FramePastTheBuffer", 10, 4, 4, 2, 2, 1, 0, 79},
      {"HugeFrame", int64_t{1} << 40, 4, 4, 2, 2, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buffer = CropFixture();
    const std::vector<uint8_t> before = buffer;
    EXPECT_FALSE(CropInPlace(buffer.data(), c.buffer_bytes ? c.buffer_bytes : buffer.size(),
                             c.frame_w, c.frame_h, c.w, c.h, c.left, c.top, 2, c.trailer));
    EXPECT_EQ(buffer, before);
  }
}

// The region at the frame's last row and column, the largest region that
// moves, and a 3-byte pixel format.
TEST(CropInPlace, RegionAtTheFarCornerAndThreeBytePixels) {
  std::vector<uint8_t> buffer(5 * 3 * 3 + 4);
  std::iota(buffer.begin(), buffer.end(), 0);
  ASSERT_TRUE(CropInPlace(buffer.data(), buffer.size(), 5, 3, 2, 1, 3, 2, 3, 4));
  // Row 2, columns 3 and 4: bytes 39 to 44; the trailer 45 to 48.
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 10),
            (std::vector<uint8_t>{39, 40, 41, 42, 43, 44, 45, 46, 47, 48}));
}

TEST(MosaicToRgb, ArithmeticAndClamps) {
  int32_t p, q, s;
  MosaicToRgb(100, 0, 0, &p, &q, &s, 8);
  EXPECT_EQ(std::vector<int32_t>({p, q, s}), (std::vector<int32_t>{100, 200, 100}));
  MosaicToRgb(200, 0, 0, &p, &q, &s, 8);
  EXPECT_EQ(std::vector<int32_t>({p, q, s}), (std::vector<int32_t>{200, 255, 200}));
  MosaicToRgb(3000, 0, 0, &p, &q, &s, 12);
  EXPECT_EQ(std::vector<int32_t>({p, q, s}), (std::vector<int32_t>{3000, 4095, 3000}));
  // Negative differences: (c >> 1) and (b >> 1) round down, -3 >> 1 = -2.
  MosaicToRgb(50, -3, -3, &p, &q, &s, 8);
  EXPECT_EQ(p, 50 - 6 - 2);
  EXPECT_EQ(q, 100 - 3 + 3);
  EXPECT_EQ(s, 50 + 2 + 6);
  MosaicToRgb(10, 20, -30, &p, &q, &s, 8);
  EXPECT_EQ(p, 10 + 40 - 15);
  EXPECT_EQ(q, 0);  // 20 - 30 - 20 < 0
  EXPECT_EQ(s, 10 - 10 + 60);
}

template <typename T>
std::vector<T> Converted(std::vector<T> frame, uint32_t w, uint32_t h, uint8_t format,
                         bool* converted = nullptr) {
  std::vector<T> scratch(frame.size(), 0x7B);
  const bool ok = MosaicToRggb(frame.data(), scratch.data(), scratch.size() * sizeof(T), w, h,
                               format);
  if (converted) *converted = ok;
  return frame;
}

// A flat mosaic of v has no colour differences: red and blue v, green 2v
// clamped to the depth's top, in RGGB order.
TEST(MosaicToRggb, FlatFrameGivesVTwiceVAndV) {
  struct Case {
    uint8_t format;
    uint16_t v;
    uint16_t green;
  };
  for (const Case c : {Case{9, 100, 200}, Case{9, 200, 255}, Case{10, 1500, 3000},
                       Case{10, 3000, 4095}}) {
    SCOPED_TRACE(std::to_string(c.format) + " v=" + std::to_string(c.v));
    const uint32_t w = 8, h = 8;
    std::vector<uint16_t> out;
    if (c.format == 10) {
      out = Converted(std::vector<uint16_t>(w * h, c.v), w, h, c.format);
    } else {
      const std::vector<uint8_t> bytes =
          Converted(std::vector<uint8_t>(w * h, static_cast<uint8_t>(c.v)), w, h, c.format);
      out.assign(bytes.begin(), bytes.end());
    }
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        ASSERT_EQ(out[y * w + x], (x % 2) == (y % 2) ? c.v : c.green) << x << "," << y;
  }
}

// One interior pixel by hand, and the border copies: columns 0 and w - 1
// repeat columns 2 and w - 3, rows 0, 1, h - 2 and h - 1 repeat rows 2, 3,
// h - 4 and h - 3.
TEST(MosaicToRggb, InteriorArithmeticAndBorders) {
  const uint32_t w = 7, h = 9;
  std::vector<uint8_t> frame(w * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) frame[y * w + x] = static_cast<uint8_t>(60 + 7 * x + 3 * y + (x * y) % 5);
  const std::vector<uint8_t> out = Converted(frame, w, h, 9);
  const auto X = [&](int y, int x) { return int32_t{frame[size_t(y) * w + x]}; };
  // Row 5 (5 mod 4 = 1: differences the other way round), column 3 (odd:
  // negated), both odd: the blue sample S.
  const int i = 5, j = 3;
  const int32_t a = (X(i, j) + X(i, j + 1) + X(i + 2, j) + X(i + 2, j + 1)) >> 2;
  const int32_t u = ((X(i, j - 1) + X(i, j + 1)) >> 1) - X(i, j);
  const int32_t t = ((X(i + 2, j - 1) + X(i + 2, j + 1)) >> 1) - X(i + 2, j);
  int32_t p, q, s;
  MosaicToRgb(a, -u, -t, &p, &q, &s, 8);
  EXPECT_EQ(out[i * w + j], s);
  for (uint32_t y = 0; y < h; ++y) {
    EXPECT_EQ(out[y * w + 0], out[y * w + 2]) << y;
    EXPECT_EQ(out[y * w + w - 1], out[y * w + w - 3]) << y;
  }
  const auto row = [&](uint32_t y) {
    return std::vector<uint8_t>(out.begin() + y * w, out.begin() + (y + 1) * w);
  };
  EXPECT_EQ(row(0), row(2));
  EXPECT_EQ(row(1), row(3));
  EXPECT_EQ(row(h - 2), row(h - 4));
  EXPECT_EQ(row(h - 1), row(h - 3));
}

// Frames under 6 rows or 4 columns (whose border copies would read rows or
// columns never computed) and frames without room in the scratch buffer
// stay as they are.
TEST(MosaicToRggb, FramesItCannotConvertStayAsTheyAre) {
  struct Case {
    uint32_t w, h;
    size_t scratch_bytes;
    bool converted;
  };
  for (const Case c : {Case{8, 5, 64, false}, Case{3, 8, 64, false}, Case{8, 8, 63, false},
                       Case{8, 8, 0, false}, Case{4, 6, 24, true}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    std::vector<uint8_t> frame(size_t{c.w} * c.h);
    std::iota(frame.begin(), frame.end(), 1);
    const std::vector<uint8_t> before = frame;
    std::vector<uint8_t> scratch(64);
    EXPECT_EQ(MosaicToRggb(frame.data(), c.scratch_bytes ? scratch.data() : nullptr,
                           c.scratch_bytes, c.w, c.h, 9),
              c.converted);
    if (!c.converted) {
      EXPECT_EQ(frame, before);
    }
  }
}

}  // namespace
}  // namespace zecam
