// Fitting the processed image to the output size.
//
// For some resolutions the frame the camera delivers has another shape than
// the image the caller receives.  After every other stage the processed
// image (w x h pixels) is fitted into the output (W x H pixels) by an
// integer horizontal shrink that averages neighbouring pixels, an integer
// vertical stretch that interpolates between rows, or both.  Shapes that
// neither forms (a wider output, or a lower one) receive the centred W x H
// part of the image, zero-filled where the image does not reach.
//
// Both images have c samples per pixel (1, 3 or 4) of type S and rows
// padded as image_layout.h says; rows are handled in buffer order.  Byte
// images and 16-bit images are fitted alike, each at its own width.
// Nothing is written beyond the H rows of the output, nor into the padding
// at the end of its rows.
#ifndef ZECAM_PIPELINE_RESIZE_OUTPUT_H
#define ZECAM_PIPELINE_RESIZE_OUTPUT_H

namespace zecam {

// Fits `work` (w x h) into `output` (W x H):
//   W = w, H = h   the image is copied, unless `output` is `work`;
//   W < w, H = h   ShrinkWidth;
//   W < w, H > h   ShrinkWidth into `work` itself, then StretchHeight;
//   W = w, H > h   StretchHeight;
//   otherwise      the centred W x H part.
// `work` is changed by the third case.
template <typename S>
void ResizeOutput(int out_width, int out_height, int width, int height, S* output, S* work,
                  int channels);

// Shrinks `rows` rows of `width` pixels at `src` to `out_width` pixels at
// `dst`: with factor b = width / out_width and the kept columns centred
// (the first is (width mod out_width) / 2), each sample of output pixel j
// is the truncated mean of that sample over the b source pixels from
// s + j x b.  `dst` may be `src`: each output row is written behind the
// samples still to be read.
template <typename S>
void ShrinkWidth(int width, int out_width, int rows, S* dst, const S* src, int channels);

// Stretches `height` rows of `width` pixels at `src` to `out_height` rows at
// `dst` (separate buffers): with factor r = out_height / height, output row
// i takes source row k = i / r; it is a copy when i mod r is 0, otherwise
// each of the first three samples (or the one) is the truncated mean of
// rows k and k + 1, and a fourth sample is not written.  Rows past the last
// source row (k, or k + 1, reaching `height`) read the last one instead.
template <typename S>
void StretchHeight(int height, int out_height, int width, S* dst, const S* src, int channels);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_RESIZE_OUTPUT_H
