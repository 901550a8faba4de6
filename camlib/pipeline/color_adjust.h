// Hue and saturation folded into the colour-matrix tables.
//
// Hue turns the colours around the grey axis and saturation scales their
// distance from it; both are one 3 x 3 matrix whose rows each sum to 1, so
// grey stays grey.  The camera's colour matrix is applied first, hue and
// saturation second; the product is kept with 14 fraction bits and spread
// into nine tables of v x factor, so the colour kernel needs only look-ups
// and additions per pixel.
#ifndef ZECAM_PIPELINE_COLOR_ADJUST_H
#define ZECAM_PIPELINE_COLOR_ADJUST_H

#include <cstddef>
#include <cstdint>

namespace zecam {

// The hue/saturation matrix (row-major) of hue -180..180 degrees and
// saturation 0..255 (128 neutral).
void HueSaturationMatrix(int32_t hue, int32_t saturation, double out[9]);

// hs x colour, times 16384, truncated towards zero; products beyond the
// 32-bit range are limited to it.
void FixedColorMatrix(const double hs[9], const double colour[9], int32_t out[9]);

// Table t (of `entries` entries, at `tables` + t x `entries`) holds
// v x fixed[t] for v = 0..max_value; entries above max_value repeat the
// entry of max_value.
void FillMatrixTables(const int32_t fixed[9], uint32_t max_value, size_t entries, int64_t* tables);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_COLOR_ADJUST_H
