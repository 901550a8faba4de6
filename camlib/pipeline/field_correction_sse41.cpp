// The SSE4.1 form of the flat field, alone or followed by the dark field:
// 16 bytes of samples a vector (field_steps.h, the other forms' loop).
//
// The samples are widened to 32-bit lanes as they are read, multiplied by
// their gains and shifted, which leaves every lane below 2^20: packing
// with signed saturation to words keeps each, and packing the words with
// unsigned saturation to bytes limits them to 255; 32-bit lanes of words
// are packed with unsigned saturation and limited to the largest sample.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define ZECAM_FIELD_INLINE __attribute__((target("sse4.1"), always_inline)) inline
#include "pipeline/field_steps.h"

namespace zecam {
namespace {

template <typename T>
struct Sse41Form {
  static constexpr size_t kSamples = 16 / sizeof(T);

  __m128i max16, max32;

  ZECAM_FIELD_INLINE explicit Sse41Form(uint32_t max)
      : max16(_mm_set1_epi16(static_cast<int16_t>(max))),
        max32(_mm_set1_epi32(static_cast<int32_t>(max))) {}

  // Four samples in 32-bit lanes times their gains, shifted.
  static ZECAM_FIELD_INLINE __m128i Gain(__m128i lanes, const uint32_t* gain) {
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gain));
    return _mm_srli_epi32(_mm_mullo_epi32(lanes, g), 12);
  }

  ZECAM_FIELD_INLINE __m128i Flat(const T* raw, const uint32_t* gain) const {
    if constexpr (sizeof(T) == 1) {
      // Byte samples never exceed the largest, 255, nor need it before the
      // product.
      __m128i q[4];
      for (int k = 0; k < 4; ++k)
        q[k] = Gain(_mm_cvtepu8_epi32(_mm_loadu_si32(raw + 4 * k)), gain + 4 * k);
      return _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
    } else {
      __m128i half[2];
      for (int k = 0; k < 2; ++k) {
        const __m128i lanes =
            _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(raw + 4 * k)));
        half[k] = Gain(_mm_min_epu32(lanes, max32), gain + 4 * k);
      }
      return _mm_min_epu16(_mm_packus_epi32(half[0], half[1]), max16);
    }
  }

  static ZECAM_FIELD_INLINE __m128i LessDark(__m128i v, const T* dark) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dark));
    return sizeof(T) == 1 ? _mm_subs_epu8(v, d) : _mm_subs_epu16(v, d);
  }

  static ZECAM_FIELD_INLINE void Store(T* raw, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(raw), v);
  }
};

}  // namespace

template <typename T>
size_t FieldVectorsSse41(size_t count, T* raw, uint32_t max, const uint32_t* gain, const T* dark) {
  return field_steps::Correct(Sse41Form<T>(max), count, raw, gain, dark);
}

template size_t FieldVectorsSse41<uint8_t>(size_t, uint8_t*, uint32_t, const uint32_t*,
                                           const uint8_t*);
template size_t FieldVectorsSse41<uint16_t>(size_t, uint16_t*, uint32_t, const uint32_t*,
                                            const uint16_t*);

}  // namespace zecam
