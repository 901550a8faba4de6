// Software binning: one kernel template over sample type, layout, factor
// and way of combining, in a default and an AVX2 build, and an AVX-512
// form of the plain layout at factor 2.
//
// A kernel works an output row at a time and, within the row, a chunk of
// output samples at a time: the f input rows of the chunk are first summed
// column by column into a small local array, whose neighbouring (plain) or
// every-other (Bayer) entries are then summed and combined into the output.
// The local array cannot alias the frame, so both loops vectorise, and the
// factor being a template argument the divisions of the average become
// multiplications.

#include "pipeline/soft_binning.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "api/processor_features.h"
#include "pipeline/image_layout.h"

namespace zecam {
namespace {

// Output samples of one chunk: even, so that a Bayer cell never straddles
// two chunks.
constexpr uint32_t kChunk = 256;

// Sums of up to 64 samples: 16 bits hold 64 x 255, 32 bits 64 x 65535.
template <typename T>
using BinSum = std::conditional_t<sizeof(T) == 1, uint16_t, uint32_t>;

enum class Combine { kClampedSum, kAverage };

// The output sample of the sum `s` of F x F samples.
template <typename T, int F, Combine C, typename S>
[[gnu::always_inline]] inline T Finish(S s, S max) {
  if constexpr (C == Combine::kAverage)
    return static_cast<T>(s / (F * F));
  else
    return static_cast<T>(std::min(s, max));
}

// Bins `out_h` rows of `out_w` samples out of the frame of rows `width`
// samples long; sums are clamped to `max`.
template <typename T, bool Bayer, int F, Combine C>
[[gnu::always_inline]] inline void BinFrame(T* frame, size_t width, uint32_t out_w,
                                            uint32_t out_h, uint32_t max) {
  using S = BinSum<T>;
  constexpr size_t kRowStep = Bayer ? 2 : 1;
  const S top = static_cast<S>(max);
  S columns[kChunk * F];
  for (uint32_t y = 0; y < out_h; ++y) {
    // Bayer: output rows 2k and 2k + 1 take the even and the odd rows of
    // the 2f input rows from 2fk.
    const size_t first = Bayer ? size_t{2 * F} * (y >> 1) + (y & 1) : size_t{F} * y;
    const T* rows = frame + first * width;
    T* out = frame + size_t{y} * out_w;
    for (uint32_t x0 = 0; x0 < out_w; x0 += kChunk) {
      const uint32_t n = std::min(kChunk, out_w - x0);
      const size_t in0 = size_t{x0} * F;
      const size_t count = size_t{n} * F;
      for (size_t k = 0; k < count; ++k) columns[k] = rows[in0 + k];
      for (int i = 1; i < F; ++i) {
        const T* row = rows + kRowStep * i * width + in0;
        for (size_t k = 0; k < count; ++k) columns[k] = static_cast<S>(columns[k] + row[k]);
      }
      // Written only after the chunk's inputs were read; every later read
      // lies beyond what is written here.
      T* dst = out + x0;
      if constexpr (Bayer) {
        // Output columns 2m and 2m + 1 take the even and the odd columns of
        // the 2f input columns from 2fm.
        for (uint32_t m = 0; m < n / 2; ++m) {
          const S* c = columns + size_t{2 * F} * m;
          S even = 0, odd = 0;
          for (int j = 0; j < F; ++j) {
            even = static_cast<S>(even + c[2 * j]);
            odd = static_cast<S>(odd + c[2 * j + 1]);
          }
          dst[2 * m] = Finish<T, F, C>(even, top);
          dst[2 * m + 1] = Finish<T, F, C>(odd, top);
        }
      } else {
        for (uint32_t x = 0; x < n; ++x) {
          const S* c = columns + size_t{F} * x;
          S s = 0;
          for (int j = 0; j < F; ++j) s = static_cast<S>(s + c[j]);
          dst[x] = Finish<T, F, C>(s, top);
        }
      }
    }
  }
}

// The plain layout at factor 2, the most used, reads each row in lanes of
// two samples: the samples of a lane are summed in its full width, which
// holds four of them, and the lanes of the two rows are read contiguously.
// Output row 0 lies over input row 0; the compiler's overlap check then
// takes its plain loop for that row.
template <typename T>
using PairLane = std::conditional_t<sizeof(T) == 1, uint16_t, uint32_t>;

// Output sample x of the rows r0 and r1.
template <typename T, Combine C>
[[gnu::always_inline]] inline T PairOut(const T* r0, const T* r1, uint32_t x, PairLane<T> top) {
  using P = PairLane<T>;
  constexpr unsigned kShift = 8 * sizeof(T);
  constexpr P kLow = std::numeric_limits<T>::max();
  P a, b;
  std::memcpy(&a, r0 + 2 * size_t{x}, sizeof a);
  std::memcpy(&b, r1 + 2 * size_t{x}, sizeof b);
  const P s = static_cast<P>((a & kLow) + (a >> kShift) + (b & kLow) + (b >> kShift));
  return Finish<T, 2, C>(s, top);
}

template <typename T, Combine C>
[[gnu::always_inline]] inline void BinPlainPairs(T* frame, size_t width, uint32_t out_w,
                                                 uint32_t out_h, uint32_t max) {
  const PairLane<T> top = static_cast<PairLane<T>>(max);
  for (uint32_t y = 0; y < out_h; ++y) {
    const T* r0 = frame + size_t{2} * y * width;
    const T* r1 = r0 + width;
    T* out = frame + size_t{y} * out_w;
    for (uint32_t x = 0; x < out_w; ++x) out[x] = PairOut<T, C>(r0, r1, x, top);
  }
}

// The same in the AVX-512 form: 64 byte or 32 word outputs a step from the
// two rows' next 128 bytes, each pair summed in its lane (bytes by a
// multiply-add with ones, words by halves), the two rows' sums added,
// combined and narrowed; the rest of a row as above.  A step reads all its
// input before it writes the output, which lies before any later step's
// input (output row 0 lies over input row 0).

ZECAM_AVX512_CODE_BEGIN

// The sums of the pairs of samples of 64 bytes at p: 16-bit lanes from
// bytes, 32-bit ones from words.
template <typename T>
__attribute__((target(ZECAM_AVX512_TARGET), always_inline)) inline __m512i PairSums(const T* p) {
  const __m512i v = _mm512_loadu_si512(p);
  if constexpr (sizeof(T) == 1)
    return _mm512_maddubs_epi16(v, _mm512_set1_epi8(1));
  else
    return _mm512_add_epi32(_mm512_and_si512(v, _mm512_set1_epi32(0xFFFF)),
                            _mm512_srli_epi32(v, 16));
}

// The outputs of the pair sums of two rows, combined, as samples.
template <typename T, Combine C>
__attribute__((target(ZECAM_AVX512_TARGET), always_inline)) inline __m256i CombinePairSums(
    __m512i a, __m512i b, PairLane<T> top) {
  if constexpr (sizeof(T) == 1) {
    const __m512i s = _mm512_add_epi16(a, b);
    return _mm512_cvtepi16_epi8(
        C == Combine::kAverage ? _mm512_srli_epi16(s, 2)
                               : _mm512_min_epu16(s, _mm512_set1_epi16(static_cast<int16_t>(top))));
  } else {
    const __m512i s = _mm512_add_epi32(a, b);
    return _mm512_cvtepi32_epi16(
        C == Combine::kAverage ? _mm512_srli_epi32(s, 2)
                               : _mm512_min_epu32(s, _mm512_set1_epi32(static_cast<int>(top))));
  }
}

template <typename T, Combine C>
__attribute__((target(ZECAM_AVX512_TARGET))) void BinPlainPairsAvx512(T* frame, size_t width,
                                                                      uint32_t out_w,
                                                                      uint32_t out_h,
                                                                      uint32_t max) {
  constexpr uint32_t kStep = 64 / sizeof(T), kHalf = kStep / 2;
  const PairLane<T> top = static_cast<PairLane<T>>(max);
  for (uint32_t y = 0; y < out_h; ++y) {
    const T* r0 = frame + size_t{2} * y * width;
    const T* r1 = r0 + width;
    T* out = frame + size_t{y} * out_w;
    uint32_t x = 0;
    for (; x + kStep <= out_w; x += kStep) {
      const T* a = r0 + 2 * size_t{x};
      const T* b = r1 + 2 * size_t{x};
      const __m256i first = CombinePairSums<T, C>(PairSums(a), PairSums(b), top);
      const __m256i second =
          CombinePairSums<T, C>(PairSums(a + 2 * kHalf), PairSums(b + 2 * kHalf), top);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), first);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + kHalf), second);
    }
    for (; x < out_w; ++x) out[x] = PairOut<T, C>(r0, r1, x, top);
  }
}

ZECAM_AVX512_CODE_END

// The kernel of one factor, layout and way of combining.
template <typename T, bool Bayer, int F, Combine C>
[[gnu::always_inline]] inline void BinKernel(T* frame, size_t width, uint32_t out_w,
                                             uint32_t out_h, uint32_t max) {
  if constexpr (F == 2 && !Bayer)
    BinPlainPairs<T, C>(frame, width, out_w, out_h, max);
  else
    BinFrame<T, Bayer, F, C>(frame, width, out_w, out_h, max);
}

template <typename T>
using Kernel = void (*)(T*, size_t, uint32_t, uint32_t, uint32_t);

template <typename T, bool Bayer, int F, Combine C>
void BinDefault(T* frame, size_t width, uint32_t out_w, uint32_t out_h, uint32_t max) {
  BinKernel<T, Bayer, F, C>(frame, width, out_w, out_h, max);
}

template <typename T, bool Bayer, int F, Combine C>
__attribute__((target("avx2"))) void BinAvx2(T* frame, size_t width, uint32_t out_w,
                                              uint32_t out_h, uint32_t max) {
  BinKernel<T, Bayer, F, C>(frame, width, out_w, out_h, max);
}

// Kernel I of a table ordered by factor, then layout, then way of combining.
constexpr size_t KernelIndex(int factor, bool bayer, Combine c) {
  return (static_cast<size_t>(factor - kBinningFactorMin) * 2 + (bayer ? 1 : 0)) * 2 +
         (c == Combine::kAverage ? 1 : 0);
}
constexpr size_t kKernelCount = KernelIndex(kBinningFactorMax, true, Combine::kAverage) + 1;

template <typename T, bool Avx2, size_t I>
constexpr Kernel<T> KernelAt() {
  constexpr int kFactor = static_cast<int>(I / 4) + kBinningFactorMin;
  constexpr bool kBayer = (I / 2) % 2 == 1;
  constexpr Combine kCombine = I % 2 ? Combine::kAverage : Combine::kClampedSum;
  if constexpr (Avx2)
    return BinAvx2<T, kBayer, kFactor, kCombine>;
  else
    return BinDefault<T, kBayer, kFactor, kCombine>;
}

template <typename T, bool Avx2, size_t... I>
constexpr std::array<Kernel<T>, kKernelCount> KernelTable(std::index_sequence<I...>) {
  return {KernelAt<T, Avx2, I>()...};
}

template <typename T, bool Avx2>
constexpr std::array<Kernel<T>, kKernelCount> kKernels =
    KernelTable<T, Avx2>(std::make_index_sequence<kKernelCount>{});

// The plain layout at factor 2 has an AVX-512 form of its own; the other
// kernels are the loop vectoriser's.
template <typename T>
Kernel<T> KernelFor(KernelForm form, int factor, bool bayer, Combine c) {
  if (form == KernelForm::kAvx512 && factor == 2 && !bayer)
    return c == Combine::kAverage ? BinPlainPairsAvx512<T, Combine::kAverage>
                                  : BinPlainPairsAvx512<T, Combine::kClampedSum>;
  const size_t index = KernelIndex(factor, bayer, c);
  return form == KernelForm::kPlain || form == KernelForm::kSse41 ? kKernels<T, false>[index]
                                                                  : kKernels<T, true>[index];
}

template <typename T>
void BinSamples(T* frame, uint32_t width, uint32_t height, int factor, uint8_t mode, int bits,
                bool bayer, KernelForm form) {
  const auto out_w = static_cast<uint32_t>(BinnedLength(width, static_cast<uint32_t>(factor)));
  const auto out_h = static_cast<uint32_t>(BinnedLength(height, static_cast<uint32_t>(factor)));
  if (out_w == 0 || out_h == 0) return;
  const Combine c = mode == kBinSaturatingSum || mode == kBinPlainSum ? Combine::kClampedSum
                                                                      : Combine::kAverage;
  // The plain sum stops at what a sample can hold, the saturating one at
  // the format's depth.
  const uint32_t max = mode == kBinPlainSum ? SampleMax<T>(16) : SampleMax<T>(bits);
  KernelFor<T>(form, factor, bayer, c)(frame, width, out_w, out_h, max);
}

}  // namespace

bool SoftBinningForm(KernelForm form, void* buffer, uint32_t width, uint32_t height, uint8_t factor,
                     uint8_t mode, uint8_t bits, bool bayer) {
  if (!KernelFormAvailable(form)) return false;
  if (buffer == nullptr || factor < kBinningFactorMin || factor > kBinningFactorMax) return true;
  if (bits > 8)
    BinSamples(static_cast<uint16_t*>(buffer), width, height, factor, mode, bits, bayer, form);
  else
    BinSamples(static_cast<uint8_t*>(buffer), width, height, factor, mode, bits, bayer, form);
  return true;
}

void SoftBinning(void* buffer, uint32_t width, uint32_t height, uint8_t factor, uint8_t mode,
                 uint8_t bits, bool bayer, bool use_vector) {
  SoftBinningForm(FastestKernelForm(use_vector, KernelForm::kAvx512), buffer, width, height,
                  factor, mode, bits, bayer);
}

}  // namespace zecam
