// The library's own bilinear demosaic and the border fill shared by every
// own demosaic.
//
// A raw mosaic has one sample per pixel; which colour a pixel sampled is
// fixed by its column and row parity.  The demosaic reads that only through
// a pixel's colour code, the output channel (0, 1 or 2; green is always 1)
// that receives the colour sampled there, so one code table fixes both the
// Bayer layout and the output byte order.  Codes of one 2 x 2 cell are kept
// in the order (column even, row even), (column even, row odd),
// (column odd, row even), (column odd, row odd); the engine's colour code
// table holds four such cells, one per Bayer index.
//
// The interior formulas need neighbours up to two pixels away, so the two
// outermost rows and columns are filled first by DemosaicBorder, which
// averages whatever neighbours exist.  Only channels 0 to 2 are written; a
// fourth sample is left as it was.
#ifndef ZECAM_PIPELINE_DEMOSAIC_BILINEAR_H
#define ZECAM_PIPELINE_DEMOSAIC_BILINEAR_H

#include <cstddef>
#include <cstdint>

#include "pipeline/kernel_form.h"

namespace zecam {

// Border fill into rows of `step` samples from `first_row` (image row r at
// first_row + r x step; a negative step stores the image bottom-up).
// Visits every pixel of rows 0, 1, height - 2, height - 1 and of columns 0,
// 1, width - 2, width - 1.  The pixel's own channel gets its raw sample; each
// other channel the mean of the 3 x 3 neighbours of that colour, those of
// the centre's own colour skipped, capped at the maximum of `bits`.
template <typename T>
void DemosaicBorderRows(const uint8_t cell_codes[4], const T* src, int width, int height, int bits,
                        int channels, T* first_row, ptrdiff_t step);

// The border pixels of image row y alone, as DemosaicBorderRows writes
// them, into `row`; `max_value` is the largest sample value.  For kernels
// that fill the border as they go, row by row.
template <typename T>
void DemosaicBorderRow(const uint8_t cell_codes[4], const T* src, int width, int height,
                       uint32_t max_value, int channels, int y, T* row);

// How the vector rows of the interior store three-channel pixels: past the
// caches when the output is larger than the last-level cache (nothing
// reads it before it would have left the cache, and cached stores would
// read every line before writing it), always cached, or always past them.
enum class BilinearStores { kBySize, kCached, kStreamed };

// Border then interior into rows of `step` samples from `first_row`:
// frames below 4 x 4 get nothing, frames of 4 rows or columns the border
// only.  Every choice of `stores` gives the same image.
//
// The interior in 2 x 2 cells: cells start at row and column 2 and cover the
// image up to its last two rows and columns (with an odd size the last cell
// overlaps the border and overwrites it).  A green pixel gets the truncated
// mean of itself and its upper-left neighbour as green, the means of its
// horizontal and of its vertical neighbours as the other two colours; a red
// or blue pixel keeps its sample, green is the mean of its four direct
// neighbours and the other colour the mean of its four diagonal ones.
// Needs width and height of at least 5 and 3 or 4 channels.  Every form
// the processor has gives the same image (AVX-512 and AVX2 rows for three
// channels, the AVX2 build of the plain loop for four); a form it lacks
// runs as the plain one.
template <typename T>
void DemosaicBilinearRows(const uint8_t cell_codes[4], const T* src, int width, int height,
                          int bits, int channels, T* first_row, ptrdiff_t step, KernelForm form,
                          BilinearStores stores = BilinearStores::kBySize);

// The mosaic rows a band of the frame reads: row y at
// `rows + (y - first) x width` (rows packed), for the rows the band needs.
template <typename T>
struct MosaicRows {
  const T* rows = nullptr;
  int first = 0;

  const T* Row(int y, int width) const { return rows + static_cast<ptrdiff_t>(y - first) * width; }
};

// Image rows `first` to `last` - 1 of what DemosaicBilinearRows writes, into
// rows of `step` samples from `out` (image row r at out + (r - first) x
// step), in cached stores: the rows of a frame split into bands, each
// demosaiced where the next stage reads it.  Reads the mosaic rows
// first - 1 to `last` that lie inside the frame, and nothing else.
template <typename T>
void DemosaicBilinearBand(const uint8_t cell_codes[4], MosaicRows<T> mosaic, int width, int height,
                          int bits, int channels, int first, int last, T* out, ptrdiff_t step,
                          KernelForm form);

// The engine's entry points.  `src`: width x height samples, rows packed;
// `dst`: rows of width x channels samples padded (image_layout.h), image row
// r at memory row r when `top_down` is set, else at height - 1 - r.
// `color_codes` is the engine's 16-byte colour code table, indexed by
// 4 x `bayer` + 2 x (column & 1) + (row & 1).
template <typename T>
void DemosaicBorder(int bayer, const uint8_t* color_codes, const T* src, T* dst, int width,
                    int height, int bits, int channels, bool top_down);

template <typename T>
void DemosaicBilinear(int bayer, const uint8_t* color_codes, int width, int height, const T* src,
                      T* dst, int bits, int channels, bool top_down, bool use_vector);

// What the own kernels write of a frame: nothing under 4 x 4 pixels, with
// a missing image or with other than 3 or 4 channels; the border only
// under 5 x 5 or with cell codes of no Bayer cell; else border and
// interior.
enum class KernelShape { kNothing, kBorderOnly, kWhole };
KernelShape OwnKernelShape(const uint8_t* cell_codes, const void* src, int width, int height,
                           int channels, const void* first_row);

// First memory row and signed step of an image of `height` rows of `pitch`
// samples, stored top-down or bottom-up.
template <typename T>
T* FirstImageRow(T* image, int height, size_t pitch, bool top_down, ptrdiff_t* step) {
  *step = top_down ? static_cast<ptrdiff_t>(pitch) : -static_cast<ptrdiff_t>(pitch);
  return top_down ? image : image + static_cast<ptrdiff_t>(pitch) * (height - 1);
}

}  // namespace zecam

#endif  // ZECAM_PIPELINE_DEMOSAIC_BILINEAR_H
