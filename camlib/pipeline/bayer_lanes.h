// Lane helpers for demosaic kernels that treat a row's green pixels and its
// other pixels apart.
//
// In one row of a Bayer mosaic the green pixels and the red or blue ones
// alternate, and the kernels' formulas differ between the two.  A vector
// form therefore takes a block of 2 x kCount pixels starting at an even
// column, loads every other sample into the lanes of one kind and the rest
// into the lanes of the other (sample_lanes.h), computes each kind with its
// own formulas and stores the channels back in pixel order.
#ifndef ZECAM_PIPELINE_BAYER_LANES_H
#define ZECAM_PIPELINE_BAYER_LANES_H

#include <cstddef>
#include <cstdint>

#include "pipeline/bayer.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/image_layout.h"
#include "pipeline/sample_lanes.h"

namespace zecam {

// A frame as the own kernels see it: cell codes, size, the largest sample
// value, output channels and the signed row step of the output.
struct KernelFrame {
  const uint8_t* cells;
  int width, height, max, channels;
  ptrdiff_t step;

  bool Interior(int x, int y) const { return x >= 2 && x < width - 2 && y >= 2 && y < height - 2; }
};

// Writes the border where the frame has one (OwnKernelShape) and tells
// whether the kernel is to fill an interior, with `frame` set.
template <typename T>
bool BorderThenInterior(const uint8_t* cell_codes, const T* src, int width, int height, int bits,
                        int channels, T* first_row, ptrdiff_t step, KernelFrame* frame) {
  const KernelShape shape = OwnKernelShape(cell_codes, src, width, height, channels, first_row);
  if (shape != KernelShape::kNothing)
    DemosaicBorderRows(cell_codes, src, width, height, bits, channels, first_row, step);
  if (shape != KernelShape::kWhole) return false;
  *frame = {cell_codes, width, height, static_cast<int>(SampleMax<T>(bits)), channels, step};
  return true;
}

// The pixels of one image row of a Bayer cell.
struct BayerRow {
  int green_parity;  // column parity of the row's green pixels
  int own;           // channel of the row's other pixels
  int other;         // channel of the colour of the rows above and below
};

inline BayerRow BayerRowOf(const uint8_t cell_codes[4], int y) {
  BayerRow row{};
  row.green_parity = cell_codes[CellIndex(0, y)] == kGreenChannel ? 0 : 1;
  row.own = cell_codes[CellIndex(1 - row.green_parity, y)];
  row.other = cell_codes[CellIndex(row.green_parity, y + 1)];
  return row;
}

// Rows y - 2 .. y + 2 of a plane of `width` samples per row.
template <typename T>
struct FiveRows {
  const T* rows[5];
  FiveRows(const T* plane, int width, int y) {
    for (int dy = -2; dy <= 2; ++dy) rows[dy + 2] = plane + static_cast<ptrdiff_t>(y + dy) * width;
  }
};

// s(dy, dx) of one pixel, read from a plane of `width` samples per row.
template <typename T>
struct PlainWindow {
  const T* centre;
  ptrdiff_t width;
  int operator()(int dy, int dx) const { return centre[dy * width + dx]; }
};

// s(dy, dx) for the lanes of one kind: lane k holds the pixel at column
// `column` + 2k.  `rows[kRadius + dy]` is the row dy below the block's row.
// Each sample is loaded where it is read (the compiler merges repeated
// loads), so that a formula reading few of the window's samples loads no
// more.
template <class L, typename T, int kRadius>
struct LaneWindow {
  const T* const* rows;
  int column;

  ZECAM_LANES_INLINE typename L::V operator()(int dy, int dx) const {
    return L::LoadEven(rows[kRadius + dy] + column + dx);
  }
};

// StoreBayerBlock register after register of pixels (one for most lanes,
// two when samples are as wide as the lanes).
template <class L, typename T, size_t... kRegister>
ZECAM_LANES_INLINE void StorePixelRegister(const BayerRow& row, const typename L::V green[3],
                                           const typename L::V colour[3], int channels, T* out,
                                           std::index_sequence<kRegister...>) {
  const auto store = [&](auto r) ZECAM_LANES_INLINE_LAMBDA {
    constexpr int kAt = decltype(r)::value;
    typename L::Pixels planes[3];
    for (int c = 0; c < 3; ++c)
      planes[c] = row.green_parity == 0 ? L::template Pairs<kAt>(green[c], colour[c])
                                        : L::template Pairs<kAt>(colour[c], green[c]);
    constexpr int kPixels = sizeof(typename L::Pixels) / sizeof(T);
    lanes::StoreChannels(planes, channels, out + kAt * kPixels * channels);
  };
  (store(std::integral_constant<int, kRegister>{}), ...);
}

// Stores channels 0 to 2 of a block of 2 x kCount pixels from an even
// column: `green[c]` is channel c of the row's green pixels, `colour[c]`
// of its other pixels.  A fourth sample is left as it was.
template <class L, typename T>
ZECAM_LANES_INLINE void StoreBayerBlock(const BayerRow& row, const typename L::V green[3],
                                        const typename L::V colour[3], int channels, T* out) {
  StorePixelRegister<L>(row, green, colour, channels, out,
                        std::make_index_sequence<L::kPixelRegisters>{});
}

}  // namespace zecam

#endif  // ZECAM_PIPELINE_BAYER_LANES_H
