// The AVX-512 form of the 4:2:0 conversion: 64 pixels of two rows a step
// (rgb_to_yuv_step.h, the AVX2 form's own), each 32 pixels spread into
// 32-bit lanes by two-register byte permutes.
#include <immintrin.h>

#include <cstdint>

#include "api/processor_features.h"
#include "rgb_to_yuv.h"

ZECAM_AVX512_CODE_BEGIN

#define RGB_TO_YUV_INLINE __attribute__((target(ZECAM_AVX512_TARGET), always_inline)) inline
#include "rgb_to_yuv_step.h"

namespace zenam {
namespace {

using yuv_weights::Offsets;
using yuv_weights::OffsetsOf;

// Indexes of the permutes that spread 32 pixels (96 bytes) into 32-bit
// lanes: pixel 16h + j's red and green in the low bytes of lane j's halves,
// or its blue in the lowest byte.
struct SpreadIndex {
  uint8_t pair[2][64];
  uint8_t single[2][64];
  // An index below 64 picks a byte of the first register, 64 to 95 one of the second. For kBgr
  // with h = 1 and j = 0, p is 48: red comes from byte 50, green from 49 and blue from 48.
  constexpr explicit SpreadIndex(Offsets o) : pair(), single() {
    for (int h = 0; h < 2; ++h)
      for (int j = 0; j < 16; ++j) {
        const int p = 3 * (16 * h + j);
        pair[h][4 * j] = static_cast<uint8_t>(p + o.r);
        pair[h][4 * j + 2] = static_cast<uint8_t>(p + o.g);
        single[h][4 * j] = static_cast<uint8_t>(p + o.b);
      }
  }
};
constexpr SpreadIndex kSpreadIndex[2] = {SpreadIndex(OffsetsOf(PixelOrder::kRgb)),
                                         SpreadIndex(OffsetsOf(PixelOrder::kBgr))};
// One bit for each byte: 0x5 keeps bytes 0 and 2 of a lane, 0x1 keeps byte 0. The rest become
// zero; without the mask their index of 0 would copy the first byte in.
constexpr __mmask64 kPairBytes = 0x5555555555555555ull, kSingleBytes = 0x1111111111111111ull;

struct Avx512Ops {
  using V = __m512i;
  static constexpr int kLanes = 16;
  static RGB_TO_YUV_INLINE V Splat32(int v) { return _mm512_set1_epi32(v); }
  static RGB_TO_YUV_INLINE V Add32(V a, V b) { return _mm512_add_epi32(a, b); }
  static RGB_TO_YUV_INLINE V ShiftRightArithmetic32(V a, int n) { return _mm512_srai_epi32(a, n); }
  // The halves count as signed 16-bit numbers; a sample of at most 255, or a block's sum of at
  // most 1020, stays positive.
  static RGB_TO_YUV_INLINE V MultiplyPairs(V a, V b) { return _mm512_madd_epi16(a, b); }

  struct Spread {
    V pair[2], single[2];
    RGB_TO_YUV_INLINE explicit Spread(PixelOrder order) {
      const SpreadIndex& index = kSpreadIndex[order == PixelOrder::kRgb ? 0 : 1];
      for (int h = 0; h < 2; ++h) {
        pair[h] = _mm512_loadu_si512(index.pair[h]);
        single[h] = _mm512_loadu_si512(index.single[h]);
      }
    }
  };
  // Takes 64 pixels as two runs of 96 bytes. Register 2 * half + h holds 16 pixels in order, so
  // pixels 32 to 47 land in `pair[2]` and `single[2]`.
  static RGB_TO_YUV_INLINE void Load(const uint8_t* p, const Spread& s, V pair[4], V single[4]) {
    for (int half = 0; half < 2; ++half, p += 96) {
      const __m512i low = _mm512_loadu_si512(p);
      // Only 32 bytes are loaded, so the read ends with the run's last pixel. The cast leaves the
      // upper half undefined, which no index reaches.
      const __m512i high =
          _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)));
      for (int h = 0; h < 2; ++h) {
        pair[2 * half + h] = _mm512_maskz_permutex2var_epi8(kPairBytes, low, s.pair[h], high);
        single[2 * half + h] = _mm512_maskz_permutex2var_epi8(kSingleBytes, low, s.single[h], high);
      }
    }
  }
  // Indexes 16 and up select from `b`, so the sums come out in order with no further permute: lane
  // 0 is a0 + a1 and lane 8 is b0 + b1.
  static RGB_TO_YUV_INLINE V AdjacentSums(V a, V b) {
    const __m512i left =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i right = _mm512_add_epi32(left, _mm512_set1_epi32(1));
    return _mm512_add_epi32(_mm512_permutex2var_epi32(a, left, b),
                            _mm512_permutex2var_epi32(a, right, b));
  }
  // Narrows by keeping each lane's low byte, which loses nothing because the weighed values fit in
  // a byte.
  static RGB_TO_YUV_INLINE void StoreBytes(V a, V b, uint8_t* out) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm512_cvtepi32_epi8(a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm512_cvtepi32_epi8(b));
  }
};

}  // namespace

// The processor must have AVX-512, which RgbToYuv checks before it calls. Below 64 pixels of width
// nothing is written and the result is 0.
__attribute__((target(ZECAM_AVX512_TARGET))) int BlockRowsAvx512(const uint8_t* top,
                                                                 const uint8_t* bottom,
                                                                 PixelOrder order, int width,
                                                                 const YuvPlanes& planes, int y) {
  return BlockStep<Avx512Ops>::Rows(top, bottom, order, width, planes, y);
}

}  // namespace zenam

ZECAM_AVX512_CODE_END
