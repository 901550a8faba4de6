// A still frame taken at a still resolution of its own, through the
// controller's engine.
//
// The engine was built for the video resolution, so a still frame brings
// its own sizes: the frame size the device read (which may have another
// shape than the still) and the output size the caller receives.  The pass
// is the per-frame pass without any statistics or measurement step (no
// flat or dark field, one-push balance, histogram or region marker), runs
// every stage on the whole frame in the calling thread and keeps nothing
// between calls but the controller's still raw buffer: its work buffer and
// vignetting tables live for the call.  The engine whose sample width
// matches the raw format does the work: the 16-bit one for the wide
// formats, else the 8-bit one.
#ifndef ZECAM_PIPELINE_PL_STILL_FRAME_H
#define ZECAM_PIPELINE_PL_STILL_FRAME_H

#include <cstdint>

namespace zecam {

class PlBase;

// The frame as the device delivers it at the still resolution, and the
// image the caller receives.
struct StillFrameSizes {
  int frameWidth = 0, frameHeight = 0;
  int outWidth = 0, outHeight = 0;
};

enum class StillPassResult {
  kDone,
  kNoEngine,     // no engine of the raw format's sample width: nothing written
  kRefused,      // empty sizes, or a result that would not fit the caller's buffer:
                 // nothing written
  kOutOfMemory,  // no work buffer: nothing written
};

// Repairs the defect pixels of still resolution `still_index` in `raw`
// (the frame size's samples in `pixel_format`); the list is prepared for
// the frame size first.  Nothing without a matching engine.
void PL_CorrectStillDefects(PlBase& pl, uint8_t* raw, uint8_t pixel_format, uint32_t still_index,
                            int frame_width, int frame_height);

// Processes `raw` (changed in place) into `output`, which holds
// outWidth x outHeight pixels of `bits` bits (rows padded to 4 bytes):
// 16-bit samples when the engine's output format is a 16-bit one or `bits`
// is 48 or 64 in the 16-bit engine, else the engine's output format.  The
// result is flipped, negated and rotated as a video frame is; turned by 90
// or 270 degrees it is outHeight wide, and `output` must hold that layout
// too.
StillPassResult PL_ProcessStillFrame(PlBase& pl, uint8_t* raw, uint8_t pixel_format,
                                     const StillFrameSizes& sizes, void* output, int bits);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_STILL_FRAME_H
