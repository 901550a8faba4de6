// Sharpening: the unsharp mask of a pipeline engine.
//
// `PL_UnsharpMask` blurs the work image with a Gaussian of the engine's
// radius (kernel size k = 2 x radius + 1) and moves every sample away from
// its blurred value by the strength's amount (unsharp_step.h), only where
// the difference exceeds the threshold.  It runs once a frame on the work
// image at the processing size, after the colour, tone and level stages.
//
// The blur comes from the optimised library when the engine's `ippEnabled`
// is set (its Gaussian with replicated borders and sigma 0.3 x radius + 0.5,
// made once for each radius and size and kept), and from the own separable
// Gaussian otherwise: double arithmetic, the fixed binomial kernels for
// k = 3, 5 and 7, and at the image border a kernel cut to the taps inside
// and renormalised.
//
// The image is sharpened in place band by band: a band of rows is blurred
// from a copy of its original rows (with `radius` rows above and below),
// then the band is written.  Rows below the band are still original when
// its turn comes, and the copies of the rows above it that a band needs
// are kept from the band before, so the result is the whole image's.  The
// band buffers (`usmSource`, `usmBlurred`, `usmScratch`, and for four
// samples a pixel with the optimised library the three-sample copies
// `usmStagingA` and `usmStagingB`) belong to the engine: made on first use
// for the engine's widest image, remade for a wider one, kept otherwise.
// A frame that cannot have its blur (no buffer, no Gaussian state) is left
// as it is.  Strength, radius and threshold are read together at the start
// of a frame, under the engine's settings lock.
#ifndef ZECAM_PIPELINE_UNSHARP_MASK_H
#define ZECAM_PIPELINE_UNSHARP_MASK_H

#include <cstdint>

namespace zecam {

template <typename T>
struct PlEngine;

constexpr int kUsmMaxRadius = 10;
constexpr int kUsmMaxKernel = 2 * kUsmMaxRadius + 1;
constexpr uint32_t kUsmThresholdMax = 255;
// Rows of a band: at least the largest radius, so that a band's rows above
// are either all in the image or all outside it.
constexpr int kUsmBandRows = 32;
static_assert(kUsmBandRows >= kUsmMaxRadius);

// Fills the k weights of a one-dimensional Gaussian (k odd, 3 ... 21):
// (1, 2, 1) / 4, (1, 4, 6, 4, 1) / 16 and (1, 3.5, 7, 9, 7, 3.5, 1) / 32
// for k = 3, 5, 7; otherwise exp(-(i - (k - 1) / 2)^2 / (2 sigma^2)) with
// sigma = ((k - 1) x 0.5 - 1) x 0.3 + 0.8, divided by their sum.
void GaussianKernel1D(double* weights, int k);

// The own blur of rows first_row ... first_row + rows - 1 of a
// `width` x `height` image (every row when `rows` is negative): a
// horizontal pass into `scratch`, rounded to samples, then a vertical pass
// into `blurred`, each (sum of weight x sample) / (sum of the weights used)
// + 0.5, truncated.  `source` and `scratch` hold the image's rows from
// first_row - radius (or 0) to first_row + rows + radius (or height),
// `blurred` the band's rows; all with the image's row pitch.  One sample a
// pixel is the grey form; three or four samples the colour form, which
// blurs the first three and writes no fourth into `blurred`.  With
// `use_vector` the rows are computed with AVX2 when the processor has it
// (the same numbers, in the same order).
template <typename T>
void UsmGaussianOwn(const T* source, T* blurred, T* scratch, int channels, int width, int height,
                    int k, int first_row = 0, int rows = -1, bool use_vector = false);

// The optimised library's blur of a band, rows first_row ... of a
// `width` x `height` image; buffers as for UsmGaussianOwn (`scratch` is
// the library's work buffer, `spec` its Gaussian state), and for four
// samples a pixel the first three go through the three-sample copies
// `staging_a` (the source rows) and `staging_b` (the band).  False when the
// library refuses.
template <typename T>
bool UsmGaussianIpp(const T* source, T* blurred, void* scratch, const void* spec, T* staging_a,
                    T* staging_b, int channels, int width, int height, int first_row, int rows,
                    int radius);

// Sharpens the `width` x `height` work image `image` (rows padded as every
// work image) in place with the engine's strength (bits 20 to 28 of
// `procFlags`; 0 leaves the image alone and allocates nothing), radius and
// threshold.
template <typename T>
void PL_UnsharpMask(PlEngine<T>& engine, T* image, int width, int height);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_UNSHARP_MASK_H
