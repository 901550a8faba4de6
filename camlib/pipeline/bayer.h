// Bayer layouts: the colour code table and the labels given to a caller's
// demosaic routine.
//
// A Bayer index 0 to 3 names the colours of a raw frame's top-left 2 x 2
// cell read row by row: 0 G R / B G, 1 R G / G B, 2 B G / G R, 3 G B / R G.
// The colour code table maps a Bayer index and a pixel's column and row
// parity to the output channel that receives the colour sampled there:
// entry [4 x index + 2 x (column & 1) + (row & 1)].  Green is channel 1; red
// is 0 and blue 2 in R,G,B output order, the other way round in B,G,R order.
#ifndef ZECAM_PIPELINE_BAYER_H
#define ZECAM_PIPELINE_BAYER_H

#include <cstdint>

namespace zecam {

// A caller's demosaic routine (installed with Zecam_put_Demosaic): label,
// width, height, raw frame, destination image, bit depth, context.  It
// replaces the library's own demosaic and grey expansion entirely.
using DemosaicCallback = void (*)(uint32_t label, uint32_t width, uint32_t height, const void* src,
                                  void* dst, int bits, void* context);

// The label handed with grey data: the letters Y, Y, Y, Y.
constexpr uint32_t kGreyLabel = 0x59595959;

// Green is output channel 1 in either byte order.
constexpr int kGreenChannel = 1;

// Index of a pixel's code within its Bayer index's four table entries.
constexpr int CellIndex(int x, int y) { return 2 * (x & 1) + (y & 1); }

// True when four cell codes describe a Bayer cell: green on one diagonal,
// channels 0 and 2 on the other.
bool IsBayerCell(const uint8_t cell_codes[4]);

// Fills the 16-byte colour code table for R,G,B output, or B,G,R when `bgr`.
void BuildColorCodeTable(bool bgr, uint8_t table[16]);

// The label of a Bayer index: four letters in memory order naming the code
// table's cell column by column, "GBRG" (0), "RGGB" (1), "BGGR" (2) and
// 0x47425247 for every other index.
uint32_t BayerLabel(int bayer);

// The Bayer index of a region whose first sample is column `left`, row
// `top` of a frame of Bayer index `bayer`: an odd column exchanges the
// cell's columns, an odd row its rows.  An index above 3 (no mosaic) stays.
int RegionBayerIndex(int bayer, int32_t left, int32_t top);

// The format code of raw frames of `pixel_format` as the caller receives
// them (four letters in memory order): the label of the region's Bayer
// index for the mosaic formats 0 to 4, 0 for them on a camera without a
// mosaic (`bayer` 4); the fixed codes of the packed formats, "RGGB" for the
// four-phase mosaics 9 and 10 (converted before delivery); 0 for any other.
uint32_t RawFormatCode(uint8_t pixel_format, int bayer, int32_t left, int32_t top);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_BAYER_H
