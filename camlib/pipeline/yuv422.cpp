// Packed YUV 4:2:2 to 24-bit colour.

#include "pipeline/yuv422.h"

#include <immintrin.h>

#include <algorithm>

#include "api/log.h"
#include "pipeline/color_tables.h"
#include "pipeline/kernel_form.h"

namespace zecam {

namespace {

// Each BT.601 table entry is a multiply-shift of |v - offset| carrying the
// sign of v - offset (checked against the tables by a test):
//   L = 9535 |v - 16| >> 13,    Cr1596 = 13075 |v - 128| >> 13,
//   G0813 = 208 |v - 128| >> 8,  G0391 = 801 |v - 128| >> 11,
//   Cb2018 = 16531 |v - 128| >> 13.
// With 16-bit lanes the product's high half is taken: (a << p) x (k << q)
// >> 16 with p + q = 16 - shift keeps both factors below 2^16, so the
// vector form gives exactly the tables' values.
//
// One table's value for the signed distances `d` from its offset.
template <int kPreShift>
__attribute__((target("avx2"))) inline __m256i Term(__m256i d, __m256i k) {
  const __m256i a = _mm256_slli_epi16(_mm256_abs_epi16(d), kPreShift);
  return _mm256_sign_epi16(_mm256_mulhi_epu16(a, k), d);
}

__attribute__((target("avx2"))) inline __m256i Clamp(__m256i v, __m256i low, __m256i high) {
  return _mm256_min_epi16(_mm256_max_epi16(v, low), high);
}

// 16 pixels (32 input bytes) a step.  The pixels of a step are stored as
// four 16-byte writes 12 bytes apart, each spilling 4 bytes that the next
// write (or the plain loop after) replaces; the loop stops while at least
// 18 pixels remain, so no spill passes the end of the run.  Returns the
// pixels converted.
__attribute__((target("avx2"))) int64_t ConvertYuv422Avx2(const uint8_t* input, uint8_t* output,
                                                          int64_t pixels, Yuv422Layout layout,
                                                          bool bgr) {
  alignas(32) int8_t luma_mask[32], cb_mask[32], cr_mask[32];
  for (int lane = 0; lane < 2; ++lane)
    for (int j = 0; j < 8; ++j) {
      const int at = 16 * lane + 2 * j, group = 4 * (j / 2);
      luma_mask[at] = static_cast<int8_t>(group + (j % 2 ? layout.luma_second : layout.luma_first));
      cb_mask[at] = static_cast<int8_t>(group + layout.cb);
      cr_mask[at] = static_cast<int8_t>(group + layout.cr);
      luma_mask[at + 1] = cb_mask[at + 1] = cr_mask[at + 1] = -128;  // zero high byte
    }
  const __m256i luma_take = _mm256_load_si256(reinterpret_cast<const __m256i*>(luma_mask));
  const __m256i cb_take = _mm256_load_si256(reinterpret_cast<const __m256i*>(cb_mask));
  const __m256i cr_take = _mm256_load_si256(reinterpret_cast<const __m256i*>(cr_mask));
  const __m256i sixteen = _mm256_set1_epi16(16), mid = _mm256_set1_epi16(128);
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(255);
  const __m256i k_luma = _mm256_set1_epi16(static_cast<int16_t>(9535 << 2));     // a << 1
  const __m256i k_cr = _mm256_set1_epi16(static_cast<int16_t>(13075 << 2));      // a << 1
  const __m256i k_green_cr = _mm256_set1_epi16(static_cast<int16_t>(208 << 7));  // a << 1
  const __m256i k_green_cb = _mm256_set1_epi16(static_cast<int16_t>(801 << 5));  // a
  const __m256i k_cb = _mm256_set1_epi16(static_cast<int16_t>(16531 << 1));      // a << 2
  // B G R 0 words to packed three-byte pixels in the low 12 bytes of a lane.
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                        1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int64_t done = 0;
  for (; pixels - done >= 18; done += 16) {
    const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + 2 * done));
    const __m256i dy = _mm256_sub_epi16(_mm256_shuffle_epi8(src, luma_take), sixteen);
    const __m256i du = _mm256_sub_epi16(_mm256_shuffle_epi8(src, cb_take), mid);
    const __m256i dv = _mm256_sub_epi16(_mm256_shuffle_epi8(src, cr_take), mid);
    const __m256i y = Term<1>(dy, k_luma);
    const __m256i red = Clamp(_mm256_add_epi16(y, Term<1>(dv, k_cr)), zero, top);
    const __m256i green = Clamp(
        _mm256_sub_epi16(_mm256_sub_epi16(y, Term<1>(dv, k_green_cr)), Term<0>(du, k_green_cb)),
        zero, top);
    const __m256i blue = Clamp(_mm256_add_epi16(y, Term<2>(du, k_cb)), zero, top);
    const __m256i first_two = _mm256_or_si256(bgr ? blue : red, _mm256_slli_epi16(green, 8));
    const __m256i third = bgr ? red : blue;
    // Lane 0 holds pixels 0-7, lane 1 pixels 8-15.
    const __m256i low = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(first_two, third), pack);
    const __m256i high = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(first_two, third), pack);
    uint8_t* out = output + 3 * done;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_castsi256_si128(high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(low, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 36), _mm256_extracti128_si256(high, 1));
  }
  return done;
}

uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(std::clamp<int32_t>(v, 0, 255)); }

void WritePixel(int32_t y, uint8_t cb, uint8_t cr, bool bgr, uint8_t* out) {
  const YuvTables& t = g_yuv_tables;
  const uint8_t red = ClampByte(y + t.Cr1596[cr]);
  const uint8_t green = ClampByte(y - t.G0813[cr] - t.G0391[cb]);
  const uint8_t blue = ClampByte(y + t.Cb2018[cb]);
  out[0] = bgr ? blue : red;
  out[1] = green;
  out[2] = bgr ? red : blue;
}

}  // namespace

void YuvToPixel(uint8_t y, uint8_t cb, uint8_t cr, bool bgr, uint8_t out[3]) {
  WritePixel(g_yuv_tables.L[y], cb, cr, bgr, out);
}

void ConvertYuv422(const uint8_t* input, uint8_t* output, int width, int height,
                   Yuv422Layout layout, bool bgr) {
  const int64_t groups = static_cast<int64_t>(width) * height / 2;
  if (groups < 1 || !input || !output) return;
  int64_t first = 0;
  if (FastestKernelForm(FlagSet(kFlagSimd)) == KernelForm::kAvx2)
    first = ConvertYuv422Avx2(input, output, 2 * groups, layout, bgr) / 2;
  for (int64_t g = first; g < groups; ++g) {
    const uint8_t* in = input + 4 * g;
    uint8_t* out = output + 6 * g;
    const uint8_t cb = in[layout.cb];
    const uint8_t cr = in[layout.cr];
    WritePixel(g_yuv_tables.L[in[layout.luma_first]], cb, cr, bgr, out);
    WritePixel(g_yuv_tables.L[in[layout.luma_second]], cb, cr, bgr, out + 3);
  }
}

void Yuv422ToRgb24(const uint8_t* input, uint8_t* output, int width, int height) {
  ConvertYuv422(input, output, width, height, kYuvLayoutUyvy, true);
}

}  // namespace zecam
