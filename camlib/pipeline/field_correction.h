// Flat-field and dark-field correction of raw frames: the per-sample
// kernels and the computations that turn accumulated frames into a gain
// table, a dark frame and a list of hot pixels.
//
// Flat field: each sample is multiplied by its gain, a fixed-point number
// with 12 fraction bits (4096 = 1.0), so that a pixel's mean over the
// captured frames becomes the mean of its colour.  Dark field: the averaged
// dark frame is subtracted, floored at 0.  A gain never exceeds
// GainLimit(work_bits), so that a sample (limited to the work depth) times
// its gain stays within 32 bits; the vector forms rely on that as the
// scalar form does and compute the same 32-bit products.
//
// Samples are T (uint8_t or uint16_t); frames are width x height samples in
// packed rows, indexed row-major as they lie in the raw buffer.
#ifndef ZECAM_PIPELINE_FIELD_CORRECTION_H
#define ZECAM_PIPELINE_FIELD_CORRECTION_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pipeline/kernel_form.h"

namespace zecam {

// The largest gain a sample of `work_bits` bits may be multiplied by.
constexpr uint32_t GainLimit(uint32_t work_bits) { return 0xFFFFFFFFu >> work_bits; }

// The largest sample of the engine: 255 for bytes, 2^work_bits - 1 else.
template <typename T>
constexpr uint32_t FieldMaxSample(uint32_t work_bits) {
  return sizeof(T) == 1 ? 255u : (work_bits >= 16 ? 0xFFFFu : (1u << work_bits) - 1);
}

// s = min(M, min(s, M) x gain >> 12) for each of the `count` samples, M the
// largest sample (FieldMaxSample).  The form is the fastest `use_vector`
// and the processor allow; every form gives the same samples.
template <typename T>
void PL_ApplyFfc(size_t count, T* raw, uint32_t work_bits, const uint32_t* gain, bool use_vector);
// One named form; false, with nothing changed, when the processor lacks it.
template <typename T>
bool PL_ApplyFfcForm(KernelForm form, size_t count, T* raw, uint32_t work_bits,
                     const uint32_t* gain);

// s = s - d when s > d, else 0.  The vector forms do the samples before the
// first vector boundary and after the last whole block by the scalar rule
// and the middle with a saturating subtraction; when frame and dark frame
// lie at different offsets from a boundary the scalar loop does it all.
template <typename T>
void PL_ApplyDfc(size_t count, T* raw, const T* dark, bool use_vector);
template <typename T>
bool PL_ApplyDfcForm(KernelForm form, size_t count, T* raw, const T* dark);

// The flat field, then the dark field, as the frame pass applies them,
// in one pass over the samples: the samples of PL_ApplyFfc followed by
// PL_ApplyDfc, each sample read and written once.
template <typename T>
void PL_ApplyFfcDfc(size_t count, T* raw, uint32_t work_bits, const uint32_t* gain, const T* dark,
                    bool use_vector);
template <typename T>
bool PL_ApplyFfcDfcForm(KernelForm form, size_t count, T* raw, uint32_t work_bits,
                        const uint32_t* gain, const T* dark);

// sum[i] += raw[i] for every sample.
template <typename T>
void AccumulateField(size_t count, const T* raw, uint32_t* sum);

// The colour (0, 1, 2) of pixel (x, y) of a mosaic of Bayer index `bayer`
// (bayer.h); 0 for any index that is not a mosaic.
int MosaicColour(int bayer, int x, int y);

// The gain table of summed flat frames: gain = min(L, S x 4096 / (v x N))
// truncated, v a pixel's sum (1 when 0), L = GainLimit(work_bits), and S
// and N the sum and pixel count of the pixel's colour (all pixels with
// `bayer` above 3, a monochrome frame).  False, with `gain` untouched, when
// the sums hold no light (a colour whose total is not above 0).  The
// products are formed in double: v x N exceeds 32 bits on large frames.
bool BuildFlatGains(const uint32_t* sum, int width, int height, int bayer, uint32_t work_bits,
                    uint32_t* gain);

// The averaged dark frame: dark[i] = sum[i] / frames.
template <typename T>
void AverageDarkFrame(size_t count, const uint32_t* sum, uint32_t frames, T* dark);

struct HotPixel {
  uint16_t x, y;
};

// Hot pixels of a dark frame: interior pixels (two pixels from every edge)
// brighter than their mean by more than 16 on the 8-bit scale.  A
// monochrome frame (`bayer` above 3) compares every pixel with the interior
// sum over the whole frame's pixel count; a mosaic compares each sample
// with the interior mean of its own colour.  None when a mean is above 64
// (not a dark frame).  The samples hold `work_bits` bits.
template <typename T>
std::vector<HotPixel> FindHotPixels(const T* dark, int width, int height, int bayer,
                                    uint32_t work_bits);

// Replaces each listed pixel by the mean of its four neighbours at
// distance 1 (monochrome) or 2 (the same colour of a mosaic).  Pixels whose
// neighbours would leave the frame are skipped.
template <typename T>
void RepairHotPixels(const std::vector<HotPixel>& pixels, int width, int height, bool mono,
                     T* raw);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_FIELD_CORRECTION_H
