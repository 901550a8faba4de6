// 256-entry byte tables looked up 64 bytes at a time with AVX-512.
//
// A table is held in four 512-bit registers.  A two-register byte permute
// (VBMI) reads the low seven bits of each index, so one permute looks up
// the first 128 entries and another the last 128, and the index's top bit
// chooses between them: three instructions for 64 look-ups.  Helpers are
// always inlined into functions built for the same instructions
// (ZECAM_AVX512_TARGET).
#ifndef ZECAM_PIPELINE_BYTE_TABLE_AVX512_H
#define ZECAM_PIPELINE_BYTE_TABLE_AVX512_H

#include <immintrin.h>

#include <cstdint>

#define ZECAM_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define ZECAM_AVX512_INLINE ZECAM_AVX512_TARGET __attribute__((always_inline)) inline

namespace zecam {

struct ByteTable512 {
  __m512i quarter[4];
};

ZECAM_AVX512_INLINE ByteTable512 LoadByteTable512(const uint8_t* table) {
  ByteTable512 t;
  for (int q = 0; q < 4; ++q) t.quarter[q] = _mm512_loadu_si512(table + 64 * q);
  return t;
}

ZECAM_AVX512_INLINE __m512i LookUpBytes512(const ByteTable512& t, __m512i index) {
  const __m512i low = _mm512_permutex2var_epi8(t.quarter[0], index, t.quarter[1]);
  const __m512i high = _mm512_permutex2var_epi8(t.quarter[2], index, t.quarter[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

// The mask of the first `count` bytes of a register (none for 0 or less,
// all for 64 or more).
ZECAM_AVX512_INLINE __mmask64 FirstBytes512(int count) {
  if (count <= 0) return 0;
  return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
}

}  // namespace zecam

#endif  // ZECAM_PIPELINE_BYTE_TABLE_AVX512_H
