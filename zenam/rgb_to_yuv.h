// 24-bit frames to the Y, Cb and Cr planes the video encoder takes.
//
// BT.709 in the limited range (Y 16 to 235, Cb and Cr 16 to 240) from
// full-range R, G, B, in fixed point with 15 fraction bits: every
// coefficient of a plane rounded so that Cb's and Cr's sum to 0, so that a
// grey stays exactly at 128.  With both sides even the chroma planes have
// half the width and height, each sample from the sums of a 2 x 2 block
// (4:2:0); otherwise every pixel has its own (4:4:4).
//
// The plain form and the AVX2 and AVX-512 forms (4:2:0, 32 and 64 pixels
// of two rows a step, rgb_to_yuv_step.h) give the same planes.  No state;
// any thread.
#ifndef ZENAM_RGB_TO_YUV_H
#define ZENAM_RGB_TO_YUV_H

#include <cstddef>
#include <cstdint>

#include "video_writer.h"

namespace zenam {

enum class ConversionForm { kPlain, kAvx2, kAvx512 };

// True when the processor runs `form` (the plain form always).
bool ConversionFormAvailable(ConversionForm form);
// The widest form the processor runs.
ConversionForm FastestConversionForm();

// Planes Y, Cb, Cr and the bytes from one of their rows to the next.
struct YuvPlanes {
  uint8_t* data[3];
  int linesize[3];
};

// Converts `height` rows of `width` pixels, `row_bytes` apart, of samples
// in `order` into `planes`, 4:2:0 when `subsampled` (both sides must then
// be even); false, with nothing written, when the processor lacks `form`.
bool RgbToYuv(ConversionForm form, const uint8_t* frame, size_t row_bytes, PixelOrder order,
              int width, int height, bool subsampled, const YuvPlanes& planes);

// The vector forms' 4:2:0 rows y and y + 1 in whole steps
// (rgb_to_yuv_avx2.cpp, rgb_to_yuv_avx512.cpp); the index of the first
// pixel left.
int BlockRowsAvx2(const uint8_t* top, const uint8_t* bottom, PixelOrder order, int width,
                  const YuvPlanes& planes, int y);
int BlockRowsAvx512(const uint8_t* top, const uint8_t* bottom, PixelOrder order, int width,
                    const YuvPlanes& planes, int y);

}  // namespace zenam

#endif  // ZENAM_RGB_TO_YUV_H
