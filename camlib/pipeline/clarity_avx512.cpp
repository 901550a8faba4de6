// The AVX-512 form of the clarity factor's byte rows: 32 pixels a step
// (clarity_steps.h, the AVX2 form's own), their bytes spread into 16-bit
// lanes by two-register byte permutes.

#include <immintrin.h>

#include <cstdint>

#include "api/processor_features.h"
#include "pipeline/clarity_rows.h"

ZECAM_AVX512_CODE_BEGIN

#define CLARITY_STEP_INLINE __attribute__((target(ZECAM_AVX512_TARGET), always_inline)) inline
#include "pipeline/clarity_steps.h"

namespace zecam::clarity {
namespace {

// Byte c of pixel i (of kSamples bytes) of 32 pixels into the low byte of
// word i: the index of a two-register byte permute.
template <int kSamples>
struct ChannelIndex {
  uint8_t index[3][64];
  constexpr ChannelIndex() : index() {
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 32; ++i) index[c][2 * i] = static_cast<uint8_t>(kSamples * i + c);
  }
};
template <int kSamples>
constexpr ChannelIndex<kSamples> kChannelIndex;

// The permute's result keeps its even bytes, the channel's, and zeroes the
// high byte of each lane.
constexpr __mmask64 kEvenBytes = 0x5555555555555555ull;

struct Avx512Ops {
  using V = __m512i;
  static constexpr uint32_t kPixels = 32;
  static CLARITY_STEP_INLINE V Zero() { return _mm512_setzero_si512(); }
  static CLARITY_STEP_INLINE V Splat16(int16_t v) { return _mm512_set1_epi16(v); }
  static CLARITY_STEP_INLINE V Add16(V a, V b) { return _mm512_add_epi16(a, b); }
  static CLARITY_STEP_INLINE V MultiplyHighUnsigned16(V a, V b) { return _mm512_mulhi_epu16(a, b); }
  static CLARITY_STEP_INLINE V MultiplyPairs(V a, V b) { return _mm512_madd_epi16(a, b); }
  static CLARITY_STEP_INLINE V Add32(V a, V b) { return _mm512_add_epi32(a, b); }
  static CLARITY_STEP_INLINE V Grey(const uint8_t* p) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
  // The 32 kSamples bytes begin `low` and continue in `high`.
  template <int kSamples>
  static CLARITY_STEP_INLINE void Channels(const uint8_t* p, V channels[3]) {
    constexpr int kBytes = kSamples * 32;
    const __m512i low = _mm512_loadu_si512(p);
    const __m512i high = kBytes == 128 ? _mm512_loadu_si512(p + 64)
                                       : _mm512_castsi256_si512(_mm256_loadu_si256(
                                             reinterpret_cast<const __m256i*>(p + 64)));
    for (int c = 0; c < 3; ++c)
      channels[c] = _mm512_maskz_permutex2var_epi8(
          kEvenBytes, low, _mm512_loadu_si512(kChannelIndex<kSamples>.index[c]), high);
  }
  static CLARITY_STEP_INLINE uint64_t SumLanes32(V v) {
    const __m512i low = _mm512_cvtepu32_epi64(_mm512_castsi512_si256(v));
    const __m512i high = _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(v, 1));
    return static_cast<uint64_t>(_mm512_reduce_add_epi64(_mm512_add_epi64(low, high)));
  }
};

template <int kSamples>
__attribute__((target(ZECAM_AVX512_TARGET))) void Row(const uint8_t* px, uint32_t w, Sums* sums) {
  ByteRowSteps<Avx512Ops, kSamples>::Add(px, w, sums);
}

}  // namespace

ByteRow ByteRowAvx512(int samples) {
  return samples == 1 ? Row<1> : samples == 3 ? Row<3> : Row<4>;
}

}  // namespace zecam::clarity

ZECAM_AVX512_CODE_END
