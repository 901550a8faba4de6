// The clarity factor: a focus measure over a rectangle of any image.
//
// A sharper picture spreads its luminance wider, so the variance of the
// luminance over a rectangle rises with focus.  The image is a device-
// independent bitmap held by the caller (rows padded to 4 bytes, colour
// samples blue first); no camera or engine is involved, so every function
// here is free of state and may run on any thread.
#ifndef ZECAM_PIPELINE_CLARITY_H
#define ZECAM_PIPELINE_CLARITY_H

#include <cstdint>

#include "pipeline/kernel_form.h"

namespace zecam {

// The variance of the luminance over the `w` x `h` pixels at (`left`,
// `top`) of an image of `bits` bits a pixel (8, 16, 24, 30, 32, 36, 42, 48
// or 64); -1 for any other `bits`, a missing image, a rectangle smaller than
// 2 x 2 or one reaching outside the image.
double CalcClarityFactorImpl(const void* data, int bits, uint32_t width, uint32_t height,
                             uint32_t left, uint32_t top, uint32_t w, uint32_t h);

// The kernels: byte samples and 16-bit samples, `samples` a pixel (1 grey,
// 3 or 4 colour, blue first; a fourth is not read).  The luma of a byte
// colour pixel is the library's table luma, of a 16-bit colour pixel
// trunc(0.587 G + 0.299 R + 0.114 B).  Same results as the two-pass
// formula (mean first, then the squared deviations) to the last few bits of
// a double: the sums are exact integers.
double ClarityVariance8(const uint8_t* data, int samples, uint32_t width, uint32_t height,
                        uint32_t left, uint32_t top, uint32_t w, uint32_t h);
double ClarityVariance16(const uint16_t* data, int samples, uint32_t width, uint32_t height,
                         uint32_t left, uint32_t top, uint32_t w, uint32_t h);

// ClarityVariance8 with the byte kernel of `form` whatever the vector
// flag says; -1 also when the processor lacks the form.  Every form gives
// the same sums.
double ClarityVariance8Form(KernelForm form, const uint8_t* data, int samples, uint32_t width,
                            uint32_t height, uint32_t left, uint32_t top, uint32_t w, uint32_t h);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_CLARITY_H
