// Software binning of the plain layout by 2 in the vector forms, written
// once for registers of any width.
//
// A step reads two registers of each of the two rows and writes one
// register of output samples: each pair of samples summed in its lane
// (bytes by a multiply-add with ones, words by halves), the two rows' sums
// added, combined and narrowed; the rest of a row as the plain form does
// it.  A step reads all its input before it writes the output, which lies
// before any later step's input (output row 0 lies over input row 0).
// `Ops` gives the instructions of one width; each form's file
// (soft_binning_avx2.cpp, soft_binning_avx512.cpp) defines
// BINNING_STEP_INLINE (always inlined, built for its processor) before it
// includes this file, so the template is the file's own, in an unnamed
// namespace.
#ifndef ZECAM_PIPELINE_SOFT_BINNING_STEPS_H
#define ZECAM_PIPELINE_SOFT_BINNING_STEPS_H

#include <cstddef>
#include <cstdint>

#include "pipeline/soft_binning_pairs.h"

namespace zecam::binning {
namespace {

// Ops supplies, for its register type V of kBytes bytes: Load, And,
// Splat8, Splat16, Splat32, MultiplyAddBytes (unsigned bytes times signed
// bytes, pairs summed into 16 bits), Add16, Add32, ShiftRight16 and
// ShiftRight32 (logical), MinUnsigned16, MinUnsigned32; and
// StoreNarrowed<T>(first, second, out), the lanes of first and then of
// second, twice as wide as T, as the 2 kBytes / (2 sizeof T) samples at out.
template <class Ops, typename T, Combine C>
struct PairSteps {
  using V = typename Ops::V;

  static BINNING_STEP_INLINE void Bin(T* frame, size_t width, uint32_t out_w, uint32_t out_h,
                                      uint32_t max) {
    constexpr uint32_t kStep = Ops::kBytes / sizeof(T), kHalf = kStep / 2;
    const PairLane<T> top = static_cast<PairLane<T>>(max);
    for (uint32_t y = 0; y < out_h; ++y) {
      const T* r0 = frame + size_t{2} * y * width;
      const T* r1 = r0 + width;
      T* out = frame + size_t{y} * out_w;
      uint32_t x = 0;
      for (; x + kStep <= out_w; x += kStep) {
        const T* a = r0 + 2 * size_t{x};
        const T* b = r1 + 2 * size_t{x};
        const V first = Combined(PairSums(a), PairSums(b), top);
        const V second = Combined(PairSums(a + 2 * kHalf), PairSums(b + 2 * kHalf), top);
        Ops::template StoreNarrowed<T>(first, second, out + x);
      }
      PairRow<T, C>(r0, r1, out, x, out_w, top);
    }
  }

 private:
  // The sums of the pairs of samples of a register at p: 16-bit lanes from
  // bytes, 32-bit ones from words.
  static BINNING_STEP_INLINE V PairSums(const T* p) {
    const V v = Ops::Load(p);
    if constexpr (sizeof(T) == 1)
      return Ops::MultiplyAddBytes(v, Ops::Splat8(1));
    else
      return Ops::Add32(Ops::And(v, Ops::Splat32(0xFFFF)), Ops::ShiftRight32(v, 16));
  }

  // The pair sums of two rows, combined.
  static BINNING_STEP_INLINE V Combined(V a, V b, PairLane<T> top) {
    if constexpr (sizeof(T) == 1) {
      const V s = Ops::Add16(a, b);
      return C == Combine::kAverage ? Ops::ShiftRight16(s, 2)
                                    : Ops::MinUnsigned16(s, Ops::Splat16(static_cast<int16_t>(top)));
    } else {
      const V s = Ops::Add32(a, b);
      return C == Combine::kAverage ? Ops::ShiftRight32(s, 2)
                                    : Ops::MinUnsigned32(s, Ops::Splat32(static_cast<int>(top)));
    }
  }
};

}  // namespace
}  // namespace zecam::binning

#endif  // ZECAM_PIPELINE_SOFT_BINNING_STEPS_H
