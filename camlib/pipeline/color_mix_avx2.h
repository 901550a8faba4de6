// The vector form of the colour kernel for byte images (color_process.h):
// the colour matrix and the per-sample tables of 32 pixels at a time.
//
// The matrix is computed from its factors in 32-bit lanes (16-bit products
// summed in pairs when every factor fits 16 bits), so the caller uses this
// form only when no sum can leave that range.  Packing the sums to bytes
// with unsigned saturation clamps them to 0..255 as the plain form does.
// Each 256-entry table is looked up in registers, 32 bytes at a time, by
// sixteen 16-entry shuffles.  A step loads whole 32-byte blocks and stores
// them back whole, keeping the bytes it does not own, so a row is processed
// only as far as whole steps stay inside its pixels; the plain form does
// the rest of the row.
#ifndef ZECAM_PIPELINE_COLOR_MIX_AVX2_H
#define ZECAM_PIPELINE_COLOR_MIX_AVX2_H

#include <cstdint>

namespace zecam {

struct ByteMix {
  int channels = 3;  // 3 or 4; a fourth sample is kept
  bool bgr = false;  // red is the third sample
  // Nine factors with 14 fraction bits, output channel k from input
  // channel j at 3k + j (R, G, B whatever the sample order), or null: the
  // samples are not mixed.
  const int32_t* factors = nullptr;
  // The table of each output sample (256 entries), or null: the mixed
  // values are stored.
  const uint8_t* tables[3] = {};

  // Filled by PrepareByteMixAvx2.
  bool pairs = false;  // every factor fits 16 bits
  // Per sample, the sixteen 16-entry parts of its table in the form the
  // look-up reads (each twice, once for each half of a register).
  alignas(32) uint8_t parts[3][16][32] = {};
};

// Whether every sum of the matrix stays inside 32 bits for byte samples:
// the factors' magnitudes times 255.
bool ByteMixFitsLanes(const int32_t factors[9]);

// Prepares `mix` for MixByteRowAvx2 from its factors and tables.
void PrepareByteMixAvx2(ByteMix& mix);

// Processes the first pixels of `row` (`width` pixels) and returns how many
// it did, a multiple of 32; 0 when the row is too short for one step.
int MixByteRowAvx2(const ByteMix& mix, uint8_t* row, int width);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_COLOR_MIX_AVX2_H
