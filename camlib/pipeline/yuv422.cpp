// Packed YUV 4:2:2 to 24-bit colour.

#include "pipeline/yuv422.h"

#include <algorithm>

#include "pipeline/color_tables.h"

namespace zecam {

namespace {

uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(std::clamp<int32_t>(v, 0, 255)); }

void WritePixel(int32_t y, uint8_t cb, uint8_t cr, bool bgr, uint8_t* out) {
  const YuvTables& t = g_yuv_tables;
  const uint8_t red = ClampByte(y + t.Cr1596[cr]);
  const uint8_t green = ClampByte(y - t.G0813[cr] - t.G0391[cb]);
  const uint8_t blue = ClampByte(y + t.Cb2018[cb]);
  out[0] = bgr ? blue : red;
  out[1] = green;
  out[2] = bgr ? red : blue;
}

}  // namespace

void YuvToPixel(uint8_t y, uint8_t cb, uint8_t cr, bool bgr, uint8_t out[3]) {
  WritePixel(g_yuv_tables.L[y], cb, cr, bgr, out);
}

void ConvertYuv422(const uint8_t* input, uint8_t* output, int width, int height,
                   Yuv422Layout layout, bool bgr) {
  const int64_t groups = static_cast<int64_t>(width) * height / 2;
  if (groups < 1 || !input || !output) return;
  for (int64_t g = 0; g < groups; ++g) {
    const uint8_t* in = input + 4 * g;
    uint8_t* out = output + 6 * g;
    const uint8_t cb = in[layout.cb];
    const uint8_t cr = in[layout.cr];
    WritePixel(g_yuv_tables.L[in[layout.luma_first]], cb, cr, bgr, out);
    WritePixel(g_yuv_tables.L[in[layout.luma_second]], cb, cr, bgr, out + 3);
  }
}

void Yuv422ToRgb24(const uint8_t* input, uint8_t* output, int width, int height) {
  ConvertYuv422(input, output, width, height, kYuvLayoutUyvy, true);
}

}  // namespace zecam
