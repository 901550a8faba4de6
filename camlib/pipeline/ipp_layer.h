// Stand-in for the processor-optimised image library the pipeline's
// demosaic, sharpening and flip stages were written against.
//
// That library (Intel IPP) is not available here, so this small layer gives
// the call sites the operations they use, with the arguments they pass:
// colour-filter-array demosaics to three channels and to B, G, R, A, channel
// copies between four- and three-channel images, a Gaussian filter with
// replicated borders and an in-place mirror, each for 8-bit and 16-bit
// samples.  The demosaics delegate to the library's own kernels of the same
// kind (bilinear, VNG, AHD) in the widest form the processor has, at the
// full depth of the sample type; the mirror to the library's row kernel.
//
// Steps are in bytes and may be negative (a destination written bottom-up:
// the pointer is then its last row).  The call sites ignore status codes, so
// every operation checks its own arguments and writes nothing when they are
// unusable.
#ifndef ZECAM_PIPELINE_IPP_LAYER_H
#define ZECAM_PIPELINE_IPP_LAYER_H

#include <cstddef>
#include <cstdint>

namespace zecam::accel {

enum Status : int {
  kStatusOk = 0,
  kStatusBadArgument = -5,
  kStatusSizeError = -6,
  kStatusNullPointer = -8,
  kStatusNoMemory = -9,
  kStatusStepError = -14,
};

struct Size {
  int width;
  int height;
};

struct Rect {
  int x;
  int y;
  int width;
  int height;
};

// Layout of the top-left 2 x 2 cell of a colour-filter array, row by row.
enum class CfaGrid : int { kBggr = 0, kRggb = 1, kGbrg = 2, kGrbg = 3 };

// One channel in, R, G, B out.  `src` rows are packed (step = width samples)
// and `roi` is the whole source.  `interpolation` 0 is the only mode.
template <typename T>
int CfaToRgb(const T* src, Rect roi, Size src_size, int src_step, T* dst, int dst_step,
             CfaGrid grid, int interpolation);

// One channel in, B, G, R, A out (the fourth sample is the largest value of
// the sample type).  `scale` holds four channel factors; only 1.0 is done.
template <typename T>
int CfaToBgraVng(const T* src, Rect roi, Size src_size, int src_step, T* dst, int dst_step,
                 CfaGrid grid, const float scale[4]);

// One channel in, R, G, B out; `tmp` is the caller's scratch memory of
// `tmp_bytes` bytes with rows of `tmp_step` bytes, which must hold the
// kernel's rings of rows (AhdRingBytes, demosaic_ahd.h: (width + 32) x 128
// bytes always do, x 2 for 16-bit samples).  kStatusNoMemory, with nothing
// written, when it is smaller.
template <typename T>
int DemosaicAhd(const T* src, Rect roi, Size src_size, int src_step, T* dst, int dst_step,
                CfaGrid grid, T* tmp, int tmp_step, size_t tmp_bytes);

// The first three samples of each four-sample pixel into a three-sample
// pixel.
template <typename T>
int CopyFourToThree(const T* src, int src_step, T* dst, int dst_step, Size roi);

// Three samples into the first three of each four-sample pixel; the fourth
// is left as it was.
template <typename T>
int CopyThreeIntoFour(const T* src, int src_step, T* dst, int dst_step, Size roi);

// Gaussian filter.  The caller asks for the sizes of the filter state and
// of the work buffer, allocates both, initialises the filter state and
// then filters any number of images of that size (or smaller).  The filter
// is separable, vectorised, in single-precision floats.
enum class BorderMode : int { kReplicate = 1 };

// The rows above (below) the region are in memory, `src_step` apart, and
// take part instead of repeated edge rows: a band of a larger image filters
// as it would inside the whole.
enum BorderInMemory : int {
  kBorderInMemTop = 0x10,
  kBorderInMemBottom = 0x20,
};

int GaussianBufferSizes(Size roi, int kernel_size, int sample_bytes, int channels, int* state_bytes,
                        int* work_bytes);
int GaussianInit(Size roi, int kernel_size, float sigma, BorderMode border, int sample_bytes,
                 int channels, void* state, int state_bytes);
// `channels` 1 or 3; `border_value` has no effect with replicated borders;
// `border_in_memory` is a combination of BorderInMemory.
template <typename T>
int GaussianFilter(const T* src, int src_step, T* dst, int dst_step, Size roi, T border_value,
                   const void* state, void* work, int border_in_memory = 0);

// In-place mirror of a one-, three- or four-channel image.
enum class MirrorAxis : int {
  kVertical = 1,  // each row reversed
  kBoth = 2,      // each row reversed and the row order reversed
};

template <typename T>
int MirrorInPlace(T* image, int step, Size roi, int channels, MirrorAxis axis);

}  // namespace zecam::accel

#endif  // ZECAM_PIPELINE_IPP_LAYER_H
