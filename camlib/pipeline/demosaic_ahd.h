// The library's own adaptive homogeneity-directed demosaic.
//
// It builds two candidate images, one whose greens were interpolated along
// the rows and one whose greens were interpolated along the columns,
// converts both to Y, Cb, Cr, counts for every pixel how many of its four
// neighbours are homogeneous with it in each candidate (luminance and
// chrominance differences within the pixel's own thresholds), takes every
// pixel from the candidate with the larger count over its 3 x 3 window
// (the horizontal one on a tie), and finally smooths the colour
// differences with median filters, in place, row by row and left to right.
// The two outermost rows and columns come from DemosaicBorderRows first;
// where the later steps read the candidates and their colour-space images
// there, those hold the border values (converted like the rest).  Colours
// are known only through the cell codes (bayer.h) and the channel that
// holds red; only channels 0 to 2 are written.
//
// Two arrangements of the work give the same image:
//  - the plain form runs each step over the whole frame with a single
//    running index and keeps eight whole-frame work images (AhdFrameBytes);
//  - the row forms run the steps a few rows apart and keep rings of rows
//    (AhdRingBytes, about 112 bytes a column for 8-bit samples and 174 for
//    16-bit ones), in vectors or one pixel at a time.  Their median step
//    refines several rows at once, each a little behind the one above, so
//    that every pixel still reads its upper and left neighbours refined and
//    the others not, as in row order, left to right.
#ifndef ZECAM_PIPELINE_DEMOSAIC_AHD_H
#define ZECAM_PIPELINE_DEMOSAIC_AHD_H

#include <cstddef>
#include <cstdint>

#include "pipeline/demosaic_workspace.h"
#include "pipeline/kernel_form.h"

namespace zecam {

// Y, Cb and Cr of a red, green and blue sample of `bits` bits, each 0 to
// the maximum: with k = max / 255 (integer division) and the coefficients
// divided by 255 in double precision, Y = 16k + (65.481 R + 128.553 G +
// 24.966 B) / 255, Cb = 128k + (-37.797 R - 74.203 G + 112 B) / 255 and
// Cr = 128k + (112 R - 93.786 G - 18.214 B) / 255, then clamped and
// truncated.
template <typename T>
void AhdToYCbCr(int red, int green, int blue, T* y, T* cb, T* cr, int bits);

// AhdToYCbCr of `count` pixels from planes of red, green and blue samples:
// Y into `luma`, Cb and Cr side by side into `chroma` (2 count samples), as
// the row forms convert their candidates.  False, with nothing written,
// when the processor lacks `form`.
template <typename T>
bool AhdColourSpaceRow(const T* red, const T* green, const T* blue, int count, int bits, T* luma,
                       T* chroma, KernelForm form);

// The luminance and chrominance thresholds of every interior pixel, from
// the colour-space images of the two candidates (Y, Cb, Cr in channels 0
// to 2 of rows of RowPitch(width, channels) samples, image row r at memory
// row r).  The maps hold width x height values; the chrominance threshold
// keeps 16 bits (in the 8-bit engine it reaches 316), saturating at 65535.
template <typename T>
void AhdThresholds(const T* ycc_h, const T* ycc_v, int width, int height, T* epsilon_l,
                   uint16_t* epsilon_c, int channels);

// Both count maps set to 0, then for every interior pixel the number of
// its neighbours below, right, left and above that are homogeneous with it
// in each candidate.
template <typename T>
void AhdHomogeneity(const T* ycc_h, const T* ycc_v, const T* epsilon_l, const uint16_t* epsilon_c,
                    int width, int height, T* count_h, T* count_v, int channels);

// The mean of the two middle values of `n` integers (reordered in place),
// truncated towards zero.
int MedianInt(int* v, int n);

// Work memory of the plain form and of the row forms (none for frames
// under 5 pixels wide, which have no interior).
template <typename T>
size_t AhdFrameBytes(int width, int height, int channels);
template <typename T>
size_t AhdRingBytes(int width);

// Border then interior into rows of `step` samples from `first_row` (image
// row r at first_row + r x step): frames below 4 x 4 get nothing, frames
// below 5 x 5 the border only, and the interior needs cell codes of a
// Bayer cell.  `red_channel` (0 or 2) is the channel of red.  The plain
// form takes its work images from `work` and runs as the plain row form
// when they cannot be had; the vector forms need only rings.  False, with
// nothing written, when the processor lacks `form`.
template <typename T>
bool DemosaicAhdRows(const uint8_t cell_codes[4], int red_channel, const T* src, int width,
                     int height, int bits, int channels, T* first_row, ptrdiff_t step,
                     KernelForm form, DemosaicWorkspace* work);

// A row form (the plain one for kPlain) in the caller's memory: false,
// with nothing written, when the processor lacks `form` or `bytes` is
// below AhdRingBytes<T>(width) for a frame with an interior.
template <typename T>
bool DemosaicAhdInMemory(const uint8_t cell_codes[4], int red_channel, const T* src, int width,
                         int height, int bits, int channels, T* first_row, ptrdiff_t step,
                         KernelForm form, void* memory, size_t bytes);

// The engine's entry point, arguments as DemosaicVng's (demosaic_vng.h)
// with the engine's byte order and work memory.
template <typename T>
void DemosaicAhd(DemosaicWorkspace* work, int bayer, const uint8_t* color_codes, int width,
                 int height, const T* src, T* dst, int bits, int channels, bool top_down, bool bgr,
                 bool use_vector);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_DEMOSAIC_AHD_H
