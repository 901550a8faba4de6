// The AVX-512 form of the flat field, alone or followed by the dark field
// (field_steps.h, the other forms' loop).
//
// Byte samples go sixteen a vector, widened to 32-bit lanes as they are
// read and narrowed back with unsigned saturation, which is the limit to
// 255 (they never exceed it, nor need it before the product).  Words go 32
// a vector, limited to the largest sample, widened in two halves and
// narrowed back with unsigned saturation, then limited again.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "api/processor_features.h"

ZECAM_AVX512_CODE_BEGIN

#define ZECAM_FIELD_INLINE __attribute__((target(ZECAM_AVX512_TARGET), always_inline)) inline
#include "pipeline/field_steps.h"

namespace zecam {
namespace {

// Sixteen samples in 32-bit lanes times their gains, shifted.
ZECAM_FIELD_INLINE __m512i Gain(__m512i lanes, const uint32_t* gain) {
  return _mm512_srli_epi32(_mm512_mullo_epi32(lanes, _mm512_loadu_si512(gain)), 12);
}

struct Avx512Bytes {
  static constexpr size_t kSamples = 16;

  ZECAM_FIELD_INLINE explicit Avx512Bytes(uint32_t) {}

  static ZECAM_FIELD_INLINE __m128i Flat(const uint8_t* raw, const uint32_t* gain) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw));
    return _mm512_cvtusepi32_epi8(Gain(_mm512_cvtepu8_epi32(s), gain));
  }
  static ZECAM_FIELD_INLINE __m128i LessDark(__m128i v, const uint8_t* dark) {
    return _mm_subs_epu8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(dark)));
  }
  static ZECAM_FIELD_INLINE void Store(uint8_t* raw, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(raw), v);
  }
};

struct Avx512Words {
  static constexpr size_t kSamples = 32;

  __m512i top;

  ZECAM_FIELD_INLINE explicit Avx512Words(uint32_t max)
      : top(_mm512_set1_epi16(static_cast<int16_t>(max))) {}

  ZECAM_FIELD_INLINE __m512i Flat(const uint16_t* raw, const uint32_t* gain) const {
    const __m512i limited = _mm512_min_epu16(_mm512_loadu_si512(raw), top);
    const __m256i low = _mm512_cvtusepi32_epi16(
        Gain(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(limited)), gain));
    const __m256i high = _mm512_cvtusepi32_epi16(
        Gain(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(limited, 1)), gain + 16));
    return _mm512_min_epu16(_mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1), top);
  }
  static ZECAM_FIELD_INLINE __m512i LessDark(__m512i v, const uint16_t* dark) {
    return _mm512_subs_epu16(v, _mm512_loadu_si512(dark));
  }
  static ZECAM_FIELD_INLINE void Store(uint16_t* raw, __m512i v) { _mm512_storeu_si512(raw, v); }
};

template <typename T>
using Avx512Form = std::conditional_t<sizeof(T) == 1, Avx512Bytes, Avx512Words>;

}  // namespace

template <typename T>
size_t FieldVectorsAvx512(size_t count, T* raw, uint32_t max, const uint32_t* gain, const T* dark) {
  return field_steps::Correct(Avx512Form<T>(max), count, raw, gain, dark);
}

template size_t FieldVectorsAvx512<uint8_t>(size_t, uint8_t*, uint32_t, const uint32_t*,
                                            const uint8_t*);
template size_t FieldVectorsAvx512<uint16_t>(size_t, uint16_t*, uint32_t, const uint32_t*,
                                             const uint16_t*);

}  // namespace zecam

ZECAM_AVX512_CODE_END
