// The colour stages of a frame pass (vignetting, colour kernel, histogram
// counts, level range, curve) over the work buffer, split into bands over
// the engine's worker threads when it has any.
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

// Wakes and joins the workers; a fill thread waiting for them is released.
template <typename T>
void PL_StopWorkers(PlEngine<T>& engine);

// Runs the colour stages on the whole work buffer of `frame` and, when the
// histogram is due, leaves the normalised tables in the engine.
template <typename T>
void RunColourStages(PlEngine<T>& engine, PlFrame<T>& frame);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_COLOUR_PASS_H
