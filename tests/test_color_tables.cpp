// Process-wide colour tables and the packed YUV 4:2:2 conversion.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pipeline/color_tables.h"
#include "pipeline/yuv422.h"

namespace zecam {
namespace {

TEST(ColorTables, BuiltAtLoad) {
  // The library's load-time initialiser has run in this process.
  EXPECT_EQ(g_yuv_tables.L[255], 278);
  EXPECT_EQ(g_luma_tables.Y299[255], 76);
}

TEST(ColorTables, YuvEntries) {
  InitYuvTables();
  const YuvTables& t = g_yuv_tables;
  EXPECT_EQ(t.L[0], -18);
  EXPECT_EQ(t.L[16], 0);
  EXPECT_EQ(t.L[235], 254);
  EXPECT_EQ(t.L[255], 278);
  EXPECT_EQ(t.Cr1596[128], 0);
  EXPECT_EQ(t.G0813[128], 0);
  EXPECT_EQ(t.G0391[128], 0);
  EXPECT_EQ(t.Cb2018[128], 0);
  // Truncation towards zero on both sides of the centre.
  EXPECT_EQ(t.Cr1596[0], -204);   // -128 x 1.596 = -204.288
  EXPECT_EQ(t.Cr1596[255], 202);  // 127 x 1.596 = 202.692
  EXPECT_EQ(t.G0813[0], -104);    // -104.064
  EXPECT_EQ(t.G0391[255], 49);    // 49.657
  EXPECT_EQ(t.Cb2018[0], -258);   // -258.304
  EXPECT_EQ(t.Cb2018[255], 256);  // 256.286
}

TEST(ColorTables, LumaEntries) {
  InitLumaTables();
  const LumaTables& t = g_luma_tables;
  EXPECT_EQ(t.Y299[255], 76);
  EXPECT_EQ(t.Y587[255], 149);
  EXPECT_EQ(t.Y114[255], 29);
  EXPECT_EQ(t.Y299[255] + t.Y587[255] + t.Y114[255], 254);
  EXPECT_EQ(t.Y299[100], 29);  // 29.9
  EXPECT_EQ(t.Y587[100], 58);  // 58.7
  EXPECT_EQ(t.Y114[100], 11);  // 11.4
  EXPECT_EQ(t.Y299[0] + t.Y587[0] + t.Y114[0], 0);
}

TEST(Yuv422, BlackAndWhiteClampWithNeutralChroma) {
  // U Y V Y: luma 0 then 255, chroma 128.
  const uint8_t in[4] = {128, 0, 128, 255};
  uint8_t out[6] = {};
  Yuv422ToRgb24(in, out, 2, 1);
  const uint8_t expected[6] = {0, 0, 0, 255, 255, 255};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(expected, expected + 6));
}

TEST(Yuv422, NeutralChromaIsGreyOfVideoRangeLuma) {
  std::vector<uint8_t> in;
  for (int y = 16; y < 240; y += 2) in.insert(in.end(), {128, uint8_t(y), 128, uint8_t(y + 1)});
  const int pixels = static_cast<int>(in.size() / 2);
  std::vector<uint8_t> out(3 * pixels);
  Yuv422ToRgb24(in.data(), out.data(), pixels, 1);
  for (int p = 0; p < pixels; ++p) {
    const int expected = std::min(255, g_yuv_tables.L[16 + p]);
    EXPECT_EQ(out[3 * p], expected);
    EXPECT_EQ(out[3 * p + 1], expected);
    EXPECT_EQ(out[3 * p + 2], expected);
  }
}

TEST(Yuv422, ChromaPlacesAndByteOrder) {
  // Strong blue difference (Cb 255) with neutral Cr: blue rises, red stays.
  const uint8_t uyvy[4] = {255, 128, 128, 128};
  uint8_t bgr[6];
  Yuv422ToRgb24(uyvy, bgr, 2, 1);
  const int y = g_yuv_tables.L[128];
  EXPECT_EQ(bgr[0], 255);                          // blue, clamped
  EXPECT_EQ(bgr[1], y - g_yuv_tables.G0391[255]);  // green
  EXPECT_EQ(bgr[2], y);                            // red unchanged

  // Format 6 carries V U Y Y with the first pixel's luma last.
  const uint8_t vuyy[4] = {128, 255, 200, 100};
  uint8_t rgb[6];
  ConvertYuv422(vuyy, rgb, 2, 1, kYuvLayoutVuyy, false);
  EXPECT_EQ(rgb[0], g_yuv_tables.L[100]);  // first pixel: luma from byte 3, red neutral
  EXPECT_EQ(rgb[3], g_yuv_tables.L[200]);
  EXPECT_EQ(rgb[2], 255);
}

// The conversion as the tables define it, pixel by pixel.
void TableConversion(const uint8_t* in, uint8_t* out, int64_t pixels, Yuv422Layout layout,
                     bool bgr) {
  const YuvTables& t = g_yuv_tables;
  const auto clamp = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  for (int64_t p = 0; p < pixels / 2 * 2; ++p) {
    const uint8_t* g = in + 4 * (p / 2);
    const int32_t y = t.L[g[p % 2 ? layout.luma_second : layout.luma_first]];
    const uint8_t cb = g[layout.cb], cr = g[layout.cr];
    const uint8_t red = clamp(y + t.Cr1596[cr]), blue = clamp(y + t.Cb2018[cb]);
    out[3 * p] = bgr ? blue : red;
    out[3 * p + 1] = clamp(y - t.G0813[cr] - t.G0391[cb]);
    out[3 * p + 2] = bgr ? red : blue;
  }
}

TEST(Yuv422, VectorFormEqualsTheTables) {
  // Every byte value in every position, runs of many lengths, both orders.
  std::vector<uint8_t> in(4 * 1000);
  uint32_t seed = 1;
  for (auto& b : in) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  for (int v = 0; v < 256; ++v)
    for (int k = 0; k < 4; ++k) in[4 * v + k] = static_cast<uint8_t>(k % 2 ? v : 255 - v);
  for (const Yuv422Layout layout : {kYuvLayoutUyvy, kYuvLayoutVuyy, kYuvLayoutYuyv})
    for (bool bgr : {true, false})
      for (int pixels : {2, 16, 18, 34, 36, 50, 2000}) {
        std::vector<uint8_t> got(3 * pixels + 8, 0x5A), want(3 * pixels + 8, 0x5A);
        ConvertYuv422(in.data(), got.data(), pixels, 1, layout, bgr);
        TableConversion(in.data(), want.data(), pixels, layout, bgr);
        ASSERT_EQ(got, want) << pixels << " pixels, luma at " << int{layout.luma_first};
      }
}

TEST(Yuv422, NoWholeGroupWritesNothing) {
  const uint8_t in[4] = {1, 2, 3, 4};
  uint8_t out[6] = {9, 9, 9, 9, 9, 9};
  Yuv422ToRgb24(in, out, 1, 1);
  Yuv422ToRgb24(in, out, 0, 5);
  Yuv422ToRgb24(in, out, -2, 2);
  for (uint8_t b : out) EXPECT_EQ(b, 9);
}

}  // namespace
}  // namespace zecam
