// A colour chart for the demosaic tests: 8 x 8 patches of 8 x 8 pixels in
// random colours, and its raw mosaic in any Bayer order.
#ifndef ZECAM_TESTS_COLOUR_CHART_H
#define ZECAM_TESTS_COLOUR_CHART_H

#include <cstdint>
#include <random>
#include <vector>

#include "pipeline/bayer.h"

namespace zecam::test {

class ColourChart {
 public:
  static constexpr int kSize = 64;
  static constexpr int kPatch = 8;

  explicit ColourChart(int bits, unsigned seed = 64) {
    const unsigned max_value = (1u << bits) - 1;
    std::mt19937 random(seed);
    for (auto& row : colours_)
      for (auto& colour : row)
        for (unsigned& c : colour) c = random() % (max_value + 1);
  }

  // Colour `colour` (0 red, 1 green, 2 blue) of the chart at (x, y).
  unsigned At(int x, int y, int colour) const { return colours_[y / kPatch][x / kPatch][colour]; }

  // Away from patch edges, where a bilinear demosaic sees only the patch.
  static bool Inside(int x, int y) {
    return x % kPatch >= 2 && x % kPatch < kPatch - 2 && y % kPatch >= 2 && y % kPatch < kPatch - 2;
  }

  // The chart's mosaic in Bayer order `bayer`.
  template <typename T>
  std::vector<T> Mosaic(int bayer) const {
    uint8_t codes[16];
    BuildColorCodeTable(false, codes);  // R, G, B order: the code is the colour
    std::vector<T> mosaic(static_cast<size_t>(kSize) * kSize);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        mosaic[static_cast<size_t>(y) * kSize + x] =
            static_cast<T>(At(x, y, codes[4 * bayer + 2 * (x & 1) + (y & 1)]));
    return mosaic;
  }

 private:
  unsigned colours_[8][8][3];
};

}  // namespace zecam::test

#endif  // ZECAM_TESTS_COLOUR_CHART_H
