// Software binning: one kernel template over sample type, layout, factor
// and way of combining, in a default and an AVX2 build, and AVX2 and
// AVX-512 forms of the plain layout at factor 2 (soft_binning_steps.h).
//
// A kernel works an output row at a time and, within the row, a chunk of
// output samples at a time: the f input rows of the chunk are first summed
// column by column into a small local array, whose neighbouring (plain) or
// every-other (Bayer) entries are then summed and combined into the output.
// The local array cannot alias the frame, so both loops vectorise, and the
// factor being a template argument the divisions of the average become
// multiplications.

#include "pipeline/soft_binning.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "pipeline/image_layout.h"
#include "pipeline/soft_binning_pairs.h"

namespace zecam {
namespace {

// Output samples of one chunk: even, so that a Bayer cell never straddles
// two chunks.
constexpr uint32_t kChunk = 256;

// Sums of up to 64 samples: 16 bits hold 64 x 255, 32 bits 64 x 65535.
template <typename T>
using BinSum = std::conditional_t<sizeof(T) == 1, uint16_t, uint32_t>;

using binning::Combine;
using binning::Finish;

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

// The plain layout at factor 2 (soft_binning_pairs.h).
template <typename T, Combine C>
[[gnu::always_inline]] inline void BinPlainPairs(T* frame, size_t width, uint32_t out_w,
                                                 uint32_t out_h, uint32_t max) {
  const binning::PairLane<T> top = static_cast<binning::PairLane<T>>(max);
  for (uint32_t y = 0; y < out_h; ++y) {
    const T* r0 = frame + size_t{2} * y * width;
    binning::PairRow<T, C>(r0, r0 + width, frame + size_t{y} * out_w, 0, out_w, top);
  }
}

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

// The plain layout at factor 2 has AVX2 and AVX-512 forms of its own; the
// other kernels are the loop vectoriser's.
template <typename T>
Kernel<T> KernelFor(KernelForm form, int factor, bool bayer, Combine c) {
  if (factor == 2 && !bayer) {
    if (form == KernelForm::kAvx512) return binning::PairKernelAvx512<T>(c);
    if (form == KernelForm::kAvx2) return binning::PairKernelAvx2<T>(c);
  }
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
