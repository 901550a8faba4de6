// The frame pass of packed colour frames (4:2:2, 4:1:1 and 4:4:4 YUV, and
// RGB) in the 8-bit engine.
//
// These frames carry colour per pixel, so the raw-domain stages of a mosaic
// (field corrections, black level, white-balance gains) cannot run on them.
// The frame is converted into the work image first, bottom-up like every
// other image of the engine, and those stages run on the RGB image, one
// sample per colour; from the linear table on, the pass is the mosaic
// pass's own stages.
//
// The flat-field and dark-field data of this pass hold three values a
// pixel: the capture sums in the image's byte order, the gain planes and
// dark planes red, green and blue one after the other.  All belong to the
// image size they were captured from; an image of another size is neither
// captured nor corrected.
#ifndef ZECAM_PIPELINE_PL_RGB_PASS_H
#define ZECAM_PIPELINE_PL_RGB_PASS_H

#include <cstddef>
#include <cstdint>

#include "pipeline/pl_engine.h"
#include "pipeline/pl_frame.h"

namespace zecam {

// Converts a packed frame of raw pixel format 5 ("Y411": U Y Y V Y Y), 6
// (V U Y Y), 7 ("Y444": U Y V), 8 ("RGB8": R G B) or 11 (U Y V Y) of
// `width` x `height` pixels, rows packed, into `channels`-sample pixels
// (3 or 4, blue first when `bgr`; a fourth sample is left as it was; 1: the
// luma) with rows of `pitch` bytes: raw row i into image row height - 1 - i,
// or row i when `top_down`.  False, with nothing written, for any other
// format or channel count.
bool ConvertPackedFrame(uint8_t format, const uint8_t* raw, int width, int height, bool bgr,
                        int channels, uint8_t* image, size_t pitch, bool top_down);

// Raw bytes of a packed frame of `width` x `height` pixels in `format`;
// 0 for a format that is not packed.
size_t PackedFrameBytes(uint8_t format, int width, int height);

// A pixel's flat-field gain with 12 fraction bits: min(0xFFFFFFFF >> depth,
// 4096 x channel_sum / (v x pixel_count)) truncated, v the pixel's sum or
// 1 when it is 0, in 64-bit arithmetic.
uint32_t PL_FlatFieldGain(uint32_t depth, uint32_t pixel_sum, uint64_t channel_sum,
                          uint64_t pixel_count);

// Divides the dark-field sums of `width` x `height` pixels by `dfcAverage`
// into the three dark planes (made for that size when they have another),
// red from the sample that holds red in the engine's byte order.  False,
// with no dark field left, when the sums belong to another size or memory
// runs out.
bool PL_SplitDarkFrame(PlEngine<uint8_t>& e, int width, int height);

// The pass on the RGB image in `f.work` (processing size, bottom-up, rows
// padded), from the field corrections to flip and rotation.  `f.rgbInput`
// is set by the caller.
void PL_ProcessRgbFrame(PlEngine<uint8_t>& e, PlFrame<uint8_t>& f);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_RGB_PASS_H
