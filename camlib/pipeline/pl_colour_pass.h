// The colour stages of a frame pass (vignetting, colour kernel, histogram
// counts, level range, curve) over the work buffer, split into bands over
// the engine's worker threads when it has any.
//
// Every band follows one rule: it counts its histogram when the frame has
// one due, and applies the level range when the frame's tables change
// something and the device does not apply them itself.  A frame and all its
// bands read the one table snapshot the frame took.
#ifndef ZECAM_PIPELINE_PL_COLOUR_PASS_H
#define ZECAM_PIPELINE_PL_COLOUR_PASS_H

#include "pipeline/pl_engine.h"
#include "pipeline/pl_frame.h"

namespace zecam {

// Starts up to `count` workers; only those actually created (with their
// wake objects) are counted, in order, so worker j always exists for j
// below the count.
template <typename T>
void PL_StartWorkers(PlEngine<T>& engine, unsigned count);

// Wakes and joins the workers, each after the band it was handed, if any.
template <typename T>
void PL_StopWorkers(PlEngine<T>& engine);

// The colour stages of a frame from the engine's table snapshot: grey by
// `grey`, the histogram when `histogram`, vignetting with the snapshot's
// tables unless `roi` is given.
template <typename T>
ColourBandJob<T> FrameColourJob(const PlEngine<T>& engine, uint8_t grey, bool histogram,
                                const Rect* roi);

// Runs the colour stages on the whole work buffer of `frame` and, when the
// histogram is due, leaves the normalised tables in the engine.
template <typename T>
void RunColourStages(PlEngine<T>& engine, PlFrame<T>& frame);

// Runs `job` (without a histogram) on a whole image in the calling thread.
template <typename T>
void RunColourStagesAlone(PlEngine<T>& engine, const ColourBandJob<T>& job, T* image, int width,
                          int height);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_COLOUR_PASS_H
