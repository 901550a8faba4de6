// The colour kernel's vector forms for byte images: their preparation and
// the choice between them.

#include "pipeline/color_mix.h"

#include <cstdlib>

namespace zecam {

// Checks that a matrix suits 32-bit lanes, packs its factors and tables for the chosen form, then
// sends rows to that form. PrepareByteMix must run before MixByteRow, which relies on the form it
// records. A row of factors passes while its magnitudes total at most 8421504.
bool ByteMixFitsLanes(const int32_t factors[9]) {
  for (int k = 0; k < 3; ++k) {
    int64_t bound = 0;
    for (int j = 0; j < 3; ++j) bound += std::llabs(int64_t{factors[3 * k + j]}) * 255;
    if (bound > INT32_MAX) return false;
  }
  return true;
}

void PrepareByteMix(ByteMix& mix, KernelForm form) {
  mix.form = form;
  mix.pairs = false;
  if (mix.factors) {
    mix.pairs = true;
    for (int i = 0; i < 9; ++i) {
      mix.laneFactors[i] = mix.factors[i];
      if (mix.factors[i] < INT16_MIN || mix.factors[i] > INT16_MAX) mix.pairs = false;
    }
  }
  if (mix.pairs) {
    for (int k = 0; k < 3; ++k) {
      const int32_t* m = mix.factors + 3 * k;
      // Masking red stops a negative factor's sign bits from overwriting green: red -1 and green 2
      // pack to 0x0002FFFF.
      mix.laneFactors[2 * k] = static_cast<int32_t>((static_cast<uint32_t>(m[0]) & 0xFFFF) |
                                                    (static_cast<uint32_t>(m[1]) << 16));
      mix.laneFactors[2 * k + 1] = static_cast<int32_t>(static_cast<uint32_t>(m[2]) & 0xFFFF);
    }
  }
  // The AVX-512 form reads the tables themselves.
  if (!mix.tables[0] || form != KernelForm::kAvx2) return;
  // One flag covers all three tables, so a single table that cannot be split puts every sample on
  // the parts look-up.
  mix.split = true;
  for (int s = 0; s < 3 && mix.split; ++s)
    mix.split = SplitByteTableRises(mix.tables[s], &mix.splits[s]);
  if (!mix.split)
    for (int s = 0; s < 3; ++s) SplitByteTable(mix.tables[s], &mix.parts[s]);
}

int MixByteRow(const ByteMix& mix, uint8_t* row, int width, ByteRowTarget& target) {
  return mix.form == KernelForm::kAvx512 ? MixByteRowAvx512(mix, row, width, target)
                                         : MixByteRowAvx2(mix, row, width, target);
}

}  // namespace zecam
