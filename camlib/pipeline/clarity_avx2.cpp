// The AVX2 form of the clarity factor's byte rows: 16 pixels a step
// (clarity_steps.h, the AVX-512 form's own).
//
// Each 128-bit lane takes 8 pixels, whose 3 or 4 bytes each (24 or 32)
// come in two loads of 16 bytes, the second from byte kSecond of the 8; a
// byte shuffle of each load within the lane spreads its bytes of a channel
// into 16-bit lanes, and the two are joined.

#include <immintrin.h>

#include <cstdint>

#include "pipeline/clarity_rows.h"

#define CLARITY_STEP_INLINE __attribute__((target("avx2"), always_inline)) inline
#include "pipeline/clarity_steps.h"

namespace zecam::clarity {
namespace {

template <int kSamples>
constexpr int kGroupBytes = 8 * kSamples;
template <int kSamples>
constexpr int kSecond = kGroupBytes<kSamples> - 16;

// Channel c of pixel i of a lane's 8 into the low byte of word i, from the
// first load where the first 16 bytes hold it, else from the second; -1
// gives 0.
template <int kSamples>
struct ChannelShuffles {
  int8_t first[3][32] = {};
  int8_t second[3][32] = {};
  constexpr ChannelShuffles() {
    for (int c = 0; c < 3; ++c)
      for (int lane = 0; lane < 32; lane += 16)
        for (int i = 0; i < 8; ++i) {
          const int at = kSamples * i + c;
          first[c][lane + 2 * i] = static_cast<int8_t>(at < 16 ? at : -1);
          second[c][lane + 2 * i] = static_cast<int8_t>(at < 16 ? -1 : at - kSecond<kSamples>);
          first[c][lane + 2 * i + 1] = second[c][lane + 2 * i + 1] = -1;
        }
  }
};
template <int kSamples>
alignas(32) constexpr ChannelShuffles<kSamples> kChannelShuffles{};

struct Avx2Ops {
  using V = __m256i;
  static constexpr uint32_t kPixels = 16;
  static CLARITY_STEP_INLINE V Zero() { return _mm256_setzero_si256(); }
  static CLARITY_STEP_INLINE V Splat16(int16_t v) { return _mm256_set1_epi16(v); }
  static CLARITY_STEP_INLINE V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
  static CLARITY_STEP_INLINE V MultiplyHighUnsigned16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
  static CLARITY_STEP_INLINE V MultiplyPairs(V a, V b) { return _mm256_madd_epi16(a, b); }
  static CLARITY_STEP_INLINE V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
  static CLARITY_STEP_INLINE V Grey(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  template <int kSamples>
  static CLARITY_STEP_INLINE void Channels(const uint8_t* p, V channels[3]) {
    constexpr int kGroup = kGroupBytes<kSamples>;
    const V first = Lanes(p, p + kGroup);
    const V second = Lanes(p + kSecond<kSamples>, p + kGroup + kSecond<kSamples>);
    const ChannelShuffles<kSamples>& s = kChannelShuffles<kSamples>;
    for (int c = 0; c < 3; ++c)
      channels[c] = _mm256_or_si256(
          _mm256_shuffle_epi8(first, _mm256_load_si256(reinterpret_cast<const V*>(s.first[c]))),
          _mm256_shuffle_epi8(second, _mm256_load_si256(reinterpret_cast<const V*>(s.second[c]))));
  }
  static CLARITY_STEP_INLINE uint64_t SumLanes32(V v) {
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<V*>(lanes), v);
    uint64_t sum = 0;
    for (uint32_t lane : lanes) sum += lane;
    return sum;
  }

 private:
  // 16 bytes from `low` in the first lane, 16 from `high` in the second.
  static CLARITY_STEP_INLINE V Lanes(const uint8_t* low, const uint8_t* high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
  }
};

template <int kSamples>
__attribute__((target("avx2"))) void Row(const uint8_t* px, uint32_t w, Sums* sums) {
  ByteRowSteps<Avx2Ops, kSamples>::Add(px, w, sums);
}

}  // namespace

ByteRow ByteRowAvx2(int samples) {
  return samples == 1 ? Row<1> : samples == 3 ? Row<3> : Row<4>;
}

}  // namespace zecam::clarity
