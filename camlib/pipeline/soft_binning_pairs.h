// Software binning of the plain layout by 2, the most used: the pieces its
// plain form and its vector forms share.
//
// Each row is read in lanes of two samples: the samples of a lane are
// summed in its full width, which holds four of them, and the lanes of the
// two rows are read contiguously.  Output row 0 lies over input row 0; the
// compiler's overlap check then takes its plain loop for that row.
#ifndef ZECAM_PIPELINE_SOFT_BINNING_PAIRS_H
#define ZECAM_PIPELINE_SOFT_BINNING_PAIRS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace zecam::binning {

enum class Combine { kClampedSum, kAverage };

// The output sample of the sum `s` of F x F samples.
template <typename T, int F, Combine C, typename S>
[[gnu::always_inline]] inline T Finish(S s, S max) {
  if constexpr (C == Combine::kAverage)
    return static_cast<T>(s / (F * F));
  else
    return static_cast<T>(std::min(s, max));
}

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

// Outputs [x, out_w) of the rows r0 and r1.
template <typename T, Combine C>
[[gnu::always_inline]] inline void PairRow(const T* r0, const T* r1, T* out, uint32_t x,
                                           uint32_t out_w, PairLane<T> top) {
  for (; x < out_w; ++x) out[x] = PairOut<T, C>(r0, r1, x, top);
}

// The vector forms (soft_binning_avx2.cpp, soft_binning_avx512.cpp, from
// soft_binning_steps.h): `out_h` output rows of `out_w` samples from the
// frame of rows `width` samples long, sums clamped to `max`.
template <typename T>
using PairKernel = void (*)(T* frame, size_t width, uint32_t out_w, uint32_t out_h, uint32_t max);
template <typename T>
PairKernel<T> PairKernelAvx2(Combine c);
template <typename T>
PairKernel<T> PairKernelAvx512(Combine c);

}  // namespace zecam::binning

#endif  // ZECAM_PIPELINE_SOFT_BINNING_PAIRS_H
