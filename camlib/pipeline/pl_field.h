// The flat-field and dark-field steps of a frame pass: capture, completion
// and correction on the engine's state.
//
// Each step runs on the fill thread with the kind's lock held (`ffcLock`,
// `dfcLock`; both, the flat field's taken first, for the corrections in
// one pass); the caller calls the kind's notification after releasing it.
// Data belong to the frame size they were captured from or imported for:
// a frame of another size is neither captured nor corrected, and the first
// such frame is logged.
#ifndef ZECAM_PIPELINE_PL_FIELD_H
#define ZECAM_PIPELINE_PL_FIELD_H

#include "pipeline/pl_engine.h"
#include "pipeline/pl_frame.h"

namespace zecam {

// Adds the frame to the flat-field sums; on the frame that completes the
// capture builds the gain table (PL_FinishFfcMono on monochrome models,
// else PL_FinishFfc) and ends the capture.  False when the frame was not
// captured.
template <typename T>
bool PL_CaptureFfc(PlEngine<T>& e, const PlFrame<T>& f);
// The gain table of the sums of `width` x `height` frames: every pixel
// scaled to the mean of the frame (mono) or of its colour, the mosaic's
// colours taken from Bayer index `bayer`.  A capture without light builds
// nothing and leaves `ffcPresent` as it was.
template <typename T>
void PL_FinishFfcMono(PlEngine<T>& e, int width, int height);
template <typename T>
void PL_FinishFfc(PlEngine<T>& e, int width, int height, int bayer);
// The gain table on the frame (`ffcEnabled` and `ffcPresent` set).
template <typename T>
void PL_CorrectFfc(PlEngine<T>& e, PlFrame<T>& f);

// Adds the frame to the dark-field sums; the completing frame averages them
// into the dark frame, finds its hot pixels and ends the capture.  A dark
// frame that cannot be allocated leaves no dark field (`dfcPresent` clear).
template <typename T>
bool PL_CaptureDfc(PlEngine<T>& e, const PlFrame<T>& f);
// The dark frame off the frame, then the hot pixels repaired.
template <typename T>
void PL_CorrectDfc(PlEngine<T>& e, PlFrame<T>& f);
// Both corrections in one pass over the frame, the flat field first, then
// the hot pixels repaired: the frame PL_CorrectFfc and then PL_CorrectDfc
// give (`ffcEnabled`, `ffcPresent`, `dfcEnabled` and `dfcPresent` set).
// Where either's data belong to another frame size the two steps run one
// after the other, which log it.
template <typename T>
void PL_CorrectFfcDfc(PlEngine<T>& e, PlFrame<T>& f);
// The listed hot pixels from their neighbours, when the frame's settings
// switch defect repair on (`kProcHotPixelRepair`).
template <typename T>
void PL_RepairHotPixels(int width, int height, T* raw, PlEngine<T>& e);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_FIELD_H
