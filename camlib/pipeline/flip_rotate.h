// Flip, negative and rotation of a finished output image.
//
// `PL_FlipRotate` is the last step of every frame pass, video and still: it
// mirrors the image as the user's flip bits ask, negates it, and turns it by
// 90, 180 or 270 degrees, always in that order.  Images are given by their
// first sample, width, height and samples a pixel (1, 3 or 4, a fourth
// sample included in every operation); rows are padded as image_layout.h
// says, and memory row 0 is the first in memory (the bottom row of the
// picture in the engine's usual bottom-up order).  Row padding is never
// read into a pixel nor written.
//
// Rotation by 90 or 270 degrees copies the image into the engine's
// `rotateScratch` and writes the turned image back into the image's own
// memory, rows padded for the new width; the caller's buffer must hold that
// layout (the stream sizes its buffers for both orientations).  The scratch
// is made on the first such rotation, grows when a larger image comes and
// lives as long as the engine; without it the image is left as it was.
// The flip bits and processing flags are read once a frame, under the
// engine's settings lock.
#ifndef ZECAM_PIPELINE_FLIP_ROTATE_H
#define ZECAM_PIPELINE_FLIP_ROTATE_H

#include <cstddef>
#include <cstdint>

#include "pipeline/kernel_form.h"

namespace zecam {

template <typename T>
struct PlEngine;

// Bits of the flip setting.
enum FlipBit : uint8_t {
  kFlipHorizontal = 1u << 0,  // each row reversed
  kFlipVertical = 1u << 1,    // the row order reversed
};

// Flips a `width` x `height` image of `channels` samples a pixel as
// `flip_bits` ask.  With `use_ipp` the optimised library's in-place mirror
// does every flip with a horizontal part; a vertical flip alone is always a
// swap of rows.  Without it rows are reversed in the vector `form` (as in
// ReversePixels).
template <typename S>
void MirrorImage(uint8_t flip_bits, int width, int height, S* image, int channels, bool use_ipp,
                 KernelForm form = KernelForm::kPlain);

// Swaps memory row i with memory row height - 1 - i for i < height / 2
// (whole padded rows).
template <typename S>
void FlipRows(int width, int height, S* image, int channels);

// Reverses the pixel order of `height` rows of `width` pixels, rows `pitch`
// samples apart; with `row_order` the row order is reversed too (a turn by
// 180 degrees).  The kernel of the flips, of Rotate180 and of the
// optimised library's mirror.  Pixels of one, three and four samples move
// in vectors of `form` when the processor has it (every form gives the
// same image).
template <typename S>
void ReversePixels(S* image, size_t pitch, int width, int height, int channels, bool row_order,
                   KernelForm form = KernelForm::kPlain);

// Turns the image by 90 degrees: output memory row width - 1 - x, pixel y
// receives input memory row y, pixel x.  `scratch` holds `height` padded
// rows of `width` pixels; the result has width `height` and height `width`.
// Byte pixels of three and four samples move in blocks of the vector
// `form` when the processor has it (every form gives the same image).
template <typename S>
void Rotate90(S* image, S* scratch, int width, int height, int channels,
              KernelForm form = KernelForm::kPlain);
// In place: pixel x of memory row i trades places with pixel width - 1 - x
// of memory row height - 1 - i, in vectors of `form` as ReversePixels.
template <typename S>
void Rotate180(S* image, int width, int height, int channels, KernelForm form = KernelForm::kPlain);
// Like Rotate90, the other way: output memory row x, pixel height - 1 - y
// receives input memory row y, pixel x.
template <typename S>
void Rotate270(S* image, S* scratch, int width, int height, int channels,
               KernelForm form = KernelForm::kPlain);

// Bytes `rotateScratch` needs to turn an image of `sample_bytes` samples:
// the largest padded image of the engine's frame and output sizes in
// either orientation, and at least `width` x `height` itself.
template <typename T>
size_t RotateScratchBytes(const PlEngine<T>& engine, int width, int height, size_t sample_bytes);

// The engine's flip, negative and rotation on the output images of one
// frame, each `width` x `height` before rotation (either may be null).
// In the 16-bit engine with a 16-bit output format `narrow` holds 16-bit
// samples and is the only image; otherwise `narrow` holds bytes and `wide`
// 16-bit samples, each handled with the operations of its sample width.
// Word samples are negated at the 16-bit engine's depth, or at 16 bits in
// the 8-bit engine, which knows no deeper samples.
template <typename T>
void PL_FlipRotate(PlEngine<T>& engine, void* narrow, uint16_t* wide, int width, int height);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_FLIP_ROTATE_H
