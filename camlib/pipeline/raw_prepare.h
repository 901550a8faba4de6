// Raw frame preparation: the steps a raw frame takes on the fill thread
// before it is delivered raw or handed to an engine.
//
// `CropInPlace` cuts the region of interest out of the frame the device
// read, in the frame's own buffer, and moves the frame's trailer (frame
// counters, the statistics block of cameras with an image processor)
// behind it.  `MosaicToRggb` turns the four-phase mosaics of pixel formats
// 9 and 10, which are not RGB Bayer patterns, into an RGGB mosaic through a
// scratch buffer, so that everything downstream sees an ordinary Bayer
// frame; `MosaicToRgb` is its per-pixel arithmetic.
#ifndef ZECAM_PIPELINE_RAW_PREPARE_H
#define ZECAM_PIPELINE_RAW_PREPARE_H

#include <cstddef>
#include <cstdint>

namespace zecam {

// Copies the `region_width` x `region_height` region whose first pixel is
// column `region_left`, row `region_top` of the `frame_width` x
// `frame_height` frame at `buffer` (rows packed, `bytes_per_pixel` each) to
// the start of the buffer, packed, rows in increasing order; then moves the
// `trailer_bytes` that followed the frame to directly behind the region.
// False, with nothing moved, when the region is empty or leaves the frame,
// or when the frame with its trailer passes `buffer_bytes`.
bool CropInPlace(uint8_t* buffer, size_t buffer_bytes, int64_t frame_width, int64_t frame_height,
                 int64_t region_width, int64_t region_height, int64_t region_left,
                 int64_t region_top, uint32_t bytes_per_pixel, uint32_t trailer_bytes);

// The red, green and blue samples P, Q and S of the four-phase mosaic's
// average `a` and colour differences `b` and `c`: P = a + 2b + (c >> 1),
// Q = 2a + c - b, S = a - (b >> 1) - 2c (shifts rounding towards minus
// infinity), each clamped to 0 .. 2^bits - 1.
void MosaicToRgb(int32_t a, int32_t b, int32_t c, int32_t* p, int32_t* q, int32_t* s, int bits);

// The smallest frame the mosaic conversion takes: its border copies read
// the computed rows 2 and 3 and columns 2 and width - 3.
constexpr uint32_t kMosaicMinWidth = 4;
constexpr uint32_t kMosaicMinHeight = 6;

// Converts the `width` x `height` four-phase mosaic at `frame` into an RGGB
// mosaic in place, through `scratch` of `scratch_bytes`.  Pixel format 10
// is read as 16-bit samples of 12 bits, every other format as bytes of 8
// bits.  False, with the frame unchanged, for a frame smaller than the
// minimum or without room in `scratch`.
bool MosaicToRggb(void* frame, void* scratch, size_t scratch_bytes, uint32_t width,
                  uint32_t height, uint8_t pixel_format);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_RAW_PREPARE_H
