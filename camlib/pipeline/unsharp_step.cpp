// The unsharp mask's final step: the scalar rule and its AVX2 form.
//
// The vector form runs over a row (or a whole band when the rows have no
// padding) 32 bytes or 16 words at a time and ends with the scalar rule.
// Bytes are widened to 16-bit lanes: amount x d needs 19 bits, so the
// shifted product is put together from the high and low halves of the
// 16-bit multiplication (the result, at most 1275 in size, fits one lane).
// Words are widened to 32-bit lanes.  A fourth sample is restored from the
// original at the end; since a vector holds whole pixels and every run
// starts at a pixel, its lanes lie at the same places in every vector.

#include "pipeline/unsharp_step.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>

#include "api/startup.h"

namespace zecam {
namespace {

inline int SharpenSample(int o, int b, const UsmStep& step) {
  const int d = o - b;
  if (std::abs(d) <= step.threshold) return o;
  return std::clamp(o + ((step.amount * d) >> 7), 0, step.max);
}

// `count` samples in a row, starting at a pixel.
template <typename T>
void ApplyRunScalar(const T* o, const T* b, T* out, size_t count, const UsmStep& step) {
  const size_t ch = static_cast<size_t>(step.channels);
  for (size_t i = 0; i < count; ++i)
    out[i] = (ch == 4 && i % 4 == 3) ? o[i] : static_cast<T>(SharpenSample(o[i], b[i], step));
}

// Byte samples widened to 16-bit lanes; the result is not yet clamped.
__attribute__((target("avx2"), always_inline)) inline __m256i SharpenLanes(__m256i ov, __m256i bv,
                                                                           __m256i amount,
                                                                           __m256i threshold) {
  const __m256i d = _mm256_sub_epi16(ov, bv);
  const __m256i shifted = _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(d, amount), 9),
                                          _mm256_srli_epi16(_mm256_mullo_epi16(d, amount), 7));
  const __m256i changed = _mm256_cmpgt_epi16(_mm256_abs_epi16(d), threshold);
  return _mm256_blendv_epi8(ov, _mm256_add_epi16(ov, shifted), changed);
}

// Word samples widened to 32-bit lanes, clamped to 0 ... top.
__attribute__((target("avx2"), always_inline)) inline __m256i SharpenWideLanes(
    __m256i ov, __m256i bv, __m256i amount, __m256i threshold, __m256i top) {
  const __m256i d = _mm256_sub_epi32(ov, bv);
  const __m256i moved = _mm256_add_epi32(ov, _mm256_srai_epi32(_mm256_mullo_epi32(d, amount), 7));
  const __m256i kept = _mm256_min_epi32(_mm256_max_epi32(moved, _mm256_setzero_si256()), top);
  const __m256i changed = _mm256_cmpgt_epi32(_mm256_abs_epi32(d), threshold);
  return _mm256_blendv_epi8(ov, kept, changed);
}

__attribute__((target("avx2"))) size_t ApplyRunAvx2(const uint8_t* o, const uint8_t* b,
                                                    uint8_t* out, size_t count,
                                                    const UsmStep& step) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i amount = _mm256_set1_epi16(static_cast<int16_t>(step.amount));
  const __m256i threshold = _mm256_set1_epi16(static_cast<int16_t>(step.threshold));
  const __m256i fourth =
      step.channels == 4 ? _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u)) : zero;
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i ov = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o + i));
    const __m256i bv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const __m256i low = SharpenLanes(_mm256_unpacklo_epi8(ov, zero), _mm256_unpacklo_epi8(bv, zero),
                                     amount, threshold);
    const __m256i high = SharpenLanes(_mm256_unpackhi_epi8(ov, zero),
                                      _mm256_unpackhi_epi8(bv, zero), amount, threshold);
    // packus clamps to 0 ... 255 and undoes the unpacking lane by lane.
    const __m256i result = _mm256_blendv_epi8(_mm256_packus_epi16(low, high), ov, fourth);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), result);
  }
  return i;
}

__attribute__((target("avx2"))) size_t ApplyRunAvx2(const uint16_t* o, const uint16_t* b,
                                                    uint16_t* out, size_t count,
                                                    const UsmStep& step) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i amount = _mm256_set1_epi32(step.amount);
  const __m256i threshold = _mm256_set1_epi32(step.threshold);
  const __m256i top = _mm256_set1_epi32(step.max);
  const __m256i fourth =
      step.channels == 4 ? _mm256_set1_epi64x(static_cast<int64_t>(0xFFFF000000000000ull)) : zero;
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i ov = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o + i));
    const __m256i bv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const __m256i low = SharpenWideLanes(_mm256_unpacklo_epi16(ov, zero),
                                         _mm256_unpacklo_epi16(bv, zero), amount, threshold, top);
    const __m256i high = SharpenWideLanes(_mm256_unpackhi_epi16(ov, zero),
                                          _mm256_unpackhi_epi16(bv, zero), amount, threshold, top);
    const __m256i result = _mm256_blendv_epi8(_mm256_packus_epi32(low, high), ov, fourth);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), result);
  }
  return i;
}

// Calls run(offset, count) for each run of samples: the whole band when its
// rows have no padding, else each row.
template <typename Run>
void ForEachRun(int width, int rows, size_t pitch, int channels, Run&& run) {
  const size_t row = static_cast<size_t>(width) * static_cast<size_t>(channels);
  if (row == pitch) {
    run(size_t{0}, row * static_cast<size_t>(rows));
    return;
  }
  for (int y = 0; y < rows; ++y) run(static_cast<size_t>(y) * pitch, row);
}

bool Usable(const void* source, const void* blurred, const void* image, int width, int rows,
            const UsmStep& step) {
  return source && blurred && image && width > 0 && rows > 0 &&
         (step.channels == 1 || step.channels == 3 || step.channels == 4);
}

}  // namespace

template <typename T>
void UsmApplyScalar(const T* source, const T* blurred, T* image, int width, int rows, size_t pitch,
                    const UsmStep& step) {
  if (!Usable(source, blurred, image, width, rows, step)) return;
  ForEachRun(width, rows, pitch, step.channels, [&](size_t at, size_t count) {
    ApplyRunScalar(source + at, blurred + at, image + at, count, step);
  });
}

template <typename T>
bool UsmApplyVector(const T* source, const T* blurred, T* image, int width, int rows, size_t pitch,
                    const UsmStep& step) {
  if (!Startup().avx2) return false;
  if (!Usable(source, blurred, image, width, rows, step)) return true;
  ForEachRun(width, rows, pitch, step.channels, [&](size_t at, size_t count) {
    const size_t done = ApplyRunAvx2(source + at, blurred + at, image + at, count, step);
    // The rest starts at a pixel: `done` is a multiple of 16.
    ApplyRunScalar(source + at + done, blurred + at + done, image + at + done, count - done, step);
  });
  return true;
}

#define ZECAM_INSTANTIATE_USM_STEP(T)                                                        \
  template void UsmApplyScalar<T>(const T*, const T*, T*, int, int, size_t, const UsmStep&); \
  template bool UsmApplyVector<T>(const T*, const T*, T*, int, int, size_t, const UsmStep&);
ZECAM_INSTANTIATE_USM_STEP(uint8_t)
ZECAM_INSTANTIATE_USM_STEP(uint16_t)
#undef ZECAM_INSTANTIATE_USM_STEP

}  // namespace zecam
