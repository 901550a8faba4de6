// One raw frame through the controller's engine.
//
// The camera instance calls this on the fill thread for every video frame
// (and every still taken at the video resolution) after it cropped the raw
// frame to the region of interest and applied software binning.  The stages
// run in a fixed order; the result lands in `output` in the engine's output
// format, `outWidth` x `outHeight` pixels (the region's size with a region
// of interest, divided by the binning factor), rows padded to 4 bytes.
#ifndef ZECAM_PIPELINE_PL_PROCESS_FRAME_H
#define ZECAM_PIPELINE_PL_PROCESS_FRAME_H

#include <cstddef>
#include <cstdint>

#include "api/rect.h"

namespace zecam {

class PlBase;

// `raw_bytes` is what the device placed at `raw`: the pixel data and, on
// models with an image-signal processor or hardware levels, the statistics
// block behind it; a field of the block beyond it is never read (0: none).
//
// 16-bit engine: raw samples of up to `workBits` bits; `wide_output`, when
// given, receives the 16-bit result as well.  Nothing happens on models
// without a depth above 8 bits or without a 16-bit engine.
void PL_ProcessFrame(PlBase* pl, uint16_t* raw, void* output, uint16_t* wide_output,
                     const Rect* roi, uint8_t bin, bool still, size_t raw_bytes = 0);

// 8-bit engine.  Packed 4:2:2 frames (pixel formats 6 and 11) are converted
// to RGB in `output` first and take the RGB-input pass.
void PL_ProcessFrame(PlBase* pl, uint8_t* raw, void* output, const Rect* roi, uint8_t bin,
                     bool still, size_t raw_bytes = 0);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_PROCESS_FRAME_H
