// The AVX-512 form of the colour kernel for byte images.
//
// A step takes 64 pixels: byte permutes gather each sample into a plane of
// 64 bytes, the matrix widens the planes to 32-bit lanes by unpacking and
// narrows its sums by packing (the one undoes the other's order within
// each 128-bit lane, so a plane comes back in pixel order), the tables are
// looked up per plane, and permutes spread the planes back over the pixels.

#include "pipeline/color_mix.h"
#include "pipeline/permute_avx512.h"

namespace zecam {
namespace {

using namespace avx512;

// A plane of bytes as 32-bit lanes in four registers, in the order the
// narrowing below undoes: bytes to words by unpacking with zero, words to
// pairs of words with `high` (zero, or another plane's words).
struct Words {
  __m512i low, high;
};
ZECAM_AVX512_INLINE Words Widen(__m512i plane) {
  const __m512i zero = _mm512_setzero_si512();
  return {_mm512_unpacklo_epi8(plane, zero), _mm512_unpackhi_epi8(plane, zero)};
}
ZECAM_AVX512_INLINE void Pair(Words a, Words b, __m512i out[4]) {
  out[0] = _mm512_unpacklo_epi16(a.low, b.low);
  out[1] = _mm512_unpackhi_epi16(a.low, b.low);
  out[2] = _mm512_unpacklo_epi16(a.high, b.high);
  out[3] = _mm512_unpackhi_epi16(a.high, b.high);
}
// Sums with 14 fraction bits back into a plane of bytes, clamped to 0..255:
// signed saturation to words keeps every value outside 0..255 outside it.
// (The shift is written on a vector type: GCC 12 warns about the shift
// intrinsic's undefined merge operand.)
ZECAM_AVX512_INLINE __m512i Whole(__m512i sums) {
  typedef int32_t Lanes __attribute__((vector_size(64)));
  return reinterpret_cast<__m512i>(reinterpret_cast<Lanes>(sums) >> 14);
}
ZECAM_AVX512_INLINE __m512i Narrow(const __m512i sums[4]) {
  const __m512i low = _mm512_packs_epi32(Whole(sums[0]), Whole(sums[1]));
  const __m512i high = _mm512_packs_epi32(Whole(sums[2]), Whole(sums[3]));
  return _mm512_packus_epi16(low, high);
}

template <int kChannels, bool kBgr, ByteMatrix kMatrix, bool kTable>
ZECAM_AVX512_FUNCTION int MixRow(const ByteMix& mix, uint8_t* row, int width) {
  constexpr int kRed = kBgr ? 2 : 0, kBlue = 2 - kRed;
  ByteTable table[3];
  if constexpr (kTable)
    for (int s = 0; s < 3; ++s) table[s] = LoadByteTable(mix.tables[s]);
  __m512i f[9];
  for (int i = 0; i < 9; ++i) f[i] = _mm512_set1_epi32(mix.laneFactors[i]);
  const PlanePermutes<uint8_t, kChannels>& permutes = kPlanePermutes<uint8_t, kChannels>;
  for (int x = 0; x < width; x += 64) {
    uint8_t* p = row + static_cast<size_t>(x) * kChannels;
    const int bytes = (width - x < 64 ? width - x : 64) * kChannels;
    __m512i pixels[kChannels];
    for (int r = 0; r < kChannels; ++r)
      pixels[r] = bytes == 64 * kChannels
                      ? _mm512_loadu_si512(p + 64 * r)
                      : _mm512_maskz_loadu_epi8(FirstBytes(bytes - 64 * r), p + 64 * r);
    __m512i plane[3];
    for (int s = 0; s < 3; ++s) plane[s] = GatherPlane<uint8_t, kChannels>(pixels, s);
    if constexpr (kMatrix != ByteMatrix::kNone) {
      const Words r = Widen(plane[kRed]), g = Widen(plane[1]), b = Widen(plane[kBlue]);
      const Words zero{_mm512_setzero_si512(), _mm512_setzero_si512()};
      __m512i sums[3][4];
      if constexpr (kMatrix == ByteMatrix::kPairs) {
        __m512i rg[4], b0[4];
        Pair(r, g, rg);
        Pair(b, zero, b0);
        for (int k = 0; k < 3; ++k)
          for (int i = 0; i < 4; ++i)
            sums[k][i] = _mm512_add_epi32(_mm512_madd_epi16(rg[i], f[2 * k]),
                                          _mm512_madd_epi16(b0[i], f[2 * k + 1]));
      } else {
        __m512i r32[4], g32[4], b32[4];
        Pair(r, zero, r32);
        Pair(g, zero, g32);
        Pair(b, zero, b32);
        for (int k = 0; k < 3; ++k)
          for (int i = 0; i < 4; ++i)
            sums[k][i] =
                _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(r32[i], f[3 * k]),
                                                  _mm512_mullo_epi32(g32[i], f[3 * k + 1])),
                                 _mm512_mullo_epi32(b32[i], f[3 * k + 2]));
      }
      plane[kRed] = Narrow(sums[0]);
      plane[1] = Narrow(sums[1]);
      plane[kBlue] = Narrow(sums[2]);
    }
    if constexpr (kTable)
      for (int s = 0; s < 3; ++s) plane[s] = LookUpBytes(table[s], plane[s]);
    for (int r = 0; r < kChannels; ++r) {
      __mmask64 store = FirstBytes(bytes - 64 * r);
      if constexpr (kChannels == 4) store &= permutes.samples[r];
      _mm512_mask_storeu_epi8(p + 64 * r, store, ScatterPlanes<uint8_t, kChannels>(plane, r));
    }
  }
  return width;
}

}  // namespace

int MixByteRowAvx512(const ByteMix& mix, uint8_t* row, int width) {
  return WithByteMixCase(mix, [&](auto channels, auto bgr, auto matrix, auto table) {
    return MixRow<channels(), bgr(), matrix(), table()>(mix, row, width);
  });
}

}  // namespace zecam
