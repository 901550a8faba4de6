// Per-sample table application on the work image: the tone table of grey
// images, the level range and the curve table.
//
// The tables are built by the setters; these kernels only look samples up.
// They write only the rows they are given, so bands of one image may run on
// several threads at once.  Images have 1, 3 or 4 samples per pixel with
// padded rows (image_layout.h); a fourth sample is never changed.
#ifndef ZECAM_PIPELINE_TONE_APPLY_H
#define ZECAM_PIPELINE_TONE_APPLY_H

namespace zecam {

// Grey images: with one sample per pixel every sample s becomes tone[s];
// otherwise all three samples become tone[first sample].
template <typename T>
void PL_ApplyMonoLut(const T* tone_lut, int width, int height, T* image, int channels);

// `grey`: all three samples (or the one) become grey_table[first sample];
// otherwise sample k goes through sample_tables[k] (built in the output's
// sample order).
template <typename T>
void PL_ApplyLevelRange(bool grey, const T* grey_table, const T* const sample_tables[3], int width,
                        int height, T* image, int channels);

// Each of the first three samples (or the one) s becomes table[s]; nothing
// when `table` is null.
template <typename T>
void PL_ApplyCurve(const T* table, int width, int height, T* image, int channels);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_TONE_APPLY_H
