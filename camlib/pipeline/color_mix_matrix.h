// The colour matrix of the byte colour kernel's vector forms (color_mix.h)
// on planes of samples, written once for registers of any width.
//
// A plane holds one sample of a register's worth of pixels.  The matrix
// widens the planes to 32-bit lanes by unpacking and narrows its sums by
// packing; both work within each 128-bit lane, and the narrowing undoes the
// widening's order, so a plane comes back in pixel order whatever the width.
// `Ops` gives the instructions of one width.  Each form's file defines
// ZECAM_MIX_INLINE (always inlined, built for its processor) before it
// includes this file, so the template is the file's own, in an unnamed
// namespace.
#ifndef ZECAM_PIPELINE_COLOR_MIX_MATRIX_H
#define ZECAM_PIPELINE_COLOR_MIX_MATRIX_H

#include "pipeline/color_mix.h"

namespace zecam::color_mix {
namespace {

// Ops supplies, for its register type V: kNarrowEach (each output channel
// narrowed as soon as it is summed, so that few values are live at once
// where registers are few; else all are summed first, which overlaps
// more), Zero(), Splat32(int32_t), UnpackLo8/UnpackHi8 and
// UnpackLo16/UnpackHi16 (per 128-bit lane),
// MultiplyPairs (16-bit pairs into 32-bit sums), Multiply32, Add32,
// ShiftRight14 (arithmetic), PackSigned32 and PackUnsigned16 (saturating,
// per 128-bit lane).
template <class Ops>
struct MatrixOn {
  using V = typename Ops::V;

  // The factors in registers, as ByteMix::laneFactors holds them.
  struct Factors {
    V f[9];
  };
  static ZECAM_MIX_INLINE Factors Load(const ByteMix& mix) {
    Factors factors;
    for (int i = 0; i < 9; ++i) factors.f[i] = Ops::Splat32(mix.laneFactors[i]);
    return factors;
  }

  // planes[0..2] are red, green and blue (whatever the sample order) in,
  // and the three output channels out, clamped to 0..255.
  template <ByteMatrix kMatrix>
  static ZECAM_MIX_INLINE void Mix(const Factors& factors, V planes[3]) {
    const V* f = factors.f;
    const Words r = Widen(planes[0]), g = Widen(planes[1]), b = Widen(planes[2]);
    const Words zero{Ops::Zero(), Ops::Zero()};
    V out[3];
    if constexpr (kMatrix == ByteMatrix::kPairs) {
      V rg[4], b0[4];
      Pair(r, g, rg);
      Pair(b, zero, b0);
      MixPairs(factors, rg, b0, out);
    } else {
      static_assert(kMatrix == ByteMatrix::kWide);
      V r32[4], g32[4], b32[4];
      Pair(r, zero, r32);
      Pair(g, zero, g32);
      Pair(b, zero, b32);
      V sums[3][4];
      for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 4; ++i)
          sums[k][i] = Ops::Add32(
              Ops::Add32(Ops::Multiply32(r32[i], f[3 * k]), Ops::Multiply32(g32[i], f[3 * k + 1])),
              Ops::Multiply32(b32[i], f[3 * k + 2]));
        if constexpr (Ops::kNarrowEach) out[k] = Narrow(sums[k]);
      }
      if constexpr (!Ops::kNarrowEach)
        for (int k = 0; k < 3; ++k) out[k] = Narrow(sums[k]);
    }
    for (int k = 0; k < 3; ++k) planes[k] = out[k];
  }

  // The kPairs matrix from its 32-bit lanes: each of red and green words
  // (`rg`) and of blue and zero words (`b0`), quarter i of each 128-bit
  // lane's pixels in register i; the three output planes, clamped to
  // 0..255, in pixel order.
  static ZECAM_MIX_INLINE void MixPairs(const Factors& factors, const V rg[4], const V b0[4],
                                        V out[3]) {
    const V* f = factors.f;
    V sums[3][4];
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < 4; ++i)
        sums[k][i] = Ops::Add32(Ops::MultiplyPairs(rg[i], f[2 * k]),
                                Ops::MultiplyPairs(b0[i], f[2 * k + 1]));
      if constexpr (Ops::kNarrowEach) out[k] = Narrow(sums[k]);
    }
    if constexpr (!Ops::kNarrowEach)
      for (int k = 0; k < 3; ++k) out[k] = Narrow(sums[k]);
  }

 private:
  // A plane of bytes as words: unpacked with zero.
  struct Words {
    V low, high;
  };
  static ZECAM_MIX_INLINE Words Widen(V plane) {
    return {Ops::UnpackLo8(plane, Ops::Zero()), Ops::UnpackHi8(plane, Ops::Zero())};
  }
  // Words to 32-bit lanes, each with the same word of `b` (zero, or another
  // plane's words) above it.
  static ZECAM_MIX_INLINE void Pair(Words a, Words b, V out[4]) {
    out[0] = Ops::UnpackLo16(a.low, b.low);
    out[1] = Ops::UnpackHi16(a.low, b.low);
    out[2] = Ops::UnpackLo16(a.high, b.high);
    out[3] = Ops::UnpackHi16(a.high, b.high);
  }
  // Sums with 14 fraction bits back into a plane of bytes, clamped to
  // 0..255: signed saturation to words keeps every value outside 0..255
  // outside it.
  static ZECAM_MIX_INLINE V Narrow(const V sums[4]) {
    const V low = Ops::PackSigned32(Ops::ShiftRight14(sums[0]), Ops::ShiftRight14(sums[1]));
    const V high = Ops::PackSigned32(Ops::ShiftRight14(sums[2]), Ops::ShiftRight14(sums[3]));
    return Ops::PackUnsigned16(low, high);
  }
};

}  // namespace
}  // namespace zecam::color_mix

#endif  // ZECAM_PIPELINE_COLOR_MIX_MATRIX_H
