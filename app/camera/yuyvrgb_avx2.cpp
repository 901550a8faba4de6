// The AVX2 form of the YUYV conversion: 32 pixels a step, the colours of
// yuyv_step.h (the AVX-512 form's own).
//
// A step's 96 bytes of output are six 16-byte pieces.  Each 128-bit lane
// converts the 8 pixels that cover one piece, and a byte shuffle of its
// colours within the lane gives the piece, so a register of two lanes
// gives 32 bytes of output in order: three registers a step, each stored
// whole.  The lanes' pixels overlap; a step reads only its own 64 bytes.
#include <immintrin.h>

#include <cstdint>

#include "camera/yuyvrgb.h"

#define YUYV_STEP_INLINE __attribute__((target("avx2"), always_inline)) inline
#include "camera/yuyv_step.h"

namespace {

struct Avx2Ops {
  using V = __m256i;
  static YUYV_STEP_INLINE V Zero() { return _mm256_setzero_si256(); }
  static YUYV_STEP_INLINE V Splat16(int16_t v) { return _mm256_set1_epi16(v); }
  static YUYV_STEP_INLINE V Splat32(int32_t v) { return _mm256_set1_epi32(v); }
  static YUYV_STEP_INLINE V Lanes(__m128i v) { return _mm256_broadcastsi128_si256(v); }
  static YUYV_STEP_INLINE V And(V a, V b) { return _mm256_and_si256(a, b); }
  static YUYV_STEP_INLINE V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
  static YUYV_STEP_INLINE V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
  static YUYV_STEP_INLINE V ShiftLeft16(V a, int n) { return _mm256_slli_epi16(a, n); }
  static YUYV_STEP_INLINE V ShiftRightLogical16(V a, int n) { return _mm256_srli_epi16(a, n); }
  static YUYV_STEP_INLINE V MultiplyHigh16(V a, V b) { return _mm256_mulhi_epi16(a, b); }
  static YUYV_STEP_INLINE V MultiplyPairs(V a, V b) { return _mm256_madd_epi16(a, b); }
  static YUYV_STEP_INLINE V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
  static YUYV_STEP_INLINE V Sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
  static YUYV_STEP_INLINE V ShiftLeft32(V a, int n) { return _mm256_slli_epi32(a, n); }
  static YUYV_STEP_INLINE V ShiftRightArithmetic32(V a, int n) { return _mm256_srai_epi32(a, n); }
  static YUYV_STEP_INLINE V Shuffle8(V a, V index) { return _mm256_shuffle_epi8(a, index); }
  static YUYV_STEP_INLINE V PackUnsigned16(V a, V b) { return _mm256_packus_epi16(a, b); }
};

using Step = YuyvStep<Avx2Ops>;

constexpr int kStepPixels = 32, kPieces = 6;

// Piece p's lane: the pixels from its first one, made even (a whole YUYV
// pair), yet no later than the step's last 8.  A piece spans at most 6
// pixels, so the lane's 8 cover it.
constexpr int PieceFirstPixel(int p) {
  const int first = 16 * p / 3 - (16 * p / 3) % 2;
  return first < kStepPixels - 8 ? first : kStepPixels - 8;
}

// The shuffles of register r (pieces 2r and 2r + 1 in its lanes): output
// byte 3i + c of pixel i, the lane's pixel q = i - PieceFirstPixel, is red
// (c = 0) at byte q or green at 8 + q of the red and green, blue at byte q
// of the blue; -1 gives 0.
struct Interleave {
  int8_t redGreen[kPieces / 2][32] = {};
  int8_t blue[kPieces / 2][32] = {};
  constexpr Interleave() {
    for (int p = 0; p < kPieces; ++p)
      for (int j = 0; j < 16; ++j) {
        const int at = 16 * p + j, q = at / 3 - PieceFirstPixel(p), c = at % 3;
        redGreen[p / 2][16 * (p % 2) + j] = static_cast<int8_t>(c == 2 ? -1 : 8 * c + q);
        blue[p / 2][16 * (p % 2) + j] = static_cast<int8_t>(c == 2 ? q : -1);
      }
  }
};
alignas(32) constexpr Interleave kInterleave{};

YUYV_STEP_INLINE __m256i Load(const int8_t (&index)[32]) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(index));
}

}  // namespace

__attribute__((target("avx2"))) int yuyvStepsAvx2(const uint8_t* in, uint8_t* out, int width) {
  const Step::Constants k = Step::Load();
  int x = 0;
  for (; x + kStepPixels <= width; x += kStepPixels, in += 2 * kStepPixels, out += 3 * kStepPixels) {
    for (int r = 0; r < kPieces / 2; ++r) {
      const __m128i low =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * PieceFirstPixel(2 * r)));
      const __m128i high =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * PieceFirstPixel(2 * r + 1)));
      const Step::Colours c =
          Step::Convert(k, _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1));
      const __m256i pieces =
          _mm256_or_si256(_mm256_shuffle_epi8(c.redGreen, Load(kInterleave.redGreen[r])),
                          _mm256_shuffle_epi8(c.blueTwice, Load(kInterleave.blue[r])));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * r), pieces);
    }
  }
  return x;
}
