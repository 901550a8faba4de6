// The AVX2 form of the flat field, alone or followed by the dark field:
// 32 bytes of samples a vector (field_steps.h, the other forms' loop).
//
// The samples are widened to 32-bit lanes as they are read, multiplied by
// their gains and shifted, which leaves every lane below 2^20: packing
// with signed saturation to words keeps each, and packing the words with
// unsigned saturation to bytes limits them to 255; 32-bit lanes of words
// are packed with unsigned saturation and limited to the largest sample.
// The packs work within each 128-bit lane, so one permute puts the samples
// back in order.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define ZECAM_FIELD_INLINE __attribute__((target("avx2"), always_inline)) inline
#include "pipeline/field_steps.h"

namespace zecam {
namespace {

template <typename T>
struct Avx2Form {
  static constexpr size_t kSamples = 32 / sizeof(T);

  __m256i max16, max32;

  ZECAM_FIELD_INLINE explicit Avx2Form(uint32_t max)
      : max16(_mm256_set1_epi16(static_cast<int16_t>(max))),
        max32(_mm256_set1_epi32(static_cast<int32_t>(max))) {}

  // Eight samples in 32-bit lanes times their gains, shifted.
  static ZECAM_FIELD_INLINE __m256i Gain(__m256i lanes, const uint32_t* gain) {
    const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(gain));
    return _mm256_srli_epi32(_mm256_mullo_epi32(lanes, g), 12);
  }

  ZECAM_FIELD_INLINE __m256i Flat(const T* raw, const uint32_t* gain) const {
    if constexpr (sizeof(T) == 1) {
      // Byte samples never exceed the largest, 255, nor need it before the
      // product.
      __m256i q[4];
      for (int k = 0; k < 4; ++k)
        q[k] = Gain(_mm256_cvtepu8_epi32(
                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(raw + 8 * k))),
                    gain + 8 * k);
      const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(q[0], q[1]),
                                                _mm256_packs_epi32(q[2], q[3]));
      // Each lane holds every other group of four samples.
      return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    } else {
      __m256i half[2];
      for (int k = 0; k < 2; ++k) {
        const __m256i lanes = _mm256_cvtepu16_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 8 * k)));
        half[k] = Gain(_mm256_min_epu32(lanes, max32), gain + 8 * k);
      }
      return _mm256_min_epu16(
          _mm256_permute4x64_epi64(_mm256_packus_epi32(half[0], half[1]), 0xD8), max16);
    }
  }

  static ZECAM_FIELD_INLINE __m256i LessDark(__m256i v, const T* dark) {
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dark));
    return sizeof(T) == 1 ? _mm256_subs_epu8(v, d) : _mm256_subs_epu16(v, d);
  }

  static ZECAM_FIELD_INLINE void Store(T* raw, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(raw), v);
  }
};

}  // namespace

template <typename T>
size_t FieldVectorsAvx2(size_t count, T* raw, uint32_t max, const uint32_t* gain, const T* dark) {
  return field_steps::Correct(Avx2Form<T>(max), count, raw, gain, dark);
}

template size_t FieldVectorsAvx2<uint8_t>(size_t, uint8_t*, uint32_t, const uint32_t*,
                                          const uint8_t*);
template size_t FieldVectorsAvx2<uint16_t>(size_t, uint16_t*, uint32_t, const uint32_t*,
                                           const uint16_t*);

}  // namespace zecam
