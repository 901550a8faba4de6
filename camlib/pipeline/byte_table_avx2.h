// 256-entry byte tables looked up 32 bytes at a time with AVX2 byte
// shuffles, for the forms of the pixel kernels built for AVX2.
//
// A shuffle looks up 16 entries by the low four bits of each index, so a
// table is held as sixteen 16-entry parts, each twice (once for each
// 128-bit lane).  All sixteen are looked up by the index's low four bits.
// A shuffle gives 0 where the index has bit 7 set, so each part of the
// lower half is looked up by the index itself and each of the upper half by
// the index with bit 7 flipped: parts p and p + 8 then join by an OR, which
// any vector port runs, and a tree of byte blends picks among the eight
// joined parts by bits 4 to 6, one bit a level: 16 shuffles, 8 ORs and 7
// blends for 32 look-ups (a tree of blends alone takes 15, which share the
// shuffles' ports and cost a third more time).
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

// Entries of parts `first` to first + kParts - 1 (and of the parts 8 on,
// joined with them) for the indices `lower` and `upper` (bit 7 flipped),
// chosen by the index's bits 4 to 6 (`choose[b]`: bit 4 + b moved into bit
// 7 of its byte), depth first, so that few values are live at once.
template <int kParts>
__attribute__((target("avx2"), always_inline)) inline __m256i Pick(const __m256i* part, int first,
                                                                   __m256i lower, __m256i upper,
                                                                   const __m256i choose[3]) {
  if constexpr (kParts == 1) {
    return _mm256_or_si256(_mm256_shuffle_epi8(_mm256_load_si256(part + first), lower),
                           _mm256_shuffle_epi8(_mm256_load_si256(part + first + 8), upper));
  } else {
    constexpr int kLevel = kParts == 2 ? 0 : kParts == 4 ? 1 : 2;
    const __m256i below = Pick<kParts / 2>(part, first, lower, upper, choose);
    const __m256i above = Pick<kParts / 2>(part, first + kParts / 2, lower, upper, choose);
    return _mm256_blendv_epi8(below, above, choose[kLevel]);
  }
}

}  // namespace byte_table_avx2

__attribute__((target("avx2"), always_inline)) inline __m256i LookUpBytesAvx2(
    const ByteTableParts& parts, __m256i x) {
  // The shuffles read bits 0 to 3 and 7 alone; bits 4 to 6 are each moved
  // into bit 7 by doubling the bytes.
  const __m256i upper = _mm256_xor_si256(x, _mm256_set1_epi8(static_cast<char>(0x80)));
  __m256i choose[3];
  choose[2] = _mm256_add_epi8(x, x);
  choose[1] = _mm256_add_epi8(choose[2], choose[2]);
  choose[0] = _mm256_add_epi8(choose[1], choose[1]);
  return byte_table_avx2::Pick<8>(reinterpret_cast<const __m256i*>(parts.part), 0, x, upper,
                                  choose);
}

}  // namespace zecam

#endif  // ZECAM_PIPELINE_BYTE_TABLE_AVX2_H
