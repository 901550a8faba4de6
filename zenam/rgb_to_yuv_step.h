// The 4:2:0 rows of the RGB to YUV conversion's vector forms, written once
// for registers of any width.
//
// A register holds kLanes pixels in 32-bit lanes: a pair lane R | G << 16
// and a single lane B, which a multiply-add of 16-bit pairs weighs in one
// step each.  A step takes 4 kLanes pixels of two rows: their luma, and the
// chroma of their 2 x 2 blocks from the sums of the two rows' lanes and of
// neighbouring lanes (a block's red and green stay below 2^16 in their
// halves).  `Ops` gives the instructions of one width; each form's file
// (rgb_to_yuv_avx2.cpp, rgb_to_yuv_avx512.cpp) defines RGB_TO_YUV_INLINE
// (always inlined, built for its processor) before it includes this file,
// so the template is the file's own, in an unnamed namespace.
#ifndef ZENAM_RGB_TO_YUV_STEP_H
#define ZENAM_RGB_TO_YUV_STEP_H

#include <cstddef>
#include <cstdint>

#include "rgb_to_yuv.h"
#include "rgb_to_yuv_weights.h"

namespace zenam {
namespace {

// Ops supplies, for its register type V of kLanes 32-bit lanes: Splat32,
// Add32, ShiftRightArithmetic32, MultiplyPairs (16-bit pairs into 32-bit
// sums); a type Spread made from a PixelOrder, and Load(p, spread, pair,
// single), the pair and single lanes of the 4 kLanes pixels at p in four
// registers each, reading no byte beyond them; AdjacentSums(a, b), lanes
// 2k and 2k + 1 of a and then of b summed, in order; and StoreBytes(a, b,
// out), the lanes of a and then of b as 2 kLanes bytes.
template <class Ops>
struct BlockStep {
  using V = typename Ops::V;
  static constexpr int kPixels = 4 * Ops::kLanes;

  // Rows y and y + 1 of whole steps; the index of the first pixel left.
  static RGB_TO_YUV_INLINE int Rows(const uint8_t* top, const uint8_t* bottom, PixelOrder order,
                                    int width, const YuvPlanes& planes, int y) {
    using namespace yuv_weights;
    const Plane luma(kYR, kYG, kYB, kYBias, kShift);
    const Plane blue(kUR, kUG, kUB, kBlockChromaBias, kShift + 2);
    const Plane red(kVR, kVG, kVB, kBlockChromaBias, kShift + 2);
    uint8_t* luma_rows[2] = {RowOf(planes, 0, y), RowOf(planes, 0, y + 1)};
    uint8_t* cb = RowOf(planes, 1, y / 2);
    uint8_t* cr = RowOf(planes, 2, y / 2);
    const typename Ops::Spread spread(order);
    int x = 0;
    for (; x + kPixels <= width; x += kPixels) {
      V pair[2][4], single[2][4];
      Ops::Load(top + 3 * static_cast<size_t>(x), spread, pair[0], single[0]);
      Ops::Load(bottom + 3 * static_cast<size_t>(x), spread, pair[1], single[1]);
      for (int k = 0; k < 2; ++k)
        for (int h = 0; h < 4; h += 2)
          Ops::StoreBytes(luma.Weigh(pair[k][h], single[k][h]),
                          luma.Weigh(pair[k][h + 1], single[k][h + 1]),
                          luma_rows[k] + x + h * Ops::kLanes);
      V block_pair[2], block_single[2];
      for (int h = 0; h < 2; ++h) {
        block_pair[h] = Ops::AdjacentSums(Ops::Add32(pair[0][2 * h], pair[1][2 * h]),
                                          Ops::Add32(pair[0][2 * h + 1], pair[1][2 * h + 1]));
        block_single[h] = Ops::AdjacentSums(Ops::Add32(single[0][2 * h], single[1][2 * h]),
                                            Ops::Add32(single[0][2 * h + 1], single[1][2 * h + 1]));
      }
      Ops::StoreBytes(blue.Weigh(block_pair[0], block_single[0]),
                      blue.Weigh(block_pair[1], block_single[1]), cb + x / 2);
      Ops::StoreBytes(red.Weigh(block_pair[0], block_single[0]),
                      red.Weigh(block_pair[1], block_single[1]), cr + x / 2);
    }
    return x;
  }

 private:
  // The weights of a plane: (kr r + kg g + kb b + bias) >> shift.
  struct Plane {
    V red_green, blue, bias;
    int shift;
    RGB_TO_YUV_INLINE Plane(int kr, int kg, int kb, int bias_, int shift_)
        : red_green(Ops::Splat32(PairWeights(kr, kg))),
          blue(Ops::Splat32(PairWeights(kb, 0))),
          bias(Ops::Splat32(bias_)),
          shift(shift_) {}
    RGB_TO_YUV_INLINE V Weigh(V pair, V single) const {
      const V sum = Ops::Add32(
          Ops::Add32(Ops::MultiplyPairs(pair, red_green), Ops::MultiplyPairs(single, blue)), bias);
      return Ops::ShiftRightArithmetic32(sum, shift);
    }
  };

  // Weights of a (first, second) pair of 16-bit halves for a multiply-add.
  static constexpr int PairWeights(int first, int second) {
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint16_t>(first)) |
                            (static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16));
  }
  static RGB_TO_YUV_INLINE uint8_t* RowOf(const YuvPlanes& planes, int plane, int y) {
    return planes.data[plane] + static_cast<ptrdiff_t>(y) * planes.linesize[plane];
  }
};

}  // namespace
}  // namespace zenam

#endif  // ZENAM_RGB_TO_YUV_STEP_H
