// One-push black and white balance measured inside a frame pass.
//
// The pass clears the request flag and calls these; they check the window
// against the region of interest, clip it, sum the raw samples (or take the
// camera's statistics) and hand the sums on.  The completion callback is
// called in every case, so a caller waiting for a result always gets one.
#ifndef ZECAM_PIPELINE_PL_ONE_PUSH_H
#define ZECAM_PIPELINE_PL_ONE_PUSH_H

#include "pipeline/pl_engine.h"
#include "pipeline/pl_frame.h"

namespace zecam {

// `unbinned_width` and `unbinned_height` are the frame limits before
// software binning.
template <typename T>
void OnePushBlackBalance(PlEngine<T>& e, PlFrame<T>& f, int unbinned_width, int unbinned_height);

template <typename T>
void OnePushWhiteBalance(PlEngine<T>& e, PlFrame<T>& f, int unbinned_width, int unbinned_height);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_ONE_PUSH_H
