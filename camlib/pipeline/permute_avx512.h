// What the AVX-512 forms of the pixel kernels do with byte and word
// permutes (VBMI and BW): 256-entry byte tables, and pixels of interleaved
// samples split into planes of one sample and joined again.
//
// A table is held in four 512-bit registers.  A two-register byte permute
// reads the low seven bits of each index, so one permute looks up the
// first 128 entries and another the last 128, and the index's top bit
// chooses between them: three instructions for 64 look-ups.
//
// A plane holds one sample of the pixels of kChannels registers (64 bytes
// or 32 words each): two permutes gather it or put it back.  Helpers are
// always inlined into functions built for the same instructions
// (ZECAM_AVX512_FUNCTION, the set of api/processor_features.h).
#ifndef ZECAM_PIPELINE_PERMUTE_AVX512_H
#define ZECAM_PIPELINE_PERMUTE_AVX512_H

#include <immintrin.h>

#include <cstdint>
#include <type_traits>

#include "api/processor_features.h"

#define ZECAM_AVX512_FUNCTION __attribute__((target(ZECAM_AVX512_TARGET)))
#define ZECAM_AVX512_INLINE ZECAM_AVX512_FUNCTION __attribute__((always_inline)) inline

namespace zecam::avx512 {

struct ByteTable {
  __m512i quarter[4];
};

ZECAM_AVX512_INLINE ByteTable LoadByteTable(const uint8_t* table) {
  ByteTable t;
  for (int q = 0; q < 4; ++q) t.quarter[q] = _mm512_loadu_si512(table + 64 * q);
  return t;
}

ZECAM_AVX512_INLINE __m512i LookUpBytes(const ByteTable& t, __m512i index) {
  const __m512i low = _mm512_permutex2var_epi8(t.quarter[0], index, t.quarter[1]);
  const __m512i high = _mm512_permutex2var_epi8(t.quarter[2], index, t.quarter[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

// The mask of the first `count` bytes of a register (none for 0 or less,
// all for 64 or more).
ZECAM_AVX512_INLINE __mmask64 FirstBytes(int count) {
  if (count <= 0) return 0;
  return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
}

// Permutes of samples of type T: index bits beyond the two registers'
// elements are ignored.
template <typename T>
ZECAM_AVX512_INLINE __m512i Permute2(__m512i a, __m512i index, __m512i b) {
  if constexpr (sizeof(T) == 1) return _mm512_permutex2var_epi8(a, index, b);
  return _mm512_permutex2var_epi16(a, index, b);
}
// `kept` where `mask` is clear, else `a` permuted by `index`.
template <typename T>
ZECAM_AVX512_INLINE __m512i MaskPermute(__m512i kept, uint64_t mask, __m512i index, __m512i a) {
  if constexpr (sizeof(T) == 1) return _mm512_mask_permutexvar_epi8(kept, mask, index, a);
  return _mm512_mask_permutexvar_epi16(kept, static_cast<__mmask32>(mask), index, a);
}

// The indices and masks between kChannels registers of pixels and three
// planes of samples of type T.
template <typename T, int kChannels>
struct PlanePermutes {
  static constexpr int kPerRegister = 64 / static_cast<int>(sizeof(T));
  using Index = std::conditional_t<sizeof(T) == 1, uint8_t, uint16_t>;

  // Plane s, element i: sample s of pixel i within its pair of registers.
  Index gather[3][kPerRegister] = {};
  // Three samples: the elements of plane s held by the third register.
  uint64_t gatherThird[3] = {};
  // Pixel register r, element m: for samples 0 and 1 the pixel's element in
  // planes 0 and 1 side by side, for sample 2 its element in plane 2.
  Index scatter[kChannels][kPerRegister] = {};
  uint64_t scatterThird[kChannels] = {};  // elements of register r holding sample 2
  uint64_t samples[kChannels] = {};       // elements of register r holding samples 0 to 2

  constexpr PlanePermutes() {
    constexpr int n = kPerRegister;
    for (int s = 0; s < 3; ++s)
      for (int i = 0; i < n; ++i) {
        const int element = kChannels * i + s;
        gather[s][i] = static_cast<Index>(element % (2 * n));
        if (kChannels == 3 && element >= 2 * n) gatherThird[s] |= uint64_t{1} << i;
      }
    for (int r = 0; r < kChannels; ++r)
      for (int m = 0; m < n; ++m) {
        const int element = n * r + m, pixel = element / kChannels, sample = element % kChannels;
        scatter[r][m] = static_cast<Index>(pixel + (sample == 1 ? n : 0));
        if (sample == 2) scatterThird[r] |= uint64_t{1} << m;
        if (sample < 3) samples[r] |= uint64_t{1} << m;
      }
  }
};
template <typename T, int kChannels>
constexpr PlanePermutes<T, kChannels> kPlanePermutes{};

// Sample s of the pixels in `pixels` as a plane.
template <typename T, int kChannels>
ZECAM_AVX512_INLINE __m512i GatherPlane(const __m512i (&pixels)[kChannels], int s) {
  const PlanePermutes<T, kChannels>& k = kPlanePermutes<T, kChannels>;
  const __m512i index = _mm512_loadu_si512(k.gather[s]);
  const __m512i first = Permute2<T>(pixels[0], index, pixels[1]);
  if constexpr (kChannels == 3) {
    return MaskPermute<T>(first, k.gatherThird[s], index, pixels[2]);
  } else {
    const __m512i second = Permute2<T>(pixels[2], index, pixels[3]);
    return _mm512_mask_blend_epi64(0xF0, first, second);
  }
}

// Pixel register r of the pixels whose samples 0 to 2 are `planes`; a
// fourth sample holds nothing meaningful (leave it out of the store).
template <typename T, int kChannels>
ZECAM_AVX512_INLINE __m512i ScatterPlanes(const __m512i (&planes)[3], int r) {
  const PlanePermutes<T, kChannels>& k = kPlanePermutes<T, kChannels>;
  const __m512i index = _mm512_loadu_si512(k.scatter[r]);
  const __m512i first_two = Permute2<T>(planes[0], index, planes[1]);
  return MaskPermute<T>(first_two, k.scatterThird[r], index, planes[2]);
}

}  // namespace zecam::avx512

#endif  // ZECAM_PIPELINE_PERMUTE_AVX512_H
