// The video writer's conversion to YUV planes: known values of the
// limited range, the chroma of a block, and every form against the plain
// one on sizes around the vector steps, in both sample orders.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "rgb_to_yuv.h"

namespace zenam {
namespace {

// Planes for a `width` x `height` frame, rows padded with 0xA5 bytes that
// the conversion must leave.
struct Planes {
  Planes(int width, int height, bool subsampled) {
    const int cw = subsampled ? width / 2 : width, ch = subsampled ? height / 2 : height;
    const int sizes[3][2] = {{width, height}, {cw, ch}, {cw, ch}};
    for (int p = 0; p < 3; ++p) {
      used[p] = sizes[p][0];
      rows[p] = sizes[p][1];
      view.linesize[p] = sizes[p][0] + 7;
      bytes[p].assign(static_cast<size_t>(view.linesize[p]) * sizes[p][1], 0xA5);
      view.data[p] = bytes[p].data();
    }
  }
  uint8_t At(int p, int x, int y) const {
    return bytes[p][static_cast<size_t>(y) * view.linesize[p] + x];
  }
  bool PaddingUntouched() const {
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < rows[p]; ++y)
        for (int x = used[p]; x < view.linesize[p]; ++x)
          if (At(p, x, y) != 0xA5) return false;
    return true;
  }
  std::vector<uint8_t> bytes[3];
  int used[3], rows[3];
  YuvPlanes view;
};

std::vector<uint8_t> Uniform(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> frame(PaddedRowBytes(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = frame.data() + y * PaddedRowBytes(width) + 3 * x;
      p[0] = r, p[1] = g, p[2] = b;
    }
  return frame;
}

TEST(RgbToYuv, KnownColoursInTheLimitedRange) {
  const struct {
    uint8_t r, g, b;
    int y, cb, cr;
  } cases[] = {
      {0, 0, 0, 16, 128, 128},   {255, 255, 255, 235, 128, 128}, {128, 128, 128, 126, 128, 128},
      {255, 0, 0, 63, 102, 240}, {0, 255, 0, 173, 42, 26},       {0, 0, 255, 32, 240, 118},
  };
  for (const auto& c : cases)
    for (bool subsampled : {false, true}) {
      const std::vector<uint8_t> frame = Uniform(4, 2, c.r, c.g, c.b);
      Planes planes(4, 2, subsampled);
      ASSERT_TRUE(RgbToYuv(ConversionForm::kPlain, frame.data(), PaddedRowBytes(4),
                           PixelOrder::kRgb, 4, 2, subsampled, planes.view));
      EXPECT_EQ(planes.At(0, 3, 1), c.y) << int(c.r) << "," << int(c.g) << "," << int(c.b);
      EXPECT_EQ(planes.At(1, 1, 0), c.cb) << int(c.r) << "," << int(c.g) << "," << int(c.b);
      EXPECT_EQ(planes.At(2, 1, 0), c.cr) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

// A block of a red and a blue column has the chroma of their mean, and the
// blue-first order reads the same frame the other way round.
TEST(RgbToYuv, BlockChromaIsOfTheMeanAndBlueFirstSwapsTheChannels) {
  std::vector<uint8_t> frame = Uniform(2, 2, 255, 0, 0);
  for (int y = 0; y < 2; ++y) {
    uint8_t* p = frame.data() + y * PaddedRowBytes(2) + 3;
    p[0] = 0, p[2] = 255;
  }
  Planes rgb(2, 2, true), bgr(2, 2, true);
  ASSERT_TRUE(RgbToYuv(ConversionForm::kPlain, frame.data(), PaddedRowBytes(2), PixelOrder::kRgb, 2,
                       2, true, rgb.view));
  ASSERT_TRUE(RgbToYuv(ConversionForm::kPlain, frame.data(), PaddedRowBytes(2), PixelOrder::kBgr, 2,
                       2, true, bgr.view));
  // (127.5, 0, 127.5): Cb = Cr = 128 + 224/255 x 127.5 x (0.5 - 0.0458 or
  // 0.1146).
  EXPECT_EQ(rgb.At(1, 0, 0), 171);
  EXPECT_EQ(rgb.At(2, 0, 0), 179);
  // Swapped: the left column is blue, the right red; the block the same.
  EXPECT_EQ(bgr.At(0, 0, 0), rgb.At(0, 1, 0));
  EXPECT_EQ(bgr.At(0, 1, 1), rgb.At(0, 0, 1));
  EXPECT_EQ(bgr.At(1, 0, 0), rgb.At(1, 0, 0));
}

TEST(RgbToYuv, EveryFormGivesThePlainPlanes) {
  std::mt19937 random(3);
  const struct {
    int width, height;
  } sizes[] = {{2, 2}, {30, 4}, {32, 2}, {34, 6}, {64, 2}, {98, 10}, {641, 3}, {1922, 4}};
  for (ConversionForm form :
       {ConversionForm::kPlain, ConversionForm::kAvx2, ConversionForm::kAvx512}) {
    if (!ConversionFormAvailable(form)) continue;
    for (const auto& s : sizes)
      for (PixelOrder order : {PixelOrder::kRgb, PixelOrder::kBgr}) {
        const bool subsampled = s.width % 2 == 0 && s.height % 2 == 0;
        std::vector<uint8_t> frame(PaddedRowBytes(s.width) * s.height);
        for (uint8_t& byte : frame) byte = static_cast<uint8_t>(random());
        Planes plain(s.width, s.height, subsampled), formed(s.width, s.height, subsampled);
        ASSERT_TRUE(RgbToYuv(ConversionForm::kPlain, frame.data(), PaddedRowBytes(s.width), order,
                             s.width, s.height, subsampled, plain.view));
        ASSERT_TRUE(RgbToYuv(form, frame.data(), PaddedRowBytes(s.width), order, s.width, s.height,
                             subsampled, formed.view));
        for (int p = 0; p < 3; ++p)
          ASSERT_EQ(formed.bytes[p], plain.bytes[p])
              << "plane " << p << " of " << s.width << "x" << s.height << " form "
              << static_cast<int>(form);
        EXPECT_TRUE(formed.PaddingUntouched());
      }
  }
}

}  // namespace
}  // namespace zenam
