// The AVX2 form of the 4:2:0 conversion: 32 pixels of two rows a step
// (rgb_to_yuv_step.h, the AVX-512 form's own).
//
// A register takes 8 pixels, four in each 128-bit lane: the lane is loaded
// with the 16 bytes that hold its four pixels' 12, and byte shuffles within
// it spread them into the pair and single lanes.  The sums are narrowed by
// saturating packs, which keep them (every plane's value is a byte), and a
// permute puts the packs' lanes back in order.
#include <immintrin.h>

#include <cstdint>

#include "rgb_to_yuv.h"

#define RGB_TO_YUV_INLINE __attribute__((target("avx2"), always_inline)) inline
#include "rgb_to_yuv_step.h"

namespace zenam {
namespace {

using yuv_weights::Offsets;
using yuv_weights::OffsetsOf;

// The 24 bytes of 8 pixels load as bytes 0 to 15 into the first lane and
// bytes 8 to 23 into the second, so that no load reaches past them; pixel
// 4 (the second lane's first) then lies at the second lane's byte 4.
constexpr int kSecondLaneLoad = 8;

// The shuffles of both lanes: pixel j of the lane's four into lane j's
// halves (red and green) or lowest byte (blue); -1 gives 0.
struct SpreadIndex {
  int8_t pair[32];
  int8_t single[32];
  constexpr explicit SpreadIndex(Offsets o) : pair(), single() {
    for (int lane = 0; lane < 2; ++lane)
      for (int j = 0; j < 4; ++j) {
        const int p = 3 * j + (lane ? 12 - kSecondLaneLoad : 0);
        int8_t* pair_lane = pair + 16 * lane + 4 * j;
        int8_t* single_lane = single + 16 * lane + 4 * j;
        pair_lane[0] = static_cast<int8_t>(p + o.r);
        pair_lane[1] = -1;
        pair_lane[2] = static_cast<int8_t>(p + o.g);
        pair_lane[3] = -1;
        single_lane[0] = static_cast<int8_t>(p + o.b);
        single_lane[1] = single_lane[2] = single_lane[3] = -1;
      }
  }
};
alignas(32) constexpr SpreadIndex kSpreadIndex[2] = {SpreadIndex(OffsetsOf(PixelOrder::kRgb)),
                                                     SpreadIndex(OffsetsOf(PixelOrder::kBgr))};

struct Avx2Ops {
  using V = __m256i;
  static constexpr int kLanes = 8;
  static RGB_TO_YUV_INLINE V Splat32(int v) { return _mm256_set1_epi32(v); }
  static RGB_TO_YUV_INLINE V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
  static RGB_TO_YUV_INLINE V ShiftRightArithmetic32(V a, int n) { return _mm256_srai_epi32(a, n); }
  static RGB_TO_YUV_INLINE V MultiplyPairs(V a, V b) { return _mm256_madd_epi16(a, b); }

  struct Spread {
    V pair, single;
    RGB_TO_YUV_INLINE explicit Spread(PixelOrder order) {
      const SpreadIndex& index = kSpreadIndex[order == PixelOrder::kRgb ? 0 : 1];
      pair = _mm256_load_si256(reinterpret_cast<const __m256i*>(index.pair));
      single = _mm256_load_si256(reinterpret_cast<const __m256i*>(index.single));
    }
  };
  static RGB_TO_YUV_INLINE void Load(const uint8_t* p, const Spread& s, V pair[4], V single[4]) {
    for (int r = 0; r < 4; ++r, p += 24) {
      const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kSecondLaneLoad));
      const V pixels = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
      pair[r] = _mm256_shuffle_epi8(pixels, s.pair);
      single[r] = _mm256_shuffle_epi8(pixels, s.single);
    }
  }
  // The adjacent sums of each lane, a's and b's side by side, then the
  // 64-bit pieces in order.
  static RGB_TO_YUV_INLINE V AdjacentSums(V a, V b) {
    return _mm256_permute4x64_epi64(_mm256_hadd_epi32(a, b), 0xD8);
  }
  // Words a0-3 b0-3 | a4-7 b4-7, bytes of both twice, then a0-3 a4-7 b0-3
  // b4-7 from their 32-bit pieces.
  static RGB_TO_YUV_INLINE void StoreBytes(V a, V b, uint8_t* out) {
    const V words = _mm256_packs_epi32(a, b);
    const V bytes = _mm256_packus_epi16(words, words);
    const V ordered = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(ordered));
  }
};

}  // namespace

__attribute__((target("avx2"))) int BlockRowsAvx2(const uint8_t* top, const uint8_t* bottom,
                                                  PixelOrder order, int width,
                                                  const YuvPlanes& planes, int y) {
  return BlockStep<Avx2Ops>::Rows(top, bottom, order, width, planes, y);
}

}  // namespace zenam
