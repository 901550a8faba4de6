// RGB to YUV planes: the plain rows and the AVX-512 rows of 4:2:0.
#include "rgb_to_yuv.h"

#include <immintrin.h>

#include "api/processor_features.h"
#include "pipeline/kernel_form.h"

namespace zenam {
namespace {

// Coefficients times 2^15: 219/255 of the luma weights, 224/255 of the
// colour differences'.  Cb's and Cr's sum to 0.
constexpr int kShift = 15;
constexpr int kYR = 5983, kYG = 20127, kYB = 2032;
constexpr int kUR = -3298, kUG = -11094, kUB = 14392;
constexpr int kVR = 14392, kVG = -13072, kVB = -1320;

// Offset and rounding of a plane whose value is shifted right by `shift`:
// chroma from the sums of four pixels has two more fraction bits.
constexpr int Bias(int level, int shift) { return (level << shift) + (1 << (shift - 1)); }
constexpr int kYBias = Bias(16, kShift);
constexpr int kChromaBias = Bias(128, kShift), kBlockChromaBias = Bias(128, kShift + 2);

struct Offsets {
  int r, g, b;
};
constexpr Offsets OffsetsOf(PixelOrder order) {
  return order == PixelOrder::kRgb ? Offsets{0, 1, 2} : Offsets{2, 1, 0};
}

inline uint8_t Weigh(int kr, int kg, int kb, int r, int g, int b, int bias, int shift) {
  return static_cast<uint8_t>((kr * r + kg * g + kb * b + bias) >> shift);
}

uint8_t* Row(const YuvPlanes& planes, int plane, int y) {
  return planes.data[plane] + static_cast<ptrdiff_t>(y) * planes.linesize[plane];
}

// Every pixel of row y with its own chroma.
void FullRow(const uint8_t* in, Offsets o, int width, const YuvPlanes& planes, int y) {
  uint8_t* luma = Row(planes, 0, y);
  uint8_t* cb = Row(planes, 1, y);
  uint8_t* cr = Row(planes, 2, y);
  for (int x = 0; x < width; ++x, in += 3) {
    const int r = in[o.r], g = in[o.g], b = in[o.b];
    luma[x] = Weigh(kYR, kYG, kYB, r, g, b, kYBias, kShift);
    cb[x] = Weigh(kUR, kUG, kUB, r, g, b, kChromaBias, kShift);
    cr[x] = Weigh(kVR, kVG, kVB, r, g, b, kChromaBias, kShift);
  }
}

// Pixels [x_begin, width) of rows y and y + 1 (x_begin and width even),
// chroma from each 2 x 2 block's sums.
void BlockRows(const uint8_t* top, const uint8_t* bottom, Offsets o, int x_begin, int width,
               const YuvPlanes& planes, int y) {
  uint8_t* luma[2] = {Row(planes, 0, y), Row(planes, 0, y + 1)};
  uint8_t* cb = Row(planes, 1, y / 2);
  uint8_t* cr = Row(planes, 2, y / 2);
  const uint8_t* rows[2] = {top, bottom};
  for (int x = x_begin; x < width; x += 2) {
    int sr = 0, sg = 0, sb = 0;
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < 2; ++i) {
        const uint8_t* p = rows[k] + 3 * static_cast<size_t>(x + i);
        const int r = p[o.r], g = p[o.g], b = p[o.b];
        luma[k][x + i] = Weigh(kYR, kYG, kYB, r, g, b, kYBias, kShift);
        sr += r, sg += g, sb += b;
      }
    cb[x / 2] = Weigh(kUR, kUG, kUB, sr, sg, sb, kBlockChromaBias, kShift + 2);
    cr[x / 2] = Weigh(kVR, kVG, kVB, sr, sg, sb, kBlockChromaBias, kShift + 2);
  }
}

ZECAM_AVX512_CODE_BEGIN

// Two-register byte permutes that spread 32 pixels (96 bytes) into 32-bit
// lanes: pixel 16h + j's first and second samples of a pair (R and G) in
// the low bytes of lane j's halves, or its third (B) in the lowest byte.
struct Spread {
  uint8_t pair[2][64];
  uint8_t single[2][64];
  constexpr explicit Spread(Offsets o) : pair(), single() {
    for (int h = 0; h < 2; ++h)
      for (int j = 0; j < 16; ++j) {
        const int p = 3 * (16 * h + j);
        pair[h][4 * j] = static_cast<uint8_t>(p + o.r);
        pair[h][4 * j + 2] = static_cast<uint8_t>(p + o.g);
        single[h][4 * j] = static_cast<uint8_t>(p + o.b);
      }
  }
};
constexpr Spread kSpread[2] = {Spread(OffsetsOf(PixelOrder::kRgb)),
                               Spread(OffsetsOf(PixelOrder::kBgr))};
constexpr __mmask64 kPairBytes = 0x5555555555555555ull, kSingleBytes = 0x1111111111111111ull;

// Weights of a (first, second) pair of 16-bit halves for a multiply-add.
constexpr int PairWeights(int first, int second) {
  return static_cast<int>(static_cast<uint32_t>(static_cast<uint16_t>(first)) |
                          (static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16));
}

struct Lanes32 {
  __m512i pair[2], single[2];  // pixels 0-15 and 16-31
};

__attribute__((target(ZECAM_AVX512_TARGET), always_inline)) inline Lanes32 Load32(const uint8_t* p,
                                                                                  const Spread& s) {
  const __m512i low = _mm512_loadu_si512(p);
  const __m512i high =
      _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)));
  Lanes32 l;
  for (int h = 0; h < 2; ++h) {
    l.pair[h] =
        _mm512_maskz_permutex2var_epi8(kPairBytes, low, _mm512_loadu_si512(s.pair[h]), high);
    l.single[h] =
        _mm512_maskz_permutex2var_epi8(kSingleBytes, low, _mm512_loadu_si512(s.single[h]), high);
  }
  return l;
}

// (kr r + kg g + kb b + bias) >> shift of 16 lanes, as bytes.
__attribute__((target(ZECAM_AVX512_TARGET), always_inline)) inline __m128i Weigh16(
    __m512i pair, __m512i single, __m512i rg_weights, __m512i b_weights, __m512i bias, int shift) {
  const __m512i sum = _mm512_add_epi32(
      _mm512_add_epi32(_mm512_madd_epi16(pair, rg_weights), _mm512_madd_epi16(single, b_weights)),
      bias);
  return _mm512_cvtepi32_epi8(_mm512_srai_epi32(sum, shift));
}

// Rows y and y + 1 of whole steps of 32 pixels; the index of the first
// pixel left.
__attribute__((target(ZECAM_AVX512_TARGET))) int BlockRowsAvx512(const uint8_t* top,
                                                                 const uint8_t* bottom,
                                                                 PixelOrder order, int width,
                                                                 const YuvPlanes& planes, int y) {
  const Spread& spread = kSpread[order == PixelOrder::kRgb ? 0 : 1];
  const __m512i y_rg = _mm512_set1_epi32(PairWeights(kYR, kYG));
  const __m512i y_b = _mm512_set1_epi32(PairWeights(kYB, 0));
  const __m512i u_rg = _mm512_set1_epi32(PairWeights(kUR, kUG));
  const __m512i u_b = _mm512_set1_epi32(PairWeights(kUB, 0));
  const __m512i v_rg = _mm512_set1_epi32(PairWeights(kVR, kVG));
  const __m512i v_b = _mm512_set1_epi32(PairWeights(kVB, 0));
  const __m512i y_bias = _mm512_set1_epi32(kYBias);
  const __m512i c_bias = _mm512_set1_epi32(kBlockChromaBias);
  // Lanes 0, 2, ..., 30 and 1, 3, ..., 31 of two registers: the left and
  // right pixels of 16 blocks.
  const __m512i left = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i right = _mm512_add_epi32(left, _mm512_set1_epi32(1));
  uint8_t* luma[2] = {Row(planes, 0, y), Row(planes, 0, y + 1)};
  uint8_t* cb = Row(planes, 1, y / 2);
  uint8_t* cr = Row(planes, 2, y / 2);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const Lanes32 rows[2] = {Load32(top + 3 * static_cast<size_t>(x), spread),
                             Load32(bottom + 3 * static_cast<size_t>(x), spread)};
    for (int k = 0; k < 2; ++k)
      for (int h = 0; h < 2; ++h)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(luma[k] + x + 16 * h),
                         Weigh16(rows[k].pair[h], rows[k].single[h], y_rg, y_b, y_bias, kShift));
    // Each half's pairs of R and G stay below 2^16 summed over a block.
    __m512i pair[2], single[2];
    for (int h = 0; h < 2; ++h) {
      pair[h] = _mm512_add_epi32(rows[0].pair[h], rows[1].pair[h]);
      single[h] = _mm512_add_epi32(rows[0].single[h], rows[1].single[h]);
    }
    const __m512i block_pair = _mm512_add_epi32(_mm512_permutex2var_epi32(pair[0], left, pair[1]),
                                                _mm512_permutex2var_epi32(pair[0], right, pair[1]));
    const __m512i block_single =
        _mm512_add_epi32(_mm512_permutex2var_epi32(single[0], left, single[1]),
                         _mm512_permutex2var_epi32(single[0], right, single[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + x / 2),
                     Weigh16(block_pair, block_single, u_rg, u_b, c_bias, kShift + 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + x / 2),
                     Weigh16(block_pair, block_single, v_rg, v_b, c_bias, kShift + 2));
  }
  return x;
}

ZECAM_AVX512_CODE_END

}  // namespace

bool ConversionFormAvailable(ConversionForm form) {
  return form == ConversionForm::kPlain || zecam::ProcessorHasAvx512();
}

ConversionForm FastestConversionForm() {
  return zecam::FastestKernelForm(true, zecam::KernelForm::kAvx512) == zecam::KernelForm::kAvx512
             ? ConversionForm::kAvx512
             : ConversionForm::kPlain;
}

bool RgbToYuv(ConversionForm form, const uint8_t* frame, size_t row_bytes, PixelOrder order,
              int width, int height, bool subsampled, const YuvPlanes& planes) {
  if (!ConversionFormAvailable(form)) return false;
  const Offsets o = OffsetsOf(order);
  if (!subsampled) {
    for (int y = 0; y < height; ++y) FullRow(frame + y * row_bytes, o, width, planes, y);
    return true;
  }
  for (int y = 0; y + 1 < height; y += 2) {
    const uint8_t* top = frame + y * row_bytes;
    const uint8_t* bottom = top + row_bytes;
    const int done =
        form == ConversionForm::kAvx512 ? BlockRowsAvx512(top, bottom, order, width, planes, y) : 0;
    BlockRows(top, bottom, o, done, width, planes, y);
  }
  return true;
}

}  // namespace zenam
