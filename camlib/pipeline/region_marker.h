// The blinking marker of the automatic-exposure rectangle.
//
// While the marker is switched on, three frames out of four show the
// rectangle's pixels with their samples complemented within the work depth
// (the first of every four frames is left alone, so the marker blinks).  The
// rectangle is kept in pixels of the full processing size; a frame with a
// region of interest or software binning gets it moved and scaled into its
// own pixels and clipped to them.  Rows count from the top of the image,
// which is buffer row (height - 1 - y) of the work image.
#ifndef ZECAM_PIPELINE_REGION_MARKER_H
#define ZECAM_PIPELINE_REGION_MARKER_H

#include <cstdint>

#include "api/rect.h"
#include "pipeline/pl_engine.h"
#include "pipeline/pl_frame.h"

namespace zecam {

// `rect` (pixels of the full processing size) in pixels of a frame cropped
// at `roi` (or not) and binned by `bin`, clipped to `width` x `height`; an
// empty rectangle when nothing of it is left.
Rect MarkerRectInFrame(const Rect& rect, const Rect* roi, int bin, int width, int height);

// Complements the first `min(channels, 3)` samples of every pixel of `rect`
// (already in the image's pixels, rows counted from the top) by XOR with
// `max`, in an image of `width` x `height` pixels with padded rows.
template <typename T>
void ComplementRect(T* image, int width, int height, int channels, const Rect& rect, T max);

// Counts the frame and, unless it is the first of four, marks `aeRectPx` in
// the frame's work image.
template <typename T>
void PL_MarkAuxRect(PlEngine<T>& engine, const PlFrame<T>& frame);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_REGION_MARKER_H
