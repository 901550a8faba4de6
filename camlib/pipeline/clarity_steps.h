// The clarity factor's vector rows, written once for registers of any
// width.
//
// A step takes a register of 16-bit lanes of pixels (the sums do not care
// in which order): their bytes spread into the lanes, one register a
// channel, the luma's three high halves of products taken in the lanes,
// and the luma and its square summed pairwise into 32-bit lanes, which
// hold a run's sums as the plain loop's do.  The same integers as
// AddByteRow.  `Ops` gives the instructions of one width; each form's file
// (clarity_avx2.cpp, clarity_avx512.cpp) defines CLARITY_STEP_INLINE
// (always inlined, built for its processor) before it includes this file,
// so the template is the file's own, in an unnamed namespace.
#ifndef ZECAM_PIPELINE_CLARITY_STEPS_H
#define ZECAM_PIPELINE_CLARITY_STEPS_H

#include <cstddef>
#include <cstdint>

#include "pipeline/clarity_rows.h"

namespace zecam::clarity {
namespace {

// Ops supplies, for its register type V of kPixels 16-bit lanes: Zero(),
// Splat16, Add16, MultiplyHighUnsigned16, MultiplyPairs (16-bit pairs into
// 32-bit sums), Add32; Grey(p), the kPixels bytes at p in the lanes;
// Channels<kSamples>(p, channels), bytes 0 to 2 of the kPixels pixels at p
// (kSamples kPixels bytes, none read beyond them) in three registers;
// SumLanes32(v), the sum of the 32-bit lanes, each taken as unsigned.
template <class Ops, int kSamples>
struct ByteRowSteps {
  using V = typename Ops::V;

  static CLARITY_STEP_INLINE void Add(const uint8_t* px, uint32_t w, Sums* sums) {
    constexpr uint32_t kStep = Ops::kPixels;
    const V ones = Ops::Splat16(1);
    // (2v x 2k) >> 16 is v x 4k >> 16, and 4k fits 16 bits.
    const V blue = Ops::Splat16(static_cast<int16_t>(4 * kLumaBlue));
    const V green = Ops::Splat16(static_cast<int16_t>(4 * kLumaGreen));
    const V red = Ops::Splat16(static_cast<int16_t>(4 * kLumaRed));
    for (uint32_t start = 0; start < w; start += kRun) {
      const uint32_t end = w - start < kRun ? w : start + kRun;
      V s = Ops::Zero(), q = Ops::Zero();
      uint32_t x = start;
      for (; x + kStep <= end; x += kStep) {
        const uint8_t* p = px + size_t{kSamples} * x;
        V luma;
        if constexpr (kSamples == 1) {
          luma = Ops::Grey(p);
        } else {
          V c[3];
          Ops::template Channels<kSamples>(p, c);
          luma = Ops::Add16(
              Ops::Add16(Ops::MultiplyHighUnsigned16(c[0], blue),
                         Ops::MultiplyHighUnsigned16(c[1], green)),
              Ops::MultiplyHighUnsigned16(c[2], red));
        }
        s = Ops::Add32(s, Ops::MultiplyPairs(luma, ones));
        q = Ops::Add32(q, Ops::MultiplyPairs(luma, luma));
      }
      Sums tail;
      AddByteRow<kSamples>(px + size_t{kSamples} * x, end - x, &tail);
      // Lanes of squares hold up to 2^32 - 1: summed as unsigned.
      sums->sum += Ops::SumLanes32(s) + tail.sum;
      sums->squares += Ops::SumLanes32(q) + tail.squares;
    }
  }
};

}  // namespace
}  // namespace zecam::clarity

#endif  // ZECAM_PIPELINE_CLARITY_STEPS_H
