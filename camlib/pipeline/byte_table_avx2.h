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

namespace byte_table_avx2 {

// Entries of parts `first` to first + kParts - 1 for the index's low four
// bits `low`, chosen by its bits from bit 4 on (`choose[b]`: bit 4 + b
// moved into bit 7 of its byte), depth first, so that few values are live
// at once.
template <int kParts>
__attribute__((target("avx2"), always_inline)) inline __m256i Pick(const __m256i* part, int first,
                                                                   __m256i low,
                                                                   const __m256i choose[4]) {
  if constexpr (kParts == 1) {
    return _mm256_shuffle_epi8(_mm256_load_si256(part + first), low);
  } else {
    constexpr int kLevel = kParts == 2 ? 0 : kParts == 4 ? 1 : kParts == 8 ? 2 : 3;
    const __m256i below = Pick<kParts / 2>(part, first, low, choose);
    const __m256i above = Pick<kParts / 2>(part, first + kParts / 2, low, choose);
    return _mm256_blendv_epi8(below, above, choose[kLevel]);
  }
}

}  // namespace byte_table_avx2

__attribute__((target("avx2"), always_inline)) inline __m256i LookUpBytesAvx2(
    const ByteTableParts& parts, __m256i x) {
  // The low four bits with bit 7 clear, which the shuffles read, and bits
  // 4 to 7 each moved into bit 7 by doubling the bytes.
  const __m256i low = _mm256_and_si256(x, _mm256_set1_epi8(0x0F));
  __m256i choose[4];
  choose[3] = x;
  for (int b = 2; b >= 0; --b) choose[b] = _mm256_add_epi8(choose[b + 1], choose[b + 1]);
  return byte_table_avx2::Pick<16>(reinterpret_cast<const __m256i*>(parts.part), 0, low, choose);
}

}  // namespace zecam

#endif  // ZECAM_PIPELINE_BYTE_TABLE_AVX2_H
