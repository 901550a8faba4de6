// Frame statistics: the 4 x 256-bin histogram of a processed frame and its
// full-depth histogram.
//
// The 256-bin histogram counts luma, red, green and blue of the work image
// (grey images: the first sample, into luma only) with samples brought to 8
// bits by dropping the low `workBits` - 8 bits; luma is the integer part of
// the engine's luma-table sum (luma.h).  Counting runs per band without a
// lock, each band with its own counts; the normalised tables (counts over
// the processed pixel count) are published under the engine's
// `histogramLock`, so a reader never sees a half-written table.  The
// full-depth histogram has one bin per sample value of the work depth.
//
// Samples beyond the work depth (a caller's linear table may produce them)
// fall into the last bin instead of past the counts.
#ifndef ZECAM_PIPELINE_HISTOGRAM_H
#define ZECAM_PIPELINE_HISTOGRAM_H

#include <cstddef>
#include <cstdint>

#include "pipeline/kernel_form.h"
#include "pipeline/pl_engine.h"

namespace zecam {

using HistogramCounts = uint32_t[4][256];  // luma, red, green, blue
// One frame band's counts as the array decays: four rows of 256.
using HistogramSet = const uint32_t (*)[256];

// What the counting kernel needs to know of the image and the engine.
struct HistogramShape {
  int workBits = 8;
  int channels = 3;  // samples per pixel; a fourth is never counted
  bool bgr = false;  // red is the third sample
  // The widest form of the luma of colour pixels: the vector forms
  // multiply the samples by the weights in doubles where the plain form
  // reads the luma tables, which therefore must be FillLumaTables' (luma.h,
  // the engine's).  Every form gives the same counts.
  KernelForm form = KernelForm::kPlain;
};

// Adds the counts of `width` x `rows` pixels of `image` (rows of
// RowPitch<T>(width, channels) samples) to `counts`.  `grey`, or an image
// of one sample per pixel, counts the first sample into luma alone.
template <typename T>
void AddToHistogram(const HistogramShape& shape, const double* const luma[3], bool grey,
                    const T* image, int width, int rows, HistogramCounts counts);

// Clears `counts`, then AddToHistogram.
template <typename T>
void CountHistogram(const HistogramShape& shape, const double* const luma[3], bool grey,
                    const T* image, int width, int rows, HistogramCounts counts);

// AddToHistogram of rows of the engine's work image: the strips of a band
// add up to the band's counts.
template <typename T>
void PL_AddToHistogram(const PlEngine<T>& engine, bool grey, const T* image, int width, int rows,
                       HistogramCounts counts);

// Counts a band of the engine's work image; with `normalise` the counts are
// those of the whole processed frame (`width` x `height`) and become the
// engine's tables at once.
template <typename T>
void PL_Histogram(PlEngine<T>& engine, bool grey, const T* image, int width, int height,
                  bool normalise, HistogramCounts counts);

// The engine's tables from `set_count` count sets of one frame of `pixels`
// processed pixels; `grey` writes luma into all four tables.
template <typename T>
void PL_NormaliseHistogram(PlEngine<T>& engine, const HistogramSet* sets, size_t set_count,
                           double pixels, bool grey);

// The engine's tables from the camera's 256 hardware counts of a grey frame
// of `pixels` processed pixels, written into all four tables.
template <typename T>
void PL_HistogramFromHardware(PlEngine<T>& engine, const uint64_t counts[256], double pixels);

// Counts the full-depth histogram of `width` x `height` pixels of the work
// image into the engine's count arrays and hands them to `callback`: grey
// (or an image of one sample per pixel) counts the first sample and passes
// (counts, workBits | 0x8000, context, bytes); colour counts red, green and
// blue into three consecutive arrays and passes (counts, workBits, context,
// bytes), bytes being the size of one array (2^workBits x 4).
template <typename T>
void PL_RawHistogram(PlEngine<T>& engine, const T* image, int width, int height, bool grey,
                     RawHistogramCallback callback, void* context);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_HISTOGRAM_H
