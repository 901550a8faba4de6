// The per-pixel stages of a colour frame, split into bands over the
// engine's worker threads when it has any: the raw tables (black level,
// white-balance gains and the caller's linear table, composed into one
// table a colour), the demosaic, and the colour stages (vignetting, colour
// kernel, histogram counts, level range, curve).
//
// With the own bilinear demosaic every band runs all of them in one pass
// over its rows, a strip of rows at a time: the mosaic rows the strip
// needs go through the raw tables into the band's own scratch (the rows
// beside the band are read there too, never written, so the raw frame
// stays as it came), the strip is demosaiced into scratch that stays in
// the cache, and the colour stages finish it into the work image, past the
// caches when the image is larger than the last-level cache (the colour
// kernel's vector forms store their registers there; what else finishes
// the strip does so in the scratch, which is then copied).  Any other demosaic reads the whole frame: the raw tables run in
// bands on the raw frame in place, the demosaic on the splitting thread,
// then the colour stages in bands.
//
// Every band follows one rule: it counts its histogram when the frame has
// one due, and applies the level range when the frame's tables change
// something and the device does not apply them itself.  A frame and all
// its bands read the one table snapshot the frame took, and every split
// gives the image and the histogram of one band.
#ifndef ZECAM_PIPELINE_PL_COLOUR_PASS_H
#define ZECAM_PIPELINE_PL_COLOUR_PASS_H

#include "pipeline/pl_engine.h"
#include "pipeline/pl_frame.h"

namespace zecam {

// What every band of one frame's colour stages does.
template <typename T>
struct ColourBandJob {
  uint8_t grey = 0;  // grey output (`chrome`)
  // Vignetting: the radius index of the image's first row (width entries a
  // row) and the gain of each index, or null when it does not run.
  const int32_t* vignetIndex = nullptr;
  const double* vignetGain = nullptr;
  bool histogram = false;  // each band counts its histogram
  // The level tables of output samples 0..2 (a grey image's table in all
  // three), or null; the curve table, or null.
  const T* level[3] = {};
  const T* curve = nullptr;
};

// Starts up to `count` workers of the engine (pl_workers.h).
template <typename T>
void PL_StartWorkers(PlEngine<T>& engine, unsigned count);

// Wakes and joins the workers, each after the band it was handed, if any.
template <typename T>
void PL_StopWorkers(PlEngine<T>& engine);

// Makes the bands' scratch of a colour engine for its largest frame.
template <typename T>
void PL_AllocateBandScratch(PlEngine<T>& engine);

// The colour stages of a frame from the engine's table snapshot: grey by
// `grey`, the histogram when `histogram`, vignetting with the snapshot's
// tables unless `roi` is given.
template <typename T>
ColourBandJob<T> FrameColourJob(const PlEngine<T>& engine, uint8_t grey, bool histogram,
                                const Rect* roi);

// From the raw mosaic of `frame` to its finished work image: the raw
// tables (the black level too when `black`), the demosaic and the colour
// stages; when the histogram is due, the normalised tables are left in the
// engine.
template <typename T>
void RunFrameStages(PlEngine<T>& engine, PlFrame<T>& frame, bool black);

// The colour stages alone on the whole work buffer of `frame`, which holds
// its demosaiced image already; the histogram as RunFrameStages leaves it.
template <typename T>
void RunColourStages(PlEngine<T>& engine, PlFrame<T>& frame);

// Runs `job` (without a histogram) on a whole image in the calling thread.
template <typename T>
void RunColourStagesAlone(PlEngine<T>& engine, const ColourBandJob<T>& job, T* image, int width,
                          int height);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_COLOUR_PASS_H
