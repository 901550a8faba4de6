// Process-wide colour-space tables, built at library load.

#include "pipeline/color_tables.h"

namespace zecam {

YuvTables g_yuv_tables;
LumaTables g_luma_tables;

namespace {

// The subtraction is exact and the cast drops the fraction, so bytes below the centre give
// negative entries: centre 16, factor 1.164 and v = 0 make -18.624, stored as -18.
int32_t ByteProduct(int centre, float factor, int v) {
  return static_cast<int32_t>(static_cast<float>(v - centre) * factor);
}

}  // namespace

void InitYuvTables() {
  for (int v = 0; v < 256; ++v) {
    g_yuv_tables.L[v] = ByteProduct(16, 1.164f, v);
    g_yuv_tables.Cr1596[v] = ByteProduct(128, 1.596f, v);
    g_yuv_tables.G0813[v] = ByteProduct(128, 0.813f, v);
    g_yuv_tables.G0391[v] = ByteProduct(128, 0.391f, v);
    g_yuv_tables.Cb2018[v] = ByteProduct(128, 2.018f, v);
  }
}

void InitLumaTables() {
  for (int v = 0; v < 256; ++v) {
    // Each product loses its fraction before any sum is formed: a white pixel gives 76 + 149 + 29
    // = 254.
    g_luma_tables.Y299[v] = static_cast<uint8_t>(v * 0.299);
    g_luma_tables.Y587[v] = static_cast<uint8_t>(v * 0.587);
    g_luma_tables.Y114[v] = static_cast<uint8_t>(v * 0.114);
  }
}

}  // namespace zecam
