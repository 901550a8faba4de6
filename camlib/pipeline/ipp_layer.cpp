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

// The Gaussian's state: this header, then the kernel's weights as floats,
// as 14-bit fractions (the vertical pass of byte images; a zero behind the
// last, so taps come in pairs) and as 16-bit fractions (their horizontal
// pass).  Both fixed-point kernels add up to exactly one.
struct GaussianHeader {
  int width;
  int height;
  int kernel_size;
  int sample_bytes;
  int channels;
};

struct GaussianWeights {
  const float* real;
  const int16_t* q14;
  const uint16_t* q16;
};

int StateBytes(int kernel_size) {
  return static_cast<int>(sizeof(GaussianHeader) + sizeof(float) * kernel_size +
                          sizeof(int16_t) * (kernel_size + 1) + sizeof(uint16_t) * kernel_size);
}

template <typename Header>
auto WeightsOf(Header* header) {
  using Float = std::conditional_t<std::is_const_v<Header>, const float, float>;
  using Q14 = std::conditional_t<std::is_const_v<Header>, const int16_t, int16_t>;
  using Q16 = std::conditional_t<std::is_const_v<Header>, const uint16_t, uint16_t>;
  struct {
    Float* real;
    Q14* q14;
    Q16* q16;
  } w;
  w.real = reinterpret_cast<Float*>(header + 1);
  w.q14 = reinterpret_cast<Q14*>(w.real + header->kernel_size);
  w.q16 = reinterpret_cast<Q16*>(w.q14 + header->kernel_size + 1);
  return w;
}

// Rounds `weights` (adding up to one) to fractions of `one` that add up to
// exactly `one`: the rounding's excess goes to the middle tap.
template <typename Q>
void FixedPointWeights(const float* weights, int taps, int32_t one, Q* out) {
  int32_t sum = 0;
  for (int i = 0; i < taps; ++i) {
    out[i] = static_cast<Q>(std::lround(static_cast<double>(weights[i]) * one));
    sum += out[i];
  }
  out[taps / 2] = static_cast<Q>(out[taps / 2] + (one - sum));
}

// Samples of slack behind the vertical pass's row: the horizontal pass
// reads whole vectors there.
constexpr int kRowSlack = 16;

bool GaussianShapeValid(Size roi, int kernel_size, int sample_bytes, int channels) {
  return roi.width > 0 && roi.height > 0 && kernel_size >= 3 && kernel_size % 2 == 1 &&
         kernel_size <= 255 && (sample_bytes == 1 || sample_bytes == 2) &&
         (channels == 1 || channels == 3) && static_cast<int64_t>(roi.width) * channels < (1 << 24);
}

// Replicated border: the first and last pixels of the column row's middle
// repeated `radius` times on each side.
template <typename V>
void ReplicateBorder(V* column, int radius, int channels, size_t samples) {
  V* middle = column + static_cast<size_t>(radius * channels);
  for (int x = 0; x < radius; ++x) {
    std::copy_n(middle, channels, column + x * channels);
    std::copy_n(middle + samples - channels, channels, middle + samples + x * channels);
  }
}

// The two passes of the Gaussian for one output row.  The vertical pass
// writes the weighted sum of sample s of the `taps` rows at `rows` to
// sample s of the middle of the work row; the horizontal pass makes output
// sample s from work samples s, s + channels, ... (the work row starts
// `radius` pixels left of the image), rounded and kept to the sample range.
//
// In floats: the plain form of both sample widths, and the AVX2 form of
// 16-bit samples (fused multiply-adds, 16 then 8 samples at a time, the
// rest like the plain form).
template <typename T>
void VerticalPassFloat(const T* const* rows, const float* weights, int taps, size_t first,
                       size_t samples, float* out) {
  for (size_t s = first; s < samples; ++s) {
    float sum = 0;
    for (int i = 0; i < taps; ++i) sum += weights[i] * rows[i][s];
    out[s] = sum;
  }
}

template <typename T>
void HorizontalPassFloat(const float* column, const float* weights, int taps, int channels,
                         size_t first, size_t samples, T* out) {
  for (size_t s = first; s < samples; ++s) {
    float sum = 0.5f;
    for (int i = 0; i < taps; ++i)
      sum += weights[i] * column[s + static_cast<size_t>(i * channels)];
    out[s] = static_cast<T>(std::clamp(static_cast<int32_t>(sum), 0, int32_t{kMaxSample<T>}));
  }
}

template <typename T>
void FilterRowPlain(const T* const* rows, const GaussianWeights& w, int taps, int channels,
                    size_t samples, void* work, T* out) {
  const int radius = taps / 2;
  float* column = static_cast<float*>(work);
  VerticalPassFloat(rows, w.real, taps, 0, samples, column + radius * channels);
  ReplicateBorder(column, radius, channels, samples);
  HorizontalPassFloat(column, w.real, taps, channels, 0, samples, out);
}

__attribute__((target("avx2,fma"))) void FilterRowAvx2(const uint16_t* const* rows,
                                                       const GaussianWeights& w, int taps,
                                                       int channels, size_t samples, void* work,
                                                       uint16_t* out) {
  const int radius = taps / 2;
  float* column = static_cast<float*>(work);
  float* middle = column + radius * channels;
  size_t s = 0;
  for (; s + 16 <= samples; s += 16) {
    __m256 low = _mm256_setzero_ps(), high = _mm256_setzero_ps();
    for (int i = 0; i < taps; ++i) {
      const __m256 weight = _mm256_set1_ps(w.real[i]);
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[i] + s));
      low = _mm256_fmadd_ps(
          weight, _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(v))), low);
      high = _mm256_fmadd_ps(
          weight, _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1))), high);
    }
    _mm256_storeu_ps(middle + s, low);
    _mm256_storeu_ps(middle + s + 8, high);
  }
  VerticalPassFloat(rows, w.real, taps, s, samples, middle);
  ReplicateBorder(column, radius, channels, samples);

  const __m256i top = _mm256_set1_epi32(0xFFFF), zero = _mm256_setzero_si256();
  for (s = 0; s + 8 <= samples; s += 8) {
    __m256 sum = _mm256_set1_ps(0.5f);
    for (int i = 0; i < taps; ++i)
      sum = _mm256_fmadd_ps(_mm256_set1_ps(w.real[i]),
                            _mm256_loadu_ps(column + s + static_cast<size_t>(i * channels)), sum);
    const __m256i n = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(sum), zero), top);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + s),
                     _mm_packus_epi32(_mm256_castsi256_si128(n), _mm256_extracti128_si256(n, 1)));
  }
  HorizontalPassFloat(column, w.real, taps, channels, s, samples, out);
}

// In fixed point: the AVX2 form of byte samples.  The vertical pass sums
// with 14-bit weights in 32 bits (exact) and keeps the sum with 8 fraction
// bits, rounded; the horizontal pass multiplies those by 16-bit weights,
// keeping the high halves, and rounds to a byte.  The sum of a pass stays
// within a quarter of a step of the float arithmetic's.  16 and 32 samples
// at a time; the rest one at a time with the same arithmetic.
void VerticalPassFixed(const uint8_t* const* rows, const int16_t* q14, int taps, size_t first,
                       size_t samples, uint16_t* out) {
  for (size_t s = first; s < samples; ++s) {
    int32_t sum = 0;
    for (int i = 0; i < taps; ++i) sum += q14[i] * rows[i][s];
    out[s] = static_cast<uint16_t>((sum + 32) >> 6);
  }
}

void HorizontalPassFixed(const uint16_t* column, const uint16_t* q16, int taps, int channels,
                         size_t first, size_t samples, uint8_t* out) {
  for (size_t s = first; s < samples; ++s) {
    uint32_t sum = 0;
    for (int i = 0; i < taps; ++i)
      sum += (uint32_t{column[s + static_cast<size_t>(i * channels)]} * q16[i]) >> 16;
    out[s] = static_cast<uint8_t>(
        std::min<uint32_t>((std::min<uint32_t>(sum, 0xFFFF) + 128) >> 8, 0xFF));
  }
}

__attribute__((target("avx2"))) void FilterRowAvx2(const uint8_t* const* rows,
                                                   const GaussianWeights& w, int taps, int channels,
                                                   size_t samples, void* work, uint8_t* out) {
  const int radius = taps / 2;
  uint16_t* column = static_cast<uint16_t*>(work);
  uint16_t* middle = column + radius * channels;
  const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi32(32);
  size_t s = 0;
  for (; s + 16 <= samples; s += 16) {
    __m256i low = zero, high = zero;
    // Taps in pairs: the samples of two rows side by side meet their two
    // weights in one multiply-add.
    for (int i = 0; i < taps; i += 2) {
      const __m256i a =
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + s)));
      const __m256i b = i + 1 < taps ? _mm256_cvtepu8_epi16(_mm_loadu_si128(
                                           reinterpret_cast<const __m128i*>(rows[i + 1] + s)))
                                     : zero;
      const __m256i pair = _mm256_set1_epi32(
          static_cast<int32_t>(static_cast<uint16_t>(w.q14[i]) |
                               (static_cast<uint32_t>(static_cast<uint16_t>(w.q14[i + 1])) << 16)));
      low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pair));
      high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pair));
    }
    low = _mm256_srli_epi32(_mm256_add_epi32(low, half), 6);
    high = _mm256_srli_epi32(_mm256_add_epi32(high, half), 6);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(middle + s), _mm256_packus_epi32(low, high));
  }
  VerticalPassFixed(rows, w.q14, taps, s, samples, middle);
  ReplicateBorder(column, radius, channels, samples);

  const __m256i round = _mm256_set1_epi16(128);
  const auto horizontal = [&](size_t at) __attribute__((target("avx2"))) {
    __m256i sum = zero;
    for (int i = 0; i < taps; ++i) {
      const __m256i v = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(column + at + static_cast<size_t>(i * channels)));
      sum = _mm256_adds_epu16(
          sum, _mm256_mulhi_epu16(v, _mm256_set1_epi16(static_cast<int16_t>(w.q16[i]))));
    }
    return _mm256_srli_epi16(_mm256_adds_epu16(sum, round), 8);
  };
  for (s = 0; s + 32 <= samples; s += 32) {
    const __m256i bytes =
        _mm256_permute4x64_epi64(_mm256_packus_epi16(horizontal(s), horizontal(s + 16)), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + s), bytes);
  }
  HorizontalPassFixed(column, w.q16, taps, channels, s, samples, out);
}

template <typename T>
using GaussianRow = void (*)(const T* const*, const GaussianWeights&, int, int, size_t, void*, T*);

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
                       SampleStep<T>(dst_step), FastestKernelForm(true, KernelForm::kAvx512));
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
                           SampleStep<T>(dst_step), FastestKernelForm(true, KernelForm::kAvx512),
                           tmp, tmp_bytes))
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
  *work_bytes =
      static_cast<int>(sizeof(float)) * ((roi.width + kernel_size - 1) * channels + kRowSlack);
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
  const auto w = WeightsOf(header);
  const int radius = kernel_size / 2;
  double sum = 0;
  for (int i = 0; i < kernel_size; ++i) {
    const double d = i - radius;
    w.real[i] = static_cast<float>(std::exp(-d * d / (2.0 * sigma * sigma)));
    sum += w.real[i];
  }
  for (int i = 0; i < kernel_size; ++i) w.real[i] = static_cast<float>(w.real[i] / sum);
  FixedPointWeights(w.real, kernel_size, 1 << 14, w.q14);
  w.q14[kernel_size] = 0;
  FixedPointWeights(w.real, kernel_size, 1 << 16, w.q16);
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
  const auto stored = WeightsOf(header);
  const GaussianWeights weights{stored.real, stored.q14, stored.q16};
  const int taps = header->kernel_size, radius = taps / 2;
  // Rows outside the region: read from memory where the caller says they
  // are, else the first or last row repeated.
  const int lowest = (border_in_memory & kBorderInMemTop) ? -radius : 0;
  const int highest =
      (border_in_memory & kBorderInMemBottom) ? roi.height - 1 + radius : roi.height - 1;
  const GaussianRow<T> filter_row = FastestKernelForm(true) >= KernelForm::kAvx2
                                        ? GaussianRow<T>(FilterRowAvx2)
                                        : GaussianRow<T>(FilterRowPlain<T>);
  const T* rows[256];
  for (int y = 0; y < roi.height; ++y) {
    for (int i = 0; i < taps; ++i)
      rows[i] = RowAt(src, src_step, std::clamp(y + i - radius, lowest, highest));
    filter_row(rows, weights, taps, channels, static_cast<size_t>(samples), work,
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
                axis == MirrorAxis::kBoth, FastestKernelForm(true, KernelForm::kAvx512));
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
