// 256-entry byte tables looked up 32 bytes at a time with AVX2 byte
// shuffles, for the forms of the pixel kernels built for AVX2.
//
// A shuffle looks up 16 entries by the low four bits of each index, so a
// table is held as sixteen 16-entry parts, each twice (once for each
// 128-bit lane).  All sixteen are looked up by the index's low four bits,
// and a tree of byte blends picks the part of its high four bits, one bit a
// level: 16 shuffles and 15 blends for 32 look-ups.
#ifndef ZECAM_PIPELINE_BYTE_TABLE_AVX2_H
#define ZECAM_PIPELINE_BYTE_TABLE_AVX2_H

#include <immintrin.h>

#include <cstdint>

namespace zecam {

struct ByteTableParts {
  alignas(32) uint8_t part[16][32] = {};
};

// The parts of `table` (256 entries).
inline void SplitByteTable(const uint8_t* table, ByteTableParts* parts) {
  for (int p = 0; p < 16; ++p)
    for (int l = 0; l < 16; ++l) parts->part[p][l] = parts->part[p][16 + l] = table[16 * p + l];
}

__attribute__((target("avx2"), always_inline)) inline __m256i LookUpBytesAvx2(
    const ByteTableParts& parts, __m256i x) {
  const auto* part = reinterpret_cast<const __m256i*>(parts.part);
  // The low four bits with bit 7 clear, which the shuffles read.
  const __m256i low = _mm256_and_si256(x, _mm256_set1_epi8(0x0F));
  __m256i found[16];
  for (int p = 0; p < 16; ++p) found[p] = _mm256_shuffle_epi8(_mm256_load_si256(part + p), low);
  // Level b chooses by bit 4 + b of the index, moved into bit 7 of its
  // byte (a shift of the words moves no bit into bit 7 from the other
  // byte).
  for (int level = 0, n = 16; level < 4; ++level, n /= 2) {
    const __m256i choose = _mm256_slli_epi16(x, 3 - level);
    for (int p = 0; p < n / 2; ++p)
      found[p] = _mm256_blendv_epi8(found[2 * p], found[2 * p + 1], choose);
  }
  return found[0];
}

}  // namespace zecam

#endif  // ZECAM_PIPELINE_BYTE_TABLE_AVX2_H
