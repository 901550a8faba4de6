// Grey expansion: a monochrome raw frame into the work image.
//
// Monochrome frames skip the demosaic; each raw sample is copied into every
// colour sample of its pixel (a fourth sample becomes 0), with the row order
// the engine delivers.  A caller's demosaic routine, when installed, takes
// grey frames too, labelled "YYYY".
#ifndef ZECAM_PIPELINE_MONO_EXPAND_H
#define ZECAM_PIPELINE_MONO_EXPAND_H

#include "pipeline/bayer.h"

namespace zecam {

// The engine state grey expansion reads.
struct MonoExpandParams {
  int work_bits = 8;
  int channels = 3;       // samples per work pixel: 1, 3 or 4
  bool top_down = false;  // raw row i to work row i, else to height - 1 - i
  DemosaicCallback callback = nullptr;
  void* callback_context = nullptr;
};

// `raw`: width x height samples, rows packed; `work`: padded rows
// (image_layout.h).
template <typename T>
void PL_MonoExpand(const MonoExpandParams& engine, int width, int height, const T* raw, T* work);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_MONO_EXPAND_H
