// The luma of a colour pixel, the one grey reduction of the pipeline.
//
// Y = trunc(0.299 R + 0.587 G + 0.114 B).  Each engine keeps the three
// products of every sample value in tables (one per channel, one entry per
// sample value), so a pixel's luma costs three look-ups and two additions;
// the colour kernel's grey output and the grey output of a colour frame
// both reduce through them.
#ifndef ZECAM_PIPELINE_LUMA_H
#define ZECAM_PIPELINE_LUMA_H

#include <cstddef>
#include <cstdint>

namespace zecam {

// The weights of red, green and blue.
constexpr double kLumaWeights[3] = {0.299, 0.587, 0.114};

// Fills `tables` (3 x `entries` doubles, red, green and blue one after the
// other) with v x 0.299, v x 0.587 and v x 0.114.  A vector kernel that
// multiplies the samples by kLumaWeights in doubles forms the same
// products, rounded alike.
inline void FillLumaTables(double* tables, size_t entries) {
  for (size_t c = 0; c < 3; ++c)
    for (size_t v = 0; v < entries; ++v)
      tables[c * entries + v] = static_cast<double>(v) * kLumaWeights[c];
}

// The luma of one pixel through the three tables.
inline int32_t LumaOf(const double* const tables[3], uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<int32_t>(tables[0][r] + tables[1][g] + tables[2][b]);
}

}  // namespace zecam

#endif  // ZECAM_PIPELINE_LUMA_H
