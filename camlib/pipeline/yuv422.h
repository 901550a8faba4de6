// Packed YUV 4:2:2 to 24-bit colour.
//
// A 4:2:2 frame carries two pixels in every group of four bytes: one luma
// byte per pixel and one Cb and one Cr byte shared by both.  Cameras and raw
// frames differ only in where those four bytes sit inside the group, so one
// converter serves them all through a byte layout.  The colour comes from
// the BT.601 tables of color_tables.h: table look-ups, additions and clamps.
#ifndef ZECAM_PIPELINE_YUV422_H
#define ZECAM_PIPELINE_YUV422_H

#include <cstdint>

namespace zecam {

// Byte offsets inside a four-byte group.
struct Yuv422Layout {
  uint8_t luma_first;   // luma of the group's first pixel
  uint8_t luma_second;  // luma of the group's second pixel
  uint8_t cb;
  uint8_t cr;
};

// U Y V Y: raw pixel format 11 and the converter's "UYVY" frames.
constexpr Yuv422Layout kYuvLayoutUyvy{1, 3, 0, 2};
// Y U Y V: the converter's "YUY2"/"YUYV" frames.
constexpr Yuv422Layout kYuvLayoutYuyv{0, 2, 1, 3};
// V U Y Y with the first pixel's luma last: raw pixel format 6.
constexpr Yuv422Layout kYuvLayoutVuyy{3, 2, 1, 0};

// One pixel from a luma byte and its chroma bytes: blue first when `bgr`.
void YuvToPixel(uint8_t y, uint8_t cb, uint8_t cr, bool bgr, uint8_t out[3]);

// Converts (width x height) / 2 groups of `input` into packed three-byte
// pixels in `output` (no row padding, same row order).  `bgr` stores blue
// first, else red first.  Nothing happens when there is not one whole group.
void ConvertYuv422(const uint8_t* input, uint8_t* output, int width, int height,
                   Yuv422Layout layout, bool bgr);

// The conversion of raw format 11: U Y V Y groups into B, G, R pixels.
void Yuv422ToRgb24(const uint8_t* input, uint8_t* output, int width, int height);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_YUV422_H
