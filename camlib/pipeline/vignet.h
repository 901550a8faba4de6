// Radial vignetting correction of the work image.
//
// Each pixel has a radius index into a table of brightness factors f.  The
// correction scales the pixel's brightness by f and keeps its colour
// differences: each sample moves by about (f - 1) x (Y + 18.63), Y being
// the pixel's luma.
#ifndef ZECAM_PIPELINE_VIGNET_H
#define ZECAM_PIPELINE_VIGNET_H

#include <cstdint>

namespace zecam {

// `index` holds one radius index per pixel of the band, width entries per
// row (a band starts at its first row's entry); `gain` the factor per
// radius index.  Nothing happens when either table is null.  Samples are
// R, G, B, or B, G, R with `bgr`; a one-sample image uses its sample as all
// three; a fourth sample is not changed.
template <typename T>
void PL_ApplyVignet(T* image, int width, int height, const int32_t* index, const double* gain,
                    int work_bits, int channels, bool bgr);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_VIGNET_H
