// The AVX2 form of the colour kernel for byte images.
//
// A step takes 32 pixels.  Its rows of samples are loaded in 16-byte
// pieces so that each 128-bit lane holds 16 whole pixels (the first lane
// pixels 0 to 15, the second 16 to 31); byte shuffles within the lanes
// gather each sample into a plane of 32 bytes, the matrix runs on the
// planes (color_mix_matrix.h, the AVX-512 form's own), the tables are
// looked up per plane (byte_table_avx2.h), and shuffles spread the planes
// back over the pixels, which are stored in the pieces they were loaded
// from.  A step writes only its own pixels' bytes (a fourth sample as it
// was), so its stores never meet a later step's loads half way.

#include <immintrin.h>

#include <cstdint>

#include "pipeline/byte_table_avx2.h"
#include "pipeline/color_mix.h"

#define ZECAM_MIX_INLINE __attribute__((target("avx2"), always_inline)) inline
#include "pipeline/color_mix_matrix.h"

namespace zecam {
namespace {

struct Avx2Ops {
  using V = __m256i;
  static ZECAM_MIX_INLINE V Zero() { return _mm256_setzero_si256(); }
  static ZECAM_MIX_INLINE V Splat32(int32_t v) { return _mm256_set1_epi32(v); }
  static ZECAM_MIX_INLINE V UnpackLo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
  static ZECAM_MIX_INLINE V UnpackHi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
  static ZECAM_MIX_INLINE V UnpackLo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
  static ZECAM_MIX_INLINE V UnpackHi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
  static ZECAM_MIX_INLINE V MultiplyPairs(V a, V b) { return _mm256_madd_epi16(a, b); }
  static ZECAM_MIX_INLINE V Multiply32(V a, V b) { return _mm256_mullo_epi32(a, b); }
  static ZECAM_MIX_INLINE V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
  static ZECAM_MIX_INLINE V ShiftRight14(V a) { return _mm256_srai_epi32(a, 14); }
  static ZECAM_MIX_INLINE V PackSigned32(V a, V b) { return _mm256_packs_epi32(a, b); }
  static ZECAM_MIX_INLINE V PackUnsigned16(V a, V b) { return _mm256_packus_epi16(a, b); }
};

using Matrix = color_mix::MatrixOn<Avx2Ops>;

// The byte shuffles between the kChannels registers of a step's pixels and
// the three planes, the same in both 128-bit lanes (an index with its top
// bit set gives 0).
template <int kChannels>
struct PlaneShuffles {
  // Plane s from pixel register r: pixel i's sample s where register r
  // holds it.
  int8_t gather[3][kChannels][32] = {};
  // Pixel register r from plane s: the bytes of r that hold sample s.
  int8_t scatter[kChannels][3][32] = {};

  constexpr PlaneShuffles() {
    for (int half = 0; half < 32; half += 16)
      for (int i = 0; i < 16; ++i) {
        for (int s = 0; s < 3; ++s)
          for (int r = 0; r < kChannels; ++r) {
            const int at = kChannels * i + s;
            gather[s][r][half + i] = static_cast<int8_t>(at / 16 == r ? at % 16 : -1);
          }
        for (int r = 0; r < kChannels; ++r)
          for (int s = 0; s < 3; ++s) {
            const int at = 16 * r + i;
            scatter[r][s][half + i] =
                static_cast<int8_t>(at % kChannels == s ? at / kChannels : -1);
          }
      }
  }
};
template <int kChannels>
alignas(32) constexpr PlaneShuffles<kChannels> kShuffles{};

ZECAM_MIX_INLINE __m256i Shuffle(__m256i v, const int8_t (&mask)[32]) {
  return _mm256_shuffle_epi8(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(mask)));
}

template <int kChannels, bool kBgr, ByteMatrix kMatrix, bool kTable>
__attribute__((target("avx2"))) int MixRow(const ByteMix& mix, uint8_t* row, int width) {
  constexpr int kRed = kBgr ? 2 : 0, kBlue = 2 - kRed;
  const PlaneShuffles<kChannels>& shuffles = kShuffles<kChannels>;
  typename Matrix::Factors factors{};
  if constexpr (kMatrix != ByteMatrix::kNone) factors = Matrix::Load(mix);
  // The fourth sample of four-sample pixels, kept from the loaded bytes.
  const __m256i fourth = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    uint8_t* p = row + static_cast<size_t>(x) * kChannels;
    __m256i pixels[kChannels];
    for (int r = 0; r < kChannels; ++r)
      pixels[r] = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 16 * (kChannels + r)),
                                      reinterpret_cast<const __m128i*>(p + 16 * r));
    __m256i plane[3];  // red, green, blue
    for (int c = 0; c < 3; ++c) {
      const int s = c == 0 ? kRed : c == 2 ? kBlue : 1;
      plane[c] = Shuffle(pixels[0], shuffles.gather[s][0]);
      for (int r = 1; r < kChannels; ++r)
        plane[c] = _mm256_or_si256(plane[c], Shuffle(pixels[r], shuffles.gather[s][r]));
    }
    if constexpr (kMatrix != ByteMatrix::kNone) Matrix::Mix<kMatrix>(factors, plane);
    __m256i sample[3];  // in the pixels' sample order
    sample[kRed] = plane[0];
    sample[1] = plane[1];
    sample[kBlue] = plane[2];
    if constexpr (kTable)
      for (int s = 0; s < 3; ++s) sample[s] = LookUpBytesAvx2(mix.parts[s], sample[s]);
    for (int r = 0; r < kChannels; ++r) {
      __m256i out = _mm256_or_si256(Shuffle(sample[0], shuffles.scatter[r][0]),
                                    _mm256_or_si256(Shuffle(sample[1], shuffles.scatter[r][1]),
                                                    Shuffle(sample[2], shuffles.scatter[r][2])));
      if constexpr (kChannels == 4) out = _mm256_or_si256(out, _mm256_and_si256(pixels[r], fourth));
      _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(p + 16 * (kChannels + r)),
                           reinterpret_cast<__m128i*>(p + 16 * r), out);
    }
  }
  return x;
}

}  // namespace

int MixByteRowAvx2(const ByteMix& mix, uint8_t* row, int width) {
  return WithByteMixCase(mix, [&](auto channels, auto bgr, auto matrix, auto table) {
    return MixRow<channels(), bgr(), matrix(), table()>(mix, row, width);
  });
}

}  // namespace zecam
