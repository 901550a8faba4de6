// The AVX-512 form of the YUYV conversion: 32 pixels a step, the colours of
// yuyv_step.h (the AVX2 form's own) interleaved by two-register byte
// permutes.
#include <immintrin.h>

#include <cstdint>

#include "api/processor_features.h"
#include "camera/yuyvrgb.h"

ZECAM_AVX512_CODE_BEGIN

#define YUYV_STEP_INLINE __attribute__((target(ZECAM_AVX512_TARGET), always_inline)) inline
#include "camera/yuyv_step.h"

namespace {

struct Avx512Ops {
  using V = __m512i;
  static YUYV_STEP_INLINE V Zero() { return _mm512_setzero_si512(); }
  static YUYV_STEP_INLINE V Splat16(int16_t v) { return _mm512_set1_epi16(v); }
  static YUYV_STEP_INLINE V Splat32(int32_t v) { return _mm512_set1_epi32(v); }
  static YUYV_STEP_INLINE V Lanes(__m128i v) { return _mm512_broadcast_i32x4(v); }
  static YUYV_STEP_INLINE V And(V a, V b) { return _mm512_and_si512(a, b); }
  static YUYV_STEP_INLINE V Add16(V a, V b) { return _mm512_add_epi16(a, b); }
  static YUYV_STEP_INLINE V Sub16(V a, V b) { return _mm512_sub_epi16(a, b); }
  static YUYV_STEP_INLINE V ShiftLeft16(V a, int n) { return _mm512_slli_epi16(a, n); }
  static YUYV_STEP_INLINE V ShiftRightLogical16(V a, int n) { return _mm512_srli_epi16(a, n); }
  static YUYV_STEP_INLINE V MultiplyHigh16(V a, V b) { return _mm512_mulhi_epi16(a, b); }
  static YUYV_STEP_INLINE V MultiplyPairs(V a, V b) { return _mm512_madd_epi16(a, b); }
  static YUYV_STEP_INLINE V Add32(V a, V b) { return _mm512_add_epi32(a, b); }
  static YUYV_STEP_INLINE V Sub32(V a, V b) { return _mm512_sub_epi32(a, b); }
  static YUYV_STEP_INLINE V ShiftLeft32(V a, int n) { return _mm512_slli_epi32(a, n); }
  static YUYV_STEP_INLINE V ShiftRightArithmetic32(V a, int n) { return _mm512_srai_epi32(a, n); }
  static YUYV_STEP_INLINE V Shuffle8(V a, V index) { return _mm512_shuffle_epi8(a, index); }
  static YUYV_STEP_INLINE V PackUnsigned16(V a, V b) { return _mm512_packus_epi16(a, b); }
};

using Step = YuyvStep<Avx512Ops>;

// Output byte 3i + c (i < 32 pixels, c < 3) of 96 from the colours: red
// and green of pixel 8q + k at bytes 16q + k and 16q + 8 + k of the first
// register, blue at 16q + k of the second (64 on in the index).
struct Interleave {
  uint8_t index[96];
  constexpr Interleave() : index() {
    for (int i = 0; i < 32; ++i) {
      const int base = 16 * (i / 8) + i % 8;
      index[3 * i] = uint8_t(base);
      index[3 * i + 1] = uint8_t(base + 8);
      index[3 * i + 2] = uint8_t(64 + base);
    }
  }
};
constexpr Interleave kInterleave;

}  // namespace

__attribute__((target(ZECAM_AVX512_TARGET))) int yuyvStepsAvx512(const uint8_t* in, uint8_t* out,
                                                                 int width) {
  const Step::Constants k = Step::Load();
  const __m512i first = _mm512_loadu_si512(kInterleave.index);
  const __m512i second = _mm512_castsi256_si512(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kInterleave.index + 64)));
  int x = 0;
  for (; x + 32 <= width; x += 32, in += 64, out += 96) {
    const Step::Colours c = Step::Convert(k, _mm512_loadu_si512(in));
    _mm512_storeu_si512(out, _mm512_permutex2var_epi8(c.redGreen, first, c.blueTwice));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(out + 64),
        _mm512_castsi512_si256(_mm512_permutex2var_epi8(c.redGreen, second, c.blueTwice)));
  }
  return x;
}

ZECAM_AVX512_CODE_END
