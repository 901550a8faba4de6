// Repair of a camera's listed defect pixels in raw frames.
//
// A listed pixel takes the value of its neighbours of the same colour: the
// mean of the four at distance d in its row and column, or, where those
// would leave the frame, the one neighbour at distance d away from the
// edge it is near (right of a pixel at the left edge, left at the right
// edge, below at the top, above at the bottom).  d is 1 for monochrome
// frames and 2 for mosaics (the next sample of the same colour).  With a
// region, the frame holds only the region: entries inside it are repaired
// at their place in it with d = 2, the others are left.  Entries outside
// the frame are skipped.
#ifndef ZECAM_PIPELINE_DEFECT_PIXELS_H
#define ZECAM_PIPELINE_DEFECT_PIXELS_H

#include <cstdint>

#include "api/rect.h"
#include "pipeline/defect_block.h"
#include "pipeline/pl_engine.h"

namespace zecam {

// One sample a pixel, sample (x, y) at y x width + x; without a region the
// frame is `width` x `height`, with one it is the region's size.
template <typename T>
void CorrectDefectSamples(const DefectEntry* entries, uint32_t count, int width, int height,
                          T* frame, const Rect* region, int distance);

// The engine's repair of a raw frame (formats 0 to 4, 9 and 10; the packed
// formats 6 and 11 through PL_CorrectDefectsYuv), when its settings switch
// defect repair on (`kProcHotPixelRepair`).  Other formats are left.
template <typename T>
void PL_CorrectDefects(PlEngine<T>& e, uint32_t count, const DefectEntry* entries, int width,
                       int height, T* frame, const Rect* region);

// Packed 4:2:2 frames, two bytes a pixel: the luma byte of each listed
// pixel (format 11 U Y V Y: byte 1 of the pixel; format 6 V U Y Y: the
// pixel's Y of its pair) from its neighbours' luma at distance 1.
void PL_CorrectDefectsYuv(uint32_t count, const DefectEntry* entries, int width, int height,
                          uint8_t* frame, uint8_t pixel_format, const Rect* region);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_DEFECT_PIXELS_H
