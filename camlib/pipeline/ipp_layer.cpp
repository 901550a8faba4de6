// Stand-in for the processor-optimised image library: argument checks and
// delegation to the library's own kernels.

#include "pipeline/ipp_layer.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "api/startup.h"
#include "pipeline/demosaic_ahd.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/demosaic_vng.h"
#include "pipeline/flip_rotate.h"
#include "pipeline/kernel_form.h"

namespace zecam::accel {

namespace {

template <typename T>
constexpr T kMaxSample = std::numeric_limits<T>::max();

template <typename T>
constexpr int kSampleBits = 8 * static_cast<int>(sizeof(T));

bool StepFits(int step, int samples_per_row, size_t sample_bytes) {
  const int64_t magnitude = std::llabs(static_cast<int64_t>(step));
  return magnitude >= static_cast<int64_t>(samples_per_row) * static_cast<int64_t>(sample_bytes) &&
         magnitude % static_cast<int64_t>(sample_bytes) == 0;
}

template <typename T>
T* RowAt(T* first, int step, int row) {
  using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(first) + static_cast<ptrdiff_t>(step) * row);
}

// Cell codes (column even/row even, even/odd, odd/even, odd/odd) of a grid
// for R, G, B output; `blue_first` exchanges red and blue.
void GridCellCodes(CfaGrid grid, bool blue_first, uint8_t cells[4]) {
  static const uint8_t kCells[4][4] = {
      {2, 1, 1, 0},  // B G / G R
      {0, 1, 1, 2},  // R G / G B
      {1, 0, 2, 1},  // G B / R G
      {1, 2, 0, 1},  // G R / B G
  };
  for (int i = 0; i < 4; ++i) {
    const uint8_t code = kCells[static_cast<int>(grid)][i];
    cells[i] = blue_first && code != 1 ? static_cast<uint8_t>(2 - code) : code;
  }
}

template <typename T>
int CheckCfaArguments(const T* src, Rect roi, Size src_size, int src_step, const T* dst,
                      int dst_step, CfaGrid grid, int dst_channels) {
  if (!src || !dst) return kStatusNullPointer;
  if (roi.width < 1 || roi.height < 1 || roi.x != 0 || roi.y != 0 || roi.width != src_size.width ||
      roi.height != src_size.height)
    return kStatusSizeError;
  if (static_cast<int64_t>(src_step) !=
          static_cast<int64_t>(roi.width) * static_cast<int64_t>(sizeof(T)) ||
      !StepFits(dst_step, roi.width * dst_channels, sizeof(T)))
    return kStatusStepError;
  if (static_cast<int>(grid) < 0 || static_cast<int>(grid) > 3) return kStatusBadArgument;
  return kStatusOk;
}

struct GaussianHeader {
  int width;
  int height;
  int kernel_size;
  int sample_bytes;
  int channels;
};

int StateBytes(int kernel_size) {
  return static_cast<int>(sizeof(GaussianHeader) + sizeof(float) * kernel_size);
}

// Floats of slack behind the vertical pass's row: the horizontal pass reads
// whole vectors there.
constexpr int kRowSlack = 16;

bool GaussianShapeValid(Size roi, int kernel_size, int sample_bytes, int channels) {
  return roi.width > 0 && roi.height > 0 && kernel_size >= 3 && kernel_size % 2 == 1 &&
         kernel_size <= 255 && (sample_bytes == 1 || sample_bytes == 2) &&
         (channels == 1 || channels == 3) && static_cast<int64_t>(roi.width) * channels < (1 << 24);
}

// The two passes of the Gaussian for one output row.  Vertical pass:
// `out[s]` is the weighted sum of sample s of the `taps` rows at `rows`.
// Horizontal pass: output sample s is the weighted sum of the `column`
// samples s, s + channels, ... (the column row starts `radius` pixels left
// of the image), rounded and kept to the sample range.  The plain form
// does one sample at a time; the AVX2 form 16 (8 in the horizontal pass)
// with fused multiply-adds, and its remainder like the plain form.
template <typename T>
void VerticalPassPlain(const T* const* rows, const float* weights, int taps, size_t first,
                       size_t samples, float* out) {
  for (size_t s = first; s < samples; ++s) {
    float sum = 0;
    for (int i = 0; i < taps; ++i) sum += weights[i] * rows[i][s];
    out[s] = sum;
  }
}

template <typename T>
void HorizontalPassPlain(const float* column, const float* weights, int taps, int channels,
                         size_t first, size_t samples, T* out) {
  for (size_t s = first; s < samples; ++s) {
    float sum = 0.5f;
    for (int i = 0; i < taps; ++i) sum += weights[i] * column[s + static_cast<size_t>(i * channels)];
    out[s] = static_cast<T>(std::clamp(static_cast<int32_t>(sum), 0, int32_t{kMaxSample<T>}));
  }
}

// Sixteen samples as two vectors of eight floats.
__attribute__((target("avx2"), always_inline)) inline void LoadFloats(const uint8_t* p, __m256* low,
                                                                     __m256* high) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  *low = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(v));
  *high = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(v, 8)));
}

__attribute__((target("avx2"), always_inline)) inline void LoadFloats(const uint16_t* p,
                                                                     __m256* low, __m256* high) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  *low = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(v)));
  *high = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1)));
}

// Eight samples from eight integers of the sample range.
__attribute__((target("avx2"), always_inline)) inline void StoreSamples(__m256i v, uint8_t* p) {
  const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(words, words));
}

__attribute__((target("avx2"), always_inline)) inline void StoreSamples(__m256i v, uint16_t* p) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                   _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

template <typename T>
using GaussianRow = void (*)(const T* const*, const float*, int, int, size_t, float*, T*);

// Replicated border: the first and last pixels of the column row's middle
// repeated `radius` times on each side.
inline void ReplicateBorder(float* column, int radius, int channels, size_t samples) {
  float* middle = column + static_cast<size_t>(radius * channels);
  for (int x = 0; x < radius; ++x) {
    std::copy_n(middle, channels, column + x * channels);
    std::copy_n(middle + samples - channels, channels, middle + samples + x * channels);
  }
}

template <typename T>
void FilterRowPlain(const T* const* rows, const float* weights, int taps, int channels,
                    size_t samples, float* column, T* out) {
  const int radius = taps / 2;
  VerticalPassPlain(rows, weights, taps, 0, samples, column + radius * channels);
  ReplicateBorder(column, radius, channels, samples);
  HorizontalPassPlain(column, weights, taps, channels, 0, samples, out);
}

template <typename T>
__attribute__((target("avx2,fma"))) void FilterRowAvx2(const T* const* rows, const float* weights,
                                                       int taps, int channels, size_t samples,
                                                       float* column, T* out) {
  const int radius = taps / 2;
  float* middle = column + radius * channels;
  size_t s = 0;
  for (; s + 16 <= samples; s += 16) {
    __m256 low = _mm256_setzero_ps(), high = _mm256_setzero_ps();
    for (int i = 0; i < taps; ++i) {
      const __m256 w = _mm256_set1_ps(weights[i]);
      __m256 a, b;
      LoadFloats(rows[i] + s, &a, &b);
      low = _mm256_fmadd_ps(w, a, low);
      high = _mm256_fmadd_ps(w, b, high);
    }
    _mm256_storeu_ps(middle + s, low);
    _mm256_storeu_ps(middle + s + 8, high);
  }
  VerticalPassPlain(rows, weights, taps, s, samples, middle);
  ReplicateBorder(column, radius, channels, samples);

  const __m256i top = _mm256_set1_epi32(kMaxSample<T>), zero = _mm256_setzero_si256();
  for (s = 0; s + 8 <= samples; s += 8) {
    __m256 sum = _mm256_set1_ps(0.5f);
    for (int i = 0; i < taps; ++i)
      sum = _mm256_fmadd_ps(_mm256_set1_ps(weights[i]),
                            _mm256_loadu_ps(column + s + static_cast<size_t>(i * channels)), sum);
    const __m256i n = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(sum), zero), top);
    StoreSamples(n, out + s);
  }
  HorizontalPassPlain(column, weights, taps, channels, s, samples, out);
}

// The first three samples of every pixel from one image into another of
// another pixel size; other samples of the destination are left alone.
template <typename T>
int CopyFirstThree(const T* src, int src_step, int src_channels, T* dst, int dst_step,
                   int dst_channels, Size roi) {
  if (!src || !dst) return kStatusNullPointer;
  if (roi.width < 1 || roi.height < 1) return kStatusSizeError;
  if (!StepFits(src_step, src_channels * roi.width, sizeof(T)) ||
      !StepFits(dst_step, dst_channels * roi.width, sizeof(T)))
    return kStatusStepError;
  for (int y = 0; y < roi.height; ++y) {
    const T* in = RowAt(src, src_step, y);
    T* out = RowAt(dst, dst_step, y);
    for (int x = 0; x < roi.width; ++x)
      std::copy_n(in + src_channels * x, 3, out + dst_channels * x);
  }
  return kStatusOk;
}

// A destination's row step in bytes as a step in samples.
template <typename T>
ptrdiff_t SampleStep(int dst_step) {
  return dst_step / static_cast<int>(sizeof(T));
}

}  // namespace

template <typename T>
int CfaToRgb(const T* src, Rect roi, Size src_size, int src_step, T* dst, int dst_step,
             CfaGrid grid, int interpolation) {
  if (interpolation != 0) return kStatusBadArgument;
  const int status = CheckCfaArguments(src, roi, src_size, src_step, dst, dst_step, grid, 3);
  if (status != kStatusOk) return status;
  uint8_t cells[4];
  GridCellCodes(grid, false, cells);
  DemosaicBilinearRows(cells, src, roi.width, roi.height, kSampleBits<T>, 3, dst,
                       SampleStep<T>(dst_step), true);
  return kStatusOk;
}

template <typename T>
int CfaToBgraVng(const T* src, Rect roi, Size src_size, int src_step, T* dst, int dst_step,
                 CfaGrid grid, const float scale[4]) {
  if (!scale) return kStatusNullPointer;
  for (int c = 0; c < 4; ++c) {
    if (scale[c] != 1.0f) return kStatusBadArgument;
  }
  const int status = CheckCfaArguments(src, roi, src_size, src_step, dst, dst_step, grid, 4);
  if (status != kStatusOk) return status;
  uint8_t cells[4];
  GridCellCodes(grid, true, cells);
  DemosaicVngRows(cells, src, roi.width, roi.height, kSampleBits<T>, 4, dst,
                  SampleStep<T>(dst_step), FastestKernelForm(true));
  for (int y = 0; y < roi.height; ++y) {
    T* row = RowAt(dst, dst_step, y);
    for (int x = 0; x < roi.width; ++x) row[4 * x + 3] = kMaxSample<T>;
  }
  return kStatusOk;
}

template <typename T>
int DemosaicAhd(const T* src, Rect roi, Size src_size, int src_step, T* dst, int dst_step,
                CfaGrid grid, T* tmp, int tmp_step, size_t tmp_bytes) {
  if (!tmp) return kStatusNullPointer;
  if (tmp_step <= 0) return kStatusStepError;
  const int status = CheckCfaArguments(src, roi, src_size, src_step, dst, dst_step, grid, 3);
  if (status != kStatusOk) return status;
  uint8_t cells[4];
  GridCellCodes(grid, false, cells);
  if (!DemosaicAhdInMemory(cells, 0, src, roi.width, roi.height, kSampleBits<T>, 3, dst,
                           SampleStep<T>(dst_step), FastestKernelForm(true), tmp, tmp_bytes))
    return kStatusNoMemory;
  return kStatusOk;
}

template <typename T>
int CopyFourToThree(const T* src, int src_step, T* dst, int dst_step, Size roi) {
  return CopyFirstThree(src, src_step, 4, dst, dst_step, 3, roi);
}

template <typename T>
int CopyThreeIntoFour(const T* src, int src_step, T* dst, int dst_step, Size roi) {
  return CopyFirstThree(src, src_step, 3, dst, dst_step, 4, roi);
}

int GaussianBufferSizes(Size roi, int kernel_size, int sample_bytes, int channels, int* state_bytes,
                        int* work_bytes) {
  if (!state_bytes || !work_bytes) return kStatusNullPointer;
  if (!GaussianShapeValid(roi, kernel_size, sample_bytes, channels)) return kStatusSizeError;
  *state_bytes = StateBytes(kernel_size);
  // One row of the vertical pass in floats, widened by the border on both
  // sides.
  *work_bytes = static_cast<int>(sizeof(float)) *
                ((roi.width + kernel_size - 1) * channels + kRowSlack);
  return kStatusOk;
}

int GaussianInit(Size roi, int kernel_size, float sigma, BorderMode border, int sample_bytes,
                 int channels, void* state, int state_bytes) {
  if (!state) return kStatusNullPointer;
  if (!GaussianShapeValid(roi, kernel_size, sample_bytes, channels) ||
      state_bytes < StateBytes(kernel_size))
    return kStatusSizeError;
  if (border != BorderMode::kReplicate || !(sigma > 0.0f)) return kStatusBadArgument;
  if (reinterpret_cast<uintptr_t>(state) % alignof(GaussianHeader) != 0) return kStatusBadArgument;
  auto* header = static_cast<GaussianHeader*>(state);
  *header = GaussianHeader{roi.width, roi.height, kernel_size, sample_bytes, channels};
  float* weights = reinterpret_cast<float*>(header + 1);
  const int radius = kernel_size / 2;
  double sum = 0;
  for (int i = 0; i < kernel_size; ++i) {
    const double d = i - radius;
    weights[i] = static_cast<float>(std::exp(-d * d / (2.0 * sigma * sigma)));
    sum += weights[i];
  }
  for (int i = 0; i < kernel_size; ++i) weights[i] = static_cast<float>(weights[i] / sum);
  return kStatusOk;
}

template <typename T>
int GaussianFilter(const T* src, int src_step, T* dst, int dst_step, Size roi, T border_value,
                   const void* state, void* work, int border_in_memory) {
  if (!src || !dst || !state || !work) return kStatusNullPointer;
  if (reinterpret_cast<uintptr_t>(state) % alignof(GaussianHeader) != 0 ||
      reinterpret_cast<uintptr_t>(work) % alignof(float) != 0)
    return kStatusBadArgument;
  const auto* header = static_cast<const GaussianHeader*>(state);
  if (header->sample_bytes != static_cast<int>(sizeof(T))) return kStatusBadArgument;
  if (roi.width < 1 || roi.height < 1 || roi.width > header->width || roi.height > header->height)
    return kStatusSizeError;
  const int channels = header->channels;
  const int samples = roi.width * channels;
  if (src_step <= 0 || dst_step <= 0 || !StepFits(src_step, samples, sizeof(T)) ||
      !StepFits(dst_step, samples, sizeof(T)))
    return kStatusStepError;
  if (static_cast<const void*>(src) == static_cast<const void*>(dst)) return kStatusBadArgument;
  if (border_in_memory & ~(kBorderInMemTop | kBorderInMemBottom)) return kStatusBadArgument;
  const float* weights = reinterpret_cast<const float*>(header + 1);
  const int taps = header->kernel_size, radius = taps / 2;
  // Rows outside the region: read from memory where the caller says they
  // are, else the first or last row repeated.
  const int lowest = (border_in_memory & kBorderInMemTop) ? -radius : 0;
  const int highest = (border_in_memory & kBorderInMemBottom) ? roi.height - 1 + radius
                                                               : roi.height - 1;
  const GaussianRow<T> filter_row = zecam::Startup().avx2 ? FilterRowAvx2<T> : FilterRowPlain<T>;
  const T* rows[256];
  for (int y = 0; y < roi.height; ++y) {
    for (int i = 0; i < taps; ++i) rows[i] = RowAt(src, src_step, std::clamp(y + i - radius, lowest, highest));
    filter_row(rows, weights, taps, channels, static_cast<size_t>(samples), static_cast<float*>(work),
               RowAt(dst, dst_step, y));
  }
  return kStatusOk;
}

template <typename T>
int MirrorInPlace(T* image, int step, Size roi, int channels, MirrorAxis axis) {
  if (!image) return kStatusNullPointer;
  if (roi.width < 1 || roi.height < 1) return kStatusSizeError;
  if (channels != 1 && channels != 3 && channels != 4) return kStatusBadArgument;
  if (axis != MirrorAxis::kVertical && axis != MirrorAxis::kBoth) return kStatusBadArgument;
  if (step <= 0 || !StepFits(step, roi.width * channels, sizeof(T))) return kStatusStepError;
  ReversePixels(image, static_cast<size_t>(step) / sizeof(T), roi.width, roi.height, channels,
                axis == MirrorAxis::kBoth);
  return kStatusOk;
}

#define ZECAM_INSTANTIATE_ACCEL(T)                                                           \
  template int CfaToRgb<T>(const T*, Rect, Size, int, T*, int, CfaGrid, int);                \
  template int CfaToBgraVng<T>(const T*, Rect, Size, int, T*, int, CfaGrid, const float*);   \
  template int DemosaicAhd<T>(const T*, Rect, Size, int, T*, int, CfaGrid, T*, int, size_t); \
  template int CopyFourToThree<T>(const T*, int, T*, int, Size);                             \
  template int CopyThreeIntoFour<T>(const T*, int, T*, int, Size);                           \
  template int GaussianFilter<T>(const T*, int, T*, int, Size, T, const void*, void*, int);  \
  template int MirrorInPlace<T>(T*, int, Size, int, MirrorAxis);

ZECAM_INSTANTIATE_ACCEL(uint8_t)
ZECAM_INSTANTIATE_ACCEL(uint16_t)

#undef ZECAM_INSTANTIATE_ACCEL

}  // namespace zecam::accel
