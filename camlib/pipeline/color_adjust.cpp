// Hue/saturation matrix, fixed-point colour matrix and its tables.

#include "pipeline/color_adjust.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zecam {

// Turns hue, saturation and a colour matrix into look-up tables in three stages that share no
// state. The hue/saturation matrix is computed in floating point, multiplied onto the colour
// matrix as fixed point, and each resulting factor expanded into its multiples. Hue 0 with
// saturation 128 gives the identity; saturation 0 makes every row 0.299, 0.587, 0.114.
void HueSaturationMatrix(int32_t hue, int32_t saturation, double out[9]) {
  const double theta = hue * 3.141592653589793 / 180;
  const double s = saturation * 0.0078125;
  const double c = std::cos(theta);
  const double n = std::sin(theta);
  out[0] = 0.299 + 0.701 * s * c + 0.16774 * s * n;
  out[1] = 0.587 - 0.587 * s * c + 0.329309 * s * n;
  out[2] = 0.114 - 0.114 * s * c - 0.497049 * s * n;
  out[3] = 0.299 - 0.299 * s * c - 0.328113 * s * n;
  out[4] = 0.587 + 0.413 * s * c + 0.035467 * s * n;
  out[5] = 0.114 - 0.114 * s * c + 0.292646 * s * n;
  out[6] = 0.299 - 0.299 * s * c + 1.249547 * s * n;
  out[7] = 0.587 - 0.587 * s * c - 1.046339 * s * n;
  out[8] = 0.114 + 0.886 * s * c - 0.203207 * s * n;
}

void FixedColorMatrix(const double hs[9], const double colour[9], int32_t out[9]) {
  constexpr double kLow = std::numeric_limits<int32_t>::min();
  constexpr double kHigh = std::numeric_limits<int32_t>::max();
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) {
      double sum = 0;
      for (int m = 0; m < 3; ++m) sum += hs[3 * r + m] * colour[3 * m + k];
      const double v = sum * 16384;
      // A caller's matrix can be anything: convert only what fits.
      out[3 * r + k] = std::isnan(v) ? 0 : static_cast<int32_t>(std::clamp(v, kLow, kHigh));
    }
}

void FillMatrixTables(const int32_t fixed[9], uint32_t max_value, size_t entries, int64_t* tables) {
  // `entries` must be at least 1, or the subtraction wraps.
  const size_t last = std::min<size_t>(max_value, entries - 1);
  for (size_t t = 0; t < 9; ++t) {
    int64_t* table = tables + t * entries;
    const int64_t step = fixed[t];
    int64_t v = 0;
    // Multiples come from repeated addition, in 64 bits because a 32-bit factor times an index can
    // outgrow 32.
    for (size_t i = 0; i <= last; ++i, v += step) table[i] = v;
    std::fill(table + last + 1, table + entries, table[last]);
  }
}

}  // namespace zecam
