// The library's own variable-number-of-gradients demosaic.
//
// For every interior pixel (two or more pixels from each edge) it measures
// eight directional gradients in the 5 x 5 window around the pixel, keeps
// the directions whose gradient is at most the smallest plus half the
// largest, and estimates each missing colour as the pixel's own sample plus
// the mean colour difference over the kept directions, clamped to 0 and the
// maximum of the bit depth.  The two outermost rows and columns come from
// DemosaicBorderRows first.  Colours are known only through the cell codes
// (bayer.h); only channels 0 to 2 are written.
//
// Every value is computed from raw samples alone, so the result does not
// depend on the order in which pixels are visited: the vector forms work
// on a row's green and other pixels in separate vectors and give the plain
// form's image exactly.
#ifndef ZECAM_PIPELINE_DEMOSAIC_VNG_H
#define ZECAM_PIPELINE_DEMOSAIC_VNG_H

#include <cstddef>
#include <cstdint>

#include "pipeline/kernel_form.h"

namespace zecam {

// Border then interior into rows of `step` samples from `first_row` (image
// row r at first_row + r x step): frames below 4 x 4 get nothing, frames
// below 5 x 5 the border only, and the interior needs cell codes of a
// Bayer cell.  False, with nothing written, when the processor lacks
// `form`.
template <typename T>
bool DemosaicVngRows(const uint8_t cell_codes[4], const T* src, int width, int height, int bits,
                     int channels, T* first_row, ptrdiff_t step, KernelForm form);

// The engine's entry point: `dst` rows of width x channels samples padded
// (image_layout.h), image row r at memory row r when `top_down` is set,
// else at height - 1 - r; `color_codes` is the engine's 16-byte table.
// `use_vector` allows the vector forms.
template <typename T>
void DemosaicVng(int bayer, const uint8_t* color_codes, int width, int height, const T* src, T* dst,
                 int bits, int channels, bool top_down, bool use_vector);

// The directions the kernel keeps at interior pixel (x, y) of a raw frame
// of `width` samples per row: bit d for N, E, W, S, NE, SE, NW, SW in that
// order.  For tests and tuning.
template <typename T>
unsigned VngKeptDirections(const uint8_t cell_codes[4], const T* src, int width, int x, int y);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_DEMOSAIC_VNG_H
