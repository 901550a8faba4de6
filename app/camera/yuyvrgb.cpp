// YUYV to RGB: the offset tables, the plain rows and the AVX-512 rows.
#include "camera/yuyvrgb.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "api/processor_features.h"
#include "pipeline/kernel_form.h"

namespace {

// Floor of a whole number of millionths.
int floorMillionths(long long millionths) {
  long long q = millionths / 1000000;
  if (millionths % 1000000 != 0 && millionths < 0) --q;
  return int(q);
}

// The formula's constants as whole offsets.  Red's 1.370705 (V - 128),
// green's -(0.698001 (V - 128) + 0.337633 (U - 128)) and blue's 1.732446
// (U - 128) are whole only at U = V = 128, where they are exactly 0 (both
// factors of green, in millionths, are prime to a million); elsewhere they
// lie a millionth or more from a whole number, far beyond the doubles'
// rounding, so truncating Y plus the constant is Y plus its floor (a sum
// below 0 clamps to 0 either way).
struct YuyvTables {
  int16_t redOffset[256];         // [v]
  int16_t blueOffset[256];        // [u]
  int16_t greenOffset[256][256];  // [u][v]
  uint8_t clip[1024];             // [value + 512]

  YuyvTables() {
    for (int c = 0; c < 256; ++c) {
      redOffset[c] = int16_t(floorMillionths(1370705LL * (c - 128)));
      blueOffset[c] = int16_t(floorMillionths(1732446LL * (c - 128)));
    }
    for (int u = 0; u < 256; ++u)
      for (int v = 0; v < 256; ++v)
        greenOffset[u][v] =
            int16_t(floorMillionths(-(698001LL * (v - 128) + 337633LL * (u - 128))));
    for (int i = 0; i < 1024; ++i) clip[i] = uint8_t(std::clamp(i - 512, 0, 255));
  }
};

const YuyvTables& yuyvTables() {
  static const YuyvTables tables;
  return tables;
}

// Pixel pairs [first, pairs) of one row, and the row's odd last pixel.
void plainPairs(const YuyvTables& t, const uint8_t* in, uint8_t* out, int first, int width) {
  const uint8_t* clip = t.clip + 512;
  const auto put = [&](int y, int u, int v, uint8_t* rgb) {
    rgb[0] = clip[y + t.redOffset[v]];
    rgb[1] = clip[y + t.greenOffset[u][v]];
    rgb[2] = clip[y + t.blueOffset[u]];
  };
  const int pairs = width / 2;
  for (int p = first; p < pairs; ++p) {
    const uint8_t* pair = in + 4 * p;
    put(pair[0], pair[1], pair[3], out + 6 * p);
    put(pair[2], pair[1], pair[3], out + 6 * p + 3);
  }
  if (width % 2) put(in[4 * pairs], in[4 * pairs + 1], 128, out + 6 * pairs);
}

// The offsets as fixed-point products of D = U - 128 or V - 128, whose
// floors (arithmetic shifts) equal the tables' entries for every D: red
// (D_V x 11229) >> 13, blue (D_U x 887) >> 9, green -(1463815 D_V +
// 708068 D_U) >> 21 (found and checked over every U and V; a test holds
// the forms to each other).  In 16-bit lanes the first two are the high
// halves of (D << 3) x 11229 and (D << 7) x 887; green's factors are split
// at bit 11 so that each half is a 16-bit multiply-add of the pair (D_U,
// D_V) in 32 bits.
constexpr int16_t kRed = 11229, kBlue = 887;
constexpr int kGreenV = 1463815, kGreenU = 708068, kGreenSplit = 11, kGreenShift = 21;

ZECAM_AVX512_CODE_BEGIN

// Output byte 3i + c (i < 32 pixels, c < 3) of 96 from the packed colours:
// red and green of pixel 8q + k at bytes 16q + k and 16q + 8 + k of the
// first register, blue at 16q + k of the second (64 on in the index).
struct Interleave {
  uint8_t index[96];
  constexpr Interleave() : index() {
    for (int i = 0; i < 32; ++i) {
      const int base = 16 * (i / 8) + i % 8;
      index[3 * i] = uint8_t(base);
      index[3 * i + 1] = uint8_t(base + 8);
      index[3 * i + 2] = uint8_t(64 + base);
    }
  }
};
constexpr Interleave kInterleave;

__attribute__((target(ZECAM_AVX512_TARGET))) void avx512Row(const uint8_t* in, uint8_t* out,
                                                            int width) {
  const __m512i low_byte = _mm512_set1_epi16(0x00FF), neutral = _mm512_set1_epi16(128);
  const __m512i red = _mm512_set1_epi16(kRed), blue = _mm512_set1_epi16(kBlue);
  // (D_U, D_V) pairs times (high, low) parts of (green U, green V).
  const __m512i green_high =
      _mm512_set1_epi32(((kGreenV >> kGreenSplit) << 16) | (kGreenU >> kGreenSplit));
  const __m512i green_low = _mm512_set1_epi32(((kGreenV & ((1 << kGreenSplit) - 1)) << 16) |
                                              (kGreenU & ((1 << kGreenSplit) - 1)));
  // Within each 128-bit lane: the low word of every pair into both of its
  // words, or the high word.
  const __m512i low_word =
      _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13));
  const __m512i high_word =
      _mm512_broadcast_i32x4(_mm_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15));
  const __m512i first = _mm512_loadu_si512(kInterleave.index);
  const __m512i second = _mm512_castsi256_si512(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kInterleave.index + 64)));
  for (int x = 0; x + 32 <= width; x += 32, in += 64, out += 96) {
    // Words Y0 | U << 8 and Y1 | V << 8 of each pair.
    const __m512i words = _mm512_loadu_si512(in);
    const __m512i y = _mm512_and_si512(words, low_byte);
    const __m512i d = _mm512_sub_epi16(_mm512_srli_epi16(words, 8), neutral);  // D_U, D_V
    const __m512i r = _mm512_mulhi_epi16(_mm512_slli_epi16(d, 3), red);        // in D_V's word
    const __m512i b = _mm512_mulhi_epi16(_mm512_slli_epi16(d, 7), blue);       // in D_U's word
    const __m512i n =
        _mm512_add_epi32(_mm512_slli_epi32(_mm512_madd_epi16(d, green_high), kGreenSplit),
                         _mm512_madd_epi16(d, green_low));
    const __m512i g = _mm512_srai_epi32(_mm512_sub_epi32(_mm512_setzero_si512(), n), kGreenShift);
    const __m512i r16 = _mm512_add_epi16(y, _mm512_shuffle_epi8(r, high_word));
    const __m512i g16 = _mm512_add_epi16(y, _mm512_shuffle_epi8(g, low_word));
    const __m512i b16 = _mm512_add_epi16(y, _mm512_shuffle_epi8(b, low_word));
    // Clamped to bytes: red and green of each lane's eight pixels side by
    // side, blue twice.
    const __m512i rg = _mm512_packus_epi16(r16, g16), bb = _mm512_packus_epi16(b16, b16);
    _mm512_storeu_si512(out, _mm512_permutex2var_epi8(rg, first, bb));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64),
                        _mm512_castsi512_si256(_mm512_permutex2var_epi8(rg, second, bb)));
  }
}

ZECAM_AVX512_CODE_END

}  // namespace

bool yuyvFormAvailable(YuyvForm form) {
  return form == YuyvForm::kPlain || zecam::ProcessorHasAvx512();
}

YuyvForm fastestYuyvForm() {
  return zecam::FastestKernelForm(true, zecam::KernelForm::kAvx512) == zecam::KernelForm::kAvx512
             ? YuyvForm::kAvx512
             : YuyvForm::kPlain;
}

bool convertYuyvToRgb(YuyvForm form, const uint8_t* yuyv, int inStride, uint8_t* rgb, int outStride,
                      int width, int height) {
  if (!yuyvFormAvailable(form)) return false;
  const YuyvTables& t = yuyvTables();
  for (int row = 0; row < height; ++row) {
    const uint8_t* in = yuyv + ptrdiff_t(row) * inStride;
    uint8_t* out = rgb + ptrdiff_t(row) * outStride;
    int done = 0;
    if (form == YuyvForm::kAvx512) {
      avx512Row(in, out, width);
      done = width / 32 * 16;
    }
    plainPairs(t, in, out, done, width);
  }
  return true;
}
