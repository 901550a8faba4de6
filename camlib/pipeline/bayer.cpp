// Bayer layouts: colour code table and labels.

#include "pipeline/bayer.h"

#include <cstring>

namespace zecam {

void BuildColorCodeTable(bool bgr, uint8_t table[16]) {
  const uint8_t r = bgr ? 2 : 0;
  const uint8_t b = bgr ? 0 : 2;
  // (column even, row even), (even, odd), (odd, even), (odd, odd).
  const uint8_t cells[16] = {1, b, r, 1,   // 0: G R / B G
                             r, 1, 1, b,   // 1: R G / G B
                             b, 1, 1, r,   // 2: B G / G R
                             1, r, b, 1};  // 3: G B / R G
  std::memcpy(table, cells, sizeof cells);
}

bool IsBayerCell(const uint8_t cell_codes[4]) {
  // Entries 0 and 3 lie on one diagonal of the cell, 1 and 2 on the other.
  const uint8_t* c = cell_codes;
  const auto red_and_blue = [](int a, int b) { return (a == 0 && b == 2) || (a == 2 && b == 0); };
  return (c[0] == kGreenChannel && c[3] == kGreenChannel && red_and_blue(c[1], c[2])) ||
         (c[1] == kGreenChannel && c[2] == kGreenChannel && red_and_blue(c[0], c[3]));
}

uint32_t BayerLabel(int bayer) {
  static const char kLetters[] = "GBRGRGGBBGGR";
  if (bayer < 0 || bayer > 2) return 0x47425247;
  uint32_t label = 0;
  std::memcpy(&label, kLetters + 4 * bayer, sizeof label);
  return label;
}

int RegionBayerIndex(int bayer, int32_t left, int32_t top) {
  if (bayer < 0 || bayer > 3) return bayer;
  return bayer ^ ((left & 1) ? 1 : 0) ^ ((top & 1) ? 2 : 0);
}

uint32_t RawFormatCode(uint8_t pixel_format, int bayer, int32_t left, int32_t top) {
  constexpr int kNoMosaic = 4;
  switch (pixel_format) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
      return bayer == kNoMosaic ? 0 : BayerLabel(RegionBayerIndex(bayer, left, top));
    case 5:
      return 0x31313459;  // Y 4 1 1
    case 6:
      return 0x59595556;  // V U Y Y
    case 7:
      return 0x34343459;  // Y 4 4 4
    case 8:
      return 0x38424752;  // R G B 8
    case 9:
    case 10:
      return BayerLabel(1);
    case 11:
      return 0x59565955;  // U Y V Y
    default:
      return 0;
  }
}

}  // namespace zecam
