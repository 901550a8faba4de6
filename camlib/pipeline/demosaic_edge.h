// The library's own edge-directed demosaic.
//
// Pass 1 interpolates green at red and blue pixels along the smoothest of
// the four axis directions (ties go to N, then E, W, S); pass 2 gives green
// pixels their two missing colours from their horizontal and vertical
// neighbours; pass 3 gives red and blue pixels the missing one of the two
// along the smoother diagonal (ties to the anti-diagonal).  Passes 2 and 3
// follow the green image through EdgeInterpolate.  The two outermost rows
// and columns are the border fill's (demosaic_bilinear.h), and passes 2 and
// 3 read their greens where a neighbour lies in them.  Colours are known
// only through the cell codes (bayer.h); only channels 0 to 2 are written.
//
// The plain form fills the border first, then runs the three passes over
// the whole frame and reads the greens back from the output image.  The
// vector forms keep the greens of three rows in the caller's workspace,
// fill the border a row at a time just ahead of the rows that read it, and
// finish one row at a time; every value depends on raw samples and pass-1
// greens only, so they give the plain form's image exactly.  16-bit
// samples of at most 12 bits take lanes of their own width
// (sample_lanes.h).
#ifndef ZECAM_PIPELINE_DEMOSAIC_EDGE_H
#define ZECAM_PIPELINE_DEMOSAIC_EDGE_H

#include <cstddef>
#include <cstdint>

#include "pipeline/demosaic_workspace.h"
#include "pipeline/kernel_form.h"

namespace zecam {

// The colour at a pixel whose green is b, between two neighbours with
// greens a and d and colours c1 and c2: when b lies strictly between a and
// d, c1 + (c2 - c1) (b - a) / (d - a) with the product in 64 bits;
// otherwise (2b - a - d) / 4 + (c1 + c2) / 2.  Divisions truncate towards
// zero; the caller clamps.
int EdgeInterpolate(int a, int b, int d, int c1, int c2);

// Border then interior into rows of `step` samples from `first_row` (image
// row r at first_row + r x step): frames below 4 x 4 get nothing, frames
// below 5 x 5 the border only, and the interior needs cell codes of a
// Bayer cell.  The vector forms keep three rows of greens in `work` (a
// temporary one when null) and run as the plain form when it cannot be
// had.  False, with nothing written, when the processor lacks `form`.
template <typename T>
bool DemosaicEdgeRows(const uint8_t cell_codes[4], const T* src, int width, int height, int bits,
                      int channels, T* first_row, ptrdiff_t step, KernelForm form,
                      DemosaicWorkspace* work);

// The engine's entry point, arguments as DemosaicVng's (demosaic_vng.h).
template <typename T>
void DemosaicEdge(int bayer, const uint8_t* color_codes, int width, int height, const T* src,
                  T* dst, int bits, int channels, bool top_down, bool use_vector,
                  DemosaicWorkspace* work);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_DEMOSAIC_EDGE_H
