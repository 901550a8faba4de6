// One-shot white balance of an image the caller holds.
//
// The mean of each colour sample inside a rectangle gives the gains that
// make the rectangle grey; they are applied to the whole image in place
// through one look-up table per sample.  The image is a device-independent
// bitmap: bottom-up rows padded to 4 bytes, three samples per pixel (sample
// 1 green), one byte each for `bits` up to 8, else one 16-bit sample each.
// The rectangle (left, top, right, bottom; right and bottom exclusive)
// counts from the top-left corner and is cut to the image.
#ifndef ZECAM_PIPELINE_BUFFER_WHITE_BALANCE_H
#define ZECAM_PIPELINE_BUFFER_WHITE_BALANCE_H

#include <array>
#include <optional>

#include "api/hresult.h"

namespace zecam {

// S_OK when the image was changed; S_FALSE, with the image untouched, when
// the rectangle holds nothing to correct (already grey, empty, or a mean
// that gives no usable gain).  E_POINTER for a null image; E_INVALIDARG for
// a width or height below 1, `bits` outside 1 to 16, or an image whose
// size does not fit the address space.
HRESULT BufferWhiteBalance(void* image, int width, int height, int left, int top, int right,
                           int bottom, int bits);

// The factors of samples 0, 1 and 2 for the rectangle means `mean`, the
// smallest of them 1; none when there is nothing to correct.  The gains of
// samples 0 and 2 are taken in 1/256 and truncated, as the tables use them.
std::optional<std::array<double, 3>> WhiteBalanceFactors(const std::array<double, 3>& mean);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_BUFFER_WHITE_BALANCE_H
