// Process-wide colour-space tables.
//
// Two small sets of look-up tables are shared by several stages: the
// contributions of a YCbCr byte to R, G and B after ITU-R BT.601, and the
// integer luma weights of an RGB byte.  They are built once at library load,
// before any thread of the library exists, and only read afterwards, so no
// reader needs a lock.
#ifndef ZECAM_PIPELINE_COLOR_TABLES_H
#define ZECAM_PIPELINE_COLOR_TABLES_H

#include <cstdint>

namespace zecam {

// Each entry is the single-precision product for the byte value v,
// truncated towards zero.
struct YuvTables {
  int32_t L[256];       // (v - 16) x 1.164: video-range luma
  int32_t Cr1596[256];  // (v - 128) x 1.596: Cr's share of red
  int32_t G0813[256];   // (v - 128) x 0.813: Cr's share taken from green
  int32_t G0391[256];   // (v - 128) x 0.391: Cb's share taken from green
  int32_t Cb2018[256];  // (v - 128) x 2.018: Cb's share of blue
};

// Double-precision products, truncated: Y299[v] + Y587[g] + Y114[b] is the
// luma of a byte pixel, at most 254.
struct LumaTables {
  uint8_t Y299[256];
  uint8_t Y587[256];
  uint8_t Y114[256];
};

extern YuvTables g_yuv_tables;
extern LumaTables g_luma_tables;

void InitYuvTables();
void InitLumaTables();

}  // namespace zecam

#endif  // ZECAM_PIPELINE_COLOR_TABLES_H
