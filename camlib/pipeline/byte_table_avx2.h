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
//
// A table whose entries never span more than 15 within an aligned group of
// eight (a tone curve's do) is also held split: the least entry of each
// group, a table of 32, and each entry's rise above it, four bits, two
// entries to a byte.  The rises fill eight 16-entry parts, looked up by the
// index's low four bits and picked by bits 4 to 6; bit 7 picks the half of
// the byte; two shuffles look the group's least entry up: 10 shuffles
// and 28 steps in all for 32 look-ups instead of 16 and 35.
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

// A table held split (see above).
struct ByteTableSplit {
  // The least entries of groups 0 to 15 and 16 to 31.
  alignas(32) uint8_t least[2][32] = {};
  // Part q: entry 16q + l's rise in the low four bits of byte l, entry
  // 16(q + 8) + l's in the high four.
  alignas(32) uint8_t rise[8][32] = {};
};

// The split of `table` (256 entries); false, with `split` undefined, when
// some group spans more than 15.
inline bool SplitByteTableRises(const uint8_t* table, ByteTableSplit* split) {
  uint8_t least[32];
  for (int g = 0; g < 32; ++g) {
    const uint8_t* group = table + 8 * g;
    uint8_t low = group[0], high = group[0];
    for (int i = 1; i < 8; ++i) {
      low = group[i] < low ? group[i] : low;
      high = group[i] > high ? group[i] : high;
    }
    if (high - low > 15) return false;
    least[g] = low;
  }
  for (int l = 0; l < 16; ++l) {
    split->least[0][l] = split->least[0][16 + l] = least[l];
    split->least[1][l] = split->least[1][16 + l] = least[16 + l];
  }
  for (int q = 0; q < 8; ++q)
    for (int l = 0; l < 16; ++l) {
      const int low = 16 * q + l, high = 16 * (q + 8) + l;
      const auto rises = static_cast<uint8_t>((table[low] - least[low / 8]) |
                                              (table[high] - least[high / 8]) << 4);
      split->rise[q][l] = split->rise[q][16 + l] = rises;
    }
  return true;
}

namespace byte_table_avx2 {

// `above` where bit 7 of a byte of `mask` is set, else `below`: the byte
// blend, written out.  GCC 12 turns _mm256_blendv_epi8 into a choice on
// the mask's sign and, where one mask serves several blends, compares the
// mask with zero first, an instruction more a mask on the busiest ports.
__attribute__((target("avx2"), always_inline)) inline __m256i BlendBytes(__m256i below,
                                                                         __m256i above,
                                                                         __m256i mask) {
  __m256i blended;
  asm("vpblendvb %3, %2, %1, %0" : "=x"(blended) : "x"(below), "xm"(above), "x"(mask));
  return blended;
}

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
    return BlendBytes(below, above, choose[kLevel]);
  }
}

// The bytes of rise parts `first` to first + kParts - 1 for the index's low
// four bits `low`, chosen by bits 4 to 6 as Pick chooses.
template <int kParts>
__attribute__((target("avx2"), always_inline)) inline __m256i PickRises(const __m256i* part,
                                                                        int first, __m256i low,
                                                                        const __m256i choose[3]) {
  if constexpr (kParts == 1) {
    return _mm256_shuffle_epi8(_mm256_load_si256(part + first), low);
  } else {
    constexpr int kLevel = kParts == 2 ? 0 : kParts == 4 ? 1 : 2;
    const __m256i below = PickRises<kParts / 2>(part, first, low, choose);
    const __m256i above = PickRises<kParts / 2>(part, first + kParts / 2, low, choose);
    return BlendBytes(below, above, choose[kLevel]);
  }
}

// Bits 4 to 6 of each index moved into bit 7, by doubling the bytes.
__attribute__((target("avx2"), always_inline)) inline void ChooseBits(__m256i x,
                                                                      __m256i choose[3]) {
  choose[2] = _mm256_add_epi8(x, x);
  choose[1] = _mm256_add_epi8(choose[2], choose[2]);
  choose[0] = _mm256_add_epi8(choose[1], choose[1]);
}

}  // namespace byte_table_avx2

__attribute__((target("avx2"), always_inline)) inline __m256i LookUpBytesAvx2(
    const ByteTableParts& parts, __m256i x) {
  // The shuffles read bits 0 to 3 and 7 alone; bits 4 to 6 are each moved
  // into bit 7 by doubling the bytes.
  const __m256i upper = _mm256_xor_si256(x, _mm256_set1_epi8(static_cast<char>(0x80)));
  __m256i choose[3];
  byte_table_avx2::ChooseBits(x, choose);
  return byte_table_avx2::Pick<8>(reinterpret_cast<const __m256i*>(parts.part), 0, x, upper,
                                  choose);
}

__attribute__((target("avx2"), always_inline)) inline __m256i LookUpSplitBytesAvx2(
    const ByteTableSplit& split, __m256i x) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  __m256i choose[3];
  byte_table_avx2::ChooseBits(x, choose);
  const __m256i both = byte_table_avx2::PickRises<8>(reinterpret_cast<const __m256i*>(split.rise),
                                                     0, _mm256_and_si256(x, nibble), choose);
  // Bit 7 picks the high four bits (what the 16-bit shift brings over
  // from the next byte lands in the four it clears).
  const __m256i rise =
      _mm256_and_si256(byte_table_avx2::BlendBytes(both, _mm256_srli_epi16(both, 4), x), nibble);
  // The group, bits 3 to 7: bits 3 to 6 index a table of 16, bit 7 picks
  // the table.
  const __m256i group = _mm256_and_si256(_mm256_srli_epi16(x, 3), nibble);
  const auto* least = reinterpret_cast<const __m256i*>(split.least);
  const __m256i base =
      byte_table_avx2::BlendBytes(_mm256_shuffle_epi8(_mm256_load_si256(least), group),
                                  _mm256_shuffle_epi8(_mm256_load_si256(least + 1), group), x);
  return _mm256_add_epi8(base, rise);
}

}  // namespace zecam

#endif  // ZECAM_PIPELINE_BYTE_TABLE_AVX2_H
