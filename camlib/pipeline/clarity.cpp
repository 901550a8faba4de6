// The clarity factor: a focus measure over a rectangle of any image.
//
// Both kernels sum the luminance and its square as exact integers in one
// pass (byte images with AVX-512 or AVX2 where the processor has it and
// vector kernels are allowed; the same sums): the variance is then (n Q - S^2) / n^2 with one
// rounding at the end, which agrees with the two-pass formula to within a few units in the last
// place and reads the image once.  Per row the sums fit 64 bits; the image totals are kept in 128
// bits, so no image the library can address overflows them.

#include "pipeline/clarity.h"

#include <immintrin.h>

#include <cstddef>

#include "api/log.h"
#include "api/processor_features.h"
#include "pipeline/image_layout.h"
#include "pipeline/kernel_form.h"

namespace zecam {
namespace {

using Wide = unsigned __int128;

// The byte luma tables are multiply-shifts: Y299[v] = 4899 v >> 14,
// Y587[v] = 9617 v >> 14, Y114[v] = 1868 v >> 14 for every byte v (a test
// holds the measure to the tables), taken as high halves of 16-bit
// products, so a vectorising compiler keeps the loop exact, 16 pixels a
// step, without gathers.
constexpr uint32_t kLumaRed = 4899, kLumaGreen = 9617, kLumaBlue = 1868;
constexpr int kLumaShift = 14;

struct Sums {
  Wide sum = 0;
  Wide squares = 0;
};

// The luma of a pixel: grey pixels are their sample; byte colour pixels
// go through the multiply-shifts, 16-bit ones through the double formula,
// truncated.
template <typename T, int kSamples>
inline uint32_t LumaOf(const T* p) {
  if constexpr (kSamples == 1) {
    return p[0];
  } else if constexpr (sizeof(T) == 1) {
    // (2v x 2k) >> 16 = v k >> 14, as the high half of a 16-bit product.
    const auto high = [](uint32_t v, uint32_t k) {
      return static_cast<uint16_t>((static_cast<uint16_t>(2 * v) * (2 * k)) >> 16);
    };
    return static_cast<uint16_t>(high(p[0], kLumaBlue) + high(p[1], kLumaGreen) +
                                 high(p[2], kLumaRed));
  } else {
    return static_cast<uint16_t>(0.587 * p[1] + 0.299 * p[2] + 0.114 * p[0]);
  }
}

// One row of byte pixels, in runs short enough for 32-bit sums of
// squares (254^2 x 32768 < 2^32).
template <int kSamples>
inline void AddByteRow(const uint8_t* px, uint32_t w, Sums* sums) {
  constexpr uint32_t kRun = 32768;
  for (uint32_t start = 0; start < w; start += kRun) {
    const uint32_t end = w - start < kRun ? w : start + kRun;
    uint32_t s = 0, q = 0;
    for (uint32_t x = start; x < end; ++x) {
      const auto y = static_cast<int16_t>(LumaOf<uint8_t, kSamples>(px + size_t{kSamples} * x));
      s += static_cast<uint32_t>(y);
      q += static_cast<uint32_t>(static_cast<int32_t>(y) * y);
    }
    sums->sum += s;
    sums->squares += q;
  }
}

// The same loop built for AVX2.
template <int kSamples>
__attribute__((target("avx2"))) void AddByteRowAvx2(const uint8_t* px, uint32_t w, Sums* sums) {
  AddByteRow<kSamples>(px, w, sums);
}

ZECAM_AVX512_CODE_BEGIN

// Byte c of pixel i (of kSamples bytes) of 32 pixels into the low byte of
// word i: the index of a two-register byte permute.
template <int kSamples>
struct ChannelIndex {
  uint8_t index[3][64];
  constexpr ChannelIndex() : index() {
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 32; ++i) index[c][2 * i] = static_cast<uint8_t>(kSamples * i + c);
  }
};
template <int kSamples>
constexpr ChannelIndex<kSamples> kChannelIndex;

// The permute's result keeps its even bytes, the channel's, and zeroes the
// high byte of each lane.
constexpr __mmask64 kEvenBytes = 0x5555555555555555ull;

// Byte c of each of 32 pixels, whose 32 kSamples bytes begin `low` and
// continue in `high`, as 16-bit lanes.
template <int kSamples>
__attribute__((target(ZECAM_AVX512_TARGET), always_inline)) inline __m512i Channel(__m512i low,
                                                                                   __m512i high,
                                                                                   int c) {
  return _mm512_maskz_permutex2var_epi8(kEvenBytes, low,
                                        _mm512_loadu_si512(kChannelIndex<kSamples>.index[c]), high);
}

// The AVX-512 form: 32 pixels a step, their bytes (exactly 32 kSamples
// of them) spread into 16-bit lanes by permutes, the luma's three high
// halves of products taken in the lanes, and the luma and its square summed
// pairwise into 32-bit lanes, which hold a run's sums as the plain loop's
// do.  The same integers as AddByteRow.
template <int kSamples>
__attribute__((target(ZECAM_AVX512_TARGET))) void AddByteRowAvx512(const uint8_t* px, uint32_t w,
                                                                   Sums* sums) {
  constexpr uint32_t kRun = 32768, kStep = 32, kBytes = kSamples * kStep;
  const __m512i ones = _mm512_set1_epi16(1);
  // (2v x 2k) >> 16 is v x 4k >> 16, and 4k fits 16 bits.
  const __m512i blue = _mm512_set1_epi16(static_cast<int16_t>(4 * kLumaBlue));
  const __m512i green = _mm512_set1_epi16(static_cast<int16_t>(4 * kLumaGreen));
  const __m512i red = _mm512_set1_epi16(static_cast<int16_t>(4 * kLumaRed));
  for (uint32_t start = 0; start < w; start += kRun) {
    const uint32_t end = w - start < kRun ? w : start + kRun;
    __m512i s = _mm512_setzero_si512(), q = _mm512_setzero_si512();
    uint32_t x = start;
    for (; x + kStep <= end; x += kStep) {
      const uint8_t* p = px + size_t{kSamples} * x;
      __m512i luma;
      if constexpr (kSamples == 1) {
        luma = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
      } else {
        const __m512i low = _mm512_loadu_si512(p);
        const __m512i high = kBytes == 128 ? _mm512_loadu_si512(p + 64)
                                           : _mm512_castsi256_si512(_mm256_loadu_si256(
                                                 reinterpret_cast<const __m256i*>(p + 64)));
        luma = _mm512_add_epi16(
            _mm512_add_epi16(_mm512_mulhi_epu16(Channel<kSamples>(low, high, 0), blue),
                             _mm512_mulhi_epu16(Channel<kSamples>(low, high, 1), green)),
            _mm512_mulhi_epu16(Channel<kSamples>(low, high, 2), red));
      }
      s = _mm512_add_epi32(s, _mm512_madd_epi16(luma, ones));
      q = _mm512_add_epi32(q, _mm512_madd_epi16(luma, luma));
    }
    Sums tail;
    AddByteRow<kSamples>(px + size_t{kSamples} * x, end - x, &tail);
    sums->sum += static_cast<uint64_t>(_mm512_reduce_add_epi32(s)) + tail.sum;
    // Lanes of squares hold up to 2^32 - 1: summed as unsigned.
    const __m512i q_low = _mm512_cvtepu32_epi64(_mm512_castsi512_si256(q));
    const __m512i q_high = _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(q, 1));
    sums->squares +=
        static_cast<uint64_t>(_mm512_reduce_add_epi64(_mm512_add_epi64(q_low, q_high))) +
        tail.squares;
  }
}

ZECAM_AVX512_CODE_END

// One row of 16-bit pixels; squares in 128 bits.  The double formula runs
// in the plain build only, so no fused multiply-add changes a luma.
template <int kSamples>
void AddWordRow(const uint16_t* px, uint32_t w, Sums* sums) {
  uint64_t s = 0;
  Wide q = 0;
  for (uint32_t x = 0; x < w; ++x) {
    const uint64_t y = LumaOf<uint16_t, kSamples>(px + static_cast<size_t>(kSamples) * x);
    s += y;
    q += y * y;
  }
  sums->sum += s;
  sums->squares += q;
}

bool RectangleInside(const void* data, uint32_t width, uint32_t height, uint32_t left,
                     uint32_t top, uint32_t w, uint32_t h) {
  if (!data || w < 2 || h < 2) return false;
  return w <= width && left <= width - w && h <= height && top <= height - h;
}

double Variance(const Sums& sums, uint32_t w, uint32_t h) {
  const Wide n = static_cast<Wide>(w) * h;
  const Wide spread = n * sums.squares - sums.sum * sums.sum;
  const double pixels = static_cast<double>(n);
  return static_cast<double>(static_cast<long double>(spread) / pixels / pixels);
}

template <typename T, int kSamples>
double Measure(KernelForm form, const T* data, uint32_t width, uint32_t left, uint32_t top,
               uint32_t w, uint32_t h) {
  const size_t pitch = PaddedStride(width, static_cast<uint32_t>(kSamples) * 8 * sizeof(T));
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  void (*add_row)(const T*, uint32_t, Sums*) = nullptr;
  if constexpr (sizeof(T) == 1) {
    switch (form) {
      case KernelForm::kAvx512:
        add_row = AddByteRowAvx512<kSamples>;
        break;
      case KernelForm::kAvx2:
        add_row = AddByteRowAvx2<kSamples>;
        break;
      default:
        add_row = AddByteRow<kSamples>;
        break;
    }
  } else {
    add_row = AddWordRow<kSamples>;
  }
  Sums sums;
  for (uint32_t y = top; y < top + h; ++y) {
    const T* row = reinterpret_cast<const T*>(bytes + pitch * y);
    add_row(row + static_cast<size_t>(kSamples) * left, w, &sums);
  }
  return Variance(sums, w, h);
}

template <typename T>
double ClarityVariance(KernelForm form, const T* data, int samples, uint32_t width, uint32_t height,
                       uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  if (!RectangleInside(data, width, height, left, top, w, h)) return -1.0;
  switch (samples) {
    case 1:
      return Measure<T, 1>(form, data, width, left, top, w, h);
    case 3:
      return Measure<T, 3>(form, data, width, left, top, w, h);
    case 4:
      return Measure<T, 4>(form, data, width, left, top, w, h);
    default:
      return -1.0;
  }
}

}  // namespace

double ClarityVariance8Form(KernelForm form, const uint8_t* data, int samples, uint32_t width,
                            uint32_t height, uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  if (!KernelFormAvailable(form)) return -1.0;
  return ClarityVariance(form, data, samples, width, height, left, top, w, h);
}

double ClarityVariance8(const uint8_t* data, int samples, uint32_t width, uint32_t height,
                        uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  return ClarityVariance(FastestKernelForm(FlagSet(kFlagSimd), KernelForm::kAvx512), data, samples,
                         width, height, left, top, w, h);
}

double ClarityVariance16(const uint16_t* data, int samples, uint32_t width, uint32_t height,
                         uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  return ClarityVariance(KernelForm::kPlain, data, samples, width, height, left, top, w, h);
}

double CalcClarityFactorImpl(const void* data, int bits, uint32_t width, uint32_t height,
                             uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  const auto* words = static_cast<const uint16_t*>(data);
  switch (bits) {
    case 8:
      return ClarityVariance8(bytes, 1, width, height, left, top, w, h);
    case 24:
      return ClarityVariance8(bytes, 3, width, height, left, top, w, h);
    case 32:
      return ClarityVariance8(bytes, 4, width, height, left, top, w, h);
    case 16:
      return ClarityVariance16(words, 1, width, height, left, top, w, h);
    case 30:
    case 36:
    case 42:
    case 48:
      return ClarityVariance16(words, 3, width, height, left, top, w, h);
    case 64:
      return ClarityVariance16(words, 4, width, height, left, top, w, h);
    default:
      return -1.0;
  }
}

}  // namespace zecam
