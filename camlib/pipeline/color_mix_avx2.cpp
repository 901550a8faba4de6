// The AVX2 form of the colour kernel for byte images.

#include <immintrin.h>

#include "pipeline/color_mix.h"

namespace zecam {
namespace {

#define ZECAM_AVX2 __attribute__((target("avx2"), always_inline)) inline

// A shuffle mask that puts, for each of the four pixels of a 128-bit half
// (pixel i from byte stride x i), the pixel's bytes `pattern` (offsets in
// the pixel, -1 for a zero) into the pixel's 32-bit lane.
ZECAM_AVX2 __m256i PixelMask(int stride, int b0, int b1, int b2, int b3) {
  const int pattern[4] = {b0, b1, b2, b3};
  alignas(32) int8_t mask[32];
  for (int half = 0; half < 2; ++half)
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        mask[16 * half + 4 * i + j] =
            static_cast<int8_t>(pattern[j] < 0 ? -1 : stride * i + pattern[j]);
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
}

// Eight pixels as two halves of four: three-sample pixels are moved so that
// each 128-bit half holds four whole pixels (bytes 0..11 and 12..23).
template <int kChannels>
ZECAM_AVX2 __m256i Halves(__m256i v) {
  if constexpr (kChannels == 3) {
    return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6));
  } else {
    return v;
  }
}

// The inverse for three-sample pixels whose samples are the low three bytes
// of `pixels`' lanes; bytes 24..31 come from `kept`.
ZECAM_AVX2 __m256i Join3(__m256i pixels, __m256i kept) {
  const __m256i bytes = _mm256_shuffle_epi8(
      pixels, _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4,
                               5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
  const __m256i joined =
      _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
  return _mm256_blend_epi32(joined, kept, 0xC0);
}

// 32 bytes through a 256-entry table held as sixteen 16-entry parts.  A
// shuffle reads the low four bits of each index and gives 0 where bit 7 is
// set.  Subtracting 16 per part makes indices of earlier parts negative
// (bit 7 set) and leaves those of the same or later parts with their low
// bits, so with each part stored as the XOR of its entries and the previous
// part's, the XOR of all shuffles telescopes to the entry itself.  That
// holds within a half of the table; the two halves are looked up apart and
// the index's bit 7 chooses.
ZECAM_AVX2 __m256i Lookup(const uint8_t (*parts)[32], __m256i x) {
  const __m256i sixteen = _mm256_set1_epi8(16);
  const auto* part = reinterpret_cast<const __m256i*>(parts);
  __m256i y = x;
  __m256i low = _mm256_shuffle_epi8(_mm256_load_si256(part), y);
  __m256i z = _mm256_xor_si256(x, _mm256_set1_epi8(static_cast<char>(0x80)));
  __m256i high = _mm256_shuffle_epi8(_mm256_load_si256(part + 8), z);
  for (int i = 1; i < 8; ++i) {
    y = _mm256_sub_epi8(y, sixteen);
    z = _mm256_sub_epi8(z, sixteen);
    low = _mm256_xor_si256(low, _mm256_shuffle_epi8(_mm256_load_si256(part + i), y));
    high = _mm256_xor_si256(high, _mm256_shuffle_epi8(_mm256_load_si256(part + 8 + i), z));
  }
  return _mm256_blendv_epi8(low, high, x);
}

// Four groups of eight 32-bit values (0..255 once clamped) as 32 bytes; the
// order inside is the packing's, which Unpack reverses.
template <bool kClamp>
ZECAM_AVX2 __m256i Pack(const __m256i* v) {
  __m256i a = _mm256_packus_epi32(v[0], v[1]);
  __m256i b = _mm256_packus_epi32(v[2], v[3]);
  if constexpr (kClamp) {
    // Signed 16-bit packing would take words above 32767 for negative.
    a = _mm256_min_epu16(a, _mm256_set1_epi16(255));
    b = _mm256_min_epu16(b, _mm256_set1_epi16(255));
  }
  return _mm256_packus_epi16(a, b);
}

// One output channel of the matrix from 32-bit products.
ZECAM_AVX2 __m256i WideRow(const __m256i* f, __m256i r, __m256i g, __m256i b) {
  return _mm256_add_epi32(
      _mm256_add_epi32(_mm256_mullo_epi32(r, f[0]), _mm256_mullo_epi32(g, f[1])),
      _mm256_mullo_epi32(b, f[2]));
}

template <int kChannels, bool kBgr, ByteMatrix kMatrix, bool kTable>
__attribute__((target("avx2"))) int MixRow(const ByteMix& mix, uint8_t* row, int width) {
  constexpr int kRed = kBgr ? 2 : 0, kBlue = 2 - kRed;
  constexpr int kGroupBytes = 8 * kChannels;
  // The last group's 32-byte load must stay inside the row's pixels.
  const int last = width - (3 * kGroupBytes + 32 + kChannels - 1) / kChannels;
  const __m256i take_red = PixelMask(kChannels, kRed, -1, -1, -1);
  const __m256i take_green = PixelMask(kChannels, 1, -1, -1, -1);
  const __m256i take_blue = PixelMask(kChannels, kBlue, -1, -1, -1);
  const __m256i take_red_green = PixelMask(kChannels, kRed, -1, 1, -1);
  // Factors as locals, so that the stores do not make the compiler load
  // them again.
  __m256i f[9];
  for (int i = 0; i < 9; ++i) f[i] = _mm256_set1_epi32(mix.laneFactors[i]);
  int x = 0;
  for (; x <= last; x += 32) {
    uint8_t* p = row + x * kChannels;
    __m256i loaded[4], sample[3][4];
    for (int g = 0; g < 4; ++g) {
      loaded[g] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + g * kGroupBytes));
      const __m256i h = Halves<kChannels>(loaded[g]);
      __m256i out_r, out_g, out_b;
      if constexpr (kMatrix == ByteMatrix::kPairs) {
        const __m256i rg = _mm256_shuffle_epi8(h, take_red_green);
        const __m256i b = _mm256_shuffle_epi8(h, take_blue);
        out_r = _mm256_add_epi32(_mm256_madd_epi16(rg, f[0]), _mm256_madd_epi16(b, f[1]));
        out_g = _mm256_add_epi32(_mm256_madd_epi16(rg, f[2]), _mm256_madd_epi16(b, f[3]));
        out_b = _mm256_add_epi32(_mm256_madd_epi16(rg, f[4]), _mm256_madd_epi16(b, f[5]));
      } else {
        const __m256i r = _mm256_shuffle_epi8(h, take_red);
        const __m256i gr = _mm256_shuffle_epi8(h, take_green);
        const __m256i b = _mm256_shuffle_epi8(h, take_blue);
        if constexpr (kMatrix == ByteMatrix::kWide) {
          out_r = WideRow(f, r, gr, b);
          out_g = WideRow(f + 3, r, gr, b);
          out_b = WideRow(f + 6, r, gr, b);
        } else {
          out_r = r;
          out_g = gr;
          out_b = b;
        }
      }
      if constexpr (kMatrix != ByteMatrix::kNone) {
        out_r = _mm256_srai_epi32(out_r, 14);
        out_g = _mm256_srai_epi32(out_g, 14);
        out_b = _mm256_srai_epi32(out_b, 14);
      }
      sample[kRed][g] = out_r;
      sample[1][g] = out_g;
      sample[kBlue][g] = out_b;
    }
    __m256i packed[3];
    for (int s = 0; s < 3; ++s) {
      packed[s] = Pack<kMatrix != ByteMatrix::kNone>(sample[s]);
      if constexpr (kTable) packed[s] = Lookup(mix.parts[s], packed[s]);
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low01 = _mm256_unpacklo_epi8(packed[0], packed[1]);
    const __m256i high01 = _mm256_unpackhi_epi8(packed[0], packed[1]);
    const __m256i low2 = _mm256_unpacklo_epi8(packed[2], zero);
    const __m256i high2 = _mm256_unpackhi_epi8(packed[2], zero);
    const __m256i pixels[4] = {
        _mm256_unpacklo_epi16(low01, low2), _mm256_unpackhi_epi16(low01, low2),
        _mm256_unpacklo_epi16(high01, high2), _mm256_unpackhi_epi16(high01, high2)};
    // In address order: a three-sample group's store rewrites the first
    // bytes of the next group as they were loaded, before that group's
    // own store.
    for (int g = 0; g < 4; ++g) {
      __m256i out;
      if constexpr (kChannels == 3) {
        out = Join3(pixels[g], loaded[g]);
      } else {
        out = _mm256_or_si256(
            pixels[g],
            _mm256_and_si256(loaded[g], _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u))));
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + g * kGroupBytes), out);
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
