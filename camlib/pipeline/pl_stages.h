// The stages of a frame pass, one function each, in the order the pass runs
// them.
//
// `PL_ProcessFrame` decides whether a stage runs; the stage hands the
// engine's state to its pixel kernel.  Live stages: black subtraction and
// white-balance gains on the raw mosaic (raw_colour.h), grey expansion
// (mono_expand.h), demosaic (demosaic.h), vignetting (vignet.h), the colour
// kernel (color_process.h), the grey tone table, the level range and the
// curve (tone_apply.h), the histograms (histogram.h), sharpening
// (unsharp_mask.h), the region marker (region_marker.h), the hardware
// levels (level_range.h), the narrowing of the 16-bit engine's output
// (narrow.h), the output fitting (resize_output.h), and flip, negative and
// rotation (flip_rotate.h, negate.h); the one-push balances measure in
// pl_one_push.h.  Packed colour frames take their own pass (pl_rgb_pass.h).
// Flat and dark field (pl_field.h) and defect pixels (defect_pixels.h) run
// their own kernels.  The tables the live stages read are published by
// their builders (pl_tables.h, pl_table_builders.h, balance.h,
// level_range.h).
#ifndef ZECAM_PIPELINE_PL_STAGES_H
#define ZECAM_PIPELINE_PL_STAGES_H

#include <algorithm>
#include <cstdint>

#include "pipeline/color_process.h"
#include "pipeline/pl_engine.h"
#include "pipeline/pl_frame.h"
#include "pipeline/pl_table_builders.h"

namespace zecam {

struct DefectEntry;

// --- Raw-domain stages -------------------------------------------------------
// The Bayer order of a frame cropped at `roi`: an odd left edge swaps the
// columns of the 2x2 cell, an odd top edge its rows.
int StageRegionBayerIndex(int bayer, const Rect* roi);
// Monochrome models with hardware levels: when the frame's statistics block
// reports valid levels (and holds every byte of them), they become the
// engine's four pairs, event 12 is raised and the controller may store
// them.
template <typename T>
void StageHardwareLevels(PlEngine<T>& e, PlFrame<T>& f);
// Adds the frame to the flat-field or dark-field reference under capture
// (pl_field.h); false when the frame was not captured.  The caller holds
// the kind's lock, and notifies after releasing it.
template <typename T>
bool StageFfcAccumulate(PlEngine<T>& e, PlFrame<T>& f);
// The corrections, under the kind's lock.
template <typename T>
void StageFfcCorrect(PlEngine<T>& e, PlFrame<T>& f);
template <typename T>
bool StageDfcAccumulate(PlEngine<T>& e, PlFrame<T>& f);
template <typename T>
void StageDfcCorrect(PlEngine<T>& e, PlFrame<T>& f);
// Both corrections in one pass, under both locks.
template <typename T>
void StageFieldCorrect(PlEngine<T>& e, PlFrame<T>& f);
// The settings this frame reads of those a caller changes while frames run
// (`frameSettings`): taken under the settings lock when the pass begins,
// and again after a stage of the pass changed one of them.
template <typename T>
void StageTakeSettings(PlEngine<T>& e) {
  MutexLock lock(e.settingsLock);
  e.frameSettings = e.settings;
}
// The derived tables this frame reads from here on (pl_tables.h), and its
// curve table: taken before the first stage that reads a table.
template <typename T>
void StageTakeTables(PlEngine<T>& e) {
  e.frameTables = e.tables.Snapshot();
  e.frameCurve = PL_CurveTable<T>(e, e.workBits);
}
// The frame's black-balance value of colour `c` (0 red, 1 green, 2 blue)
// as a sample.
template <typename T>
T FrameBlackLevel(const PlEngine<T>& e, int c) {
  return static_cast<T>(std::min<uint32_t>(e.frameSettings.blackBalance[c], e.MaxSample()));
}
// The first black-balance value off every sample (monochrome frames).
template <typename T>
void StageSubtractBlack(PlEngine<T>& e, PlFrame<T>& f);
// Each colour's black-balance value off its samples.
template <typename T>
void StageSubtractBayerBlack(PlEngine<T>& e, PlFrame<T>& f);
// The frame's white-balance gain tables on the mosaic.
template <typename T>
void StageApplyBayerLuts(PlEngine<T>& e, PlFrame<T>& f);
// Whether the frame's white-balance tables are to be applied: they differ
// from the identity and the camera's processor does not apply the gains.
template <typename T>
bool WbGainsDue(const PlEngine<T>& e) {
  return !(e.ModelFlags() & kModelIsp) && e.frameTables.wb && e.frameTables.wb->active;
}
// The caller's linear table runs when the frame's settings switch it on and
// one is installed.
template <typename T>
bool LinearTableDue(const PlEngine<T>& e) {
  return (e.frameSettings.pipelineFlags & kPipelineLinear) && e.linearLut.load();
}
template <typename T>
void StageLinearTable(PlEngine<T>& e, PlFrame<T>& f);
// Replaces the `count` listed defect pixels of a `width` x `height` raw
// frame in place.
template <typename T>
void StageCorrectDefects(PlEngine<T>& e, const DefectEntry* entries, uint32_t count, int width,
                         int height, T* raw);

// --- Into the work buffer -------------------------------------------------------
// Raw row i goes to work row (height - 1 - i), or row i with `upsideDown`.
// A caller's demosaic routine, when installed, replaces both.
template <typename T>
void StageMonoExpand(PlEngine<T>& e, PlFrame<T>& f);
// The frame's method: `stillDemosaic` for a still, else `videoDemosaic`.
template <typename T>
void StageDemosaic(PlEngine<T>& e, PlFrame<T>& f);

// --- Work-buffer stages -----------------------------------------------------------
// A band of `rows` rows of `width` pixels at `band`, starting at buffer row
// `first_row` of the work buffer.
// Vignetting runs only on whole frames (no region) when it is switched on
// and its tables exist.
template <typename T>
bool VignetteDue(const PlEngine<T>& e, const Rect* roi) {
  const PlVignetTables* v = e.frameTables.vignet.get();
  return !roi && v && v->index && !v->index->empty() && !v->gain.empty();
}
template <typename T>
void StageVignette(PlEngine<T>& e, T* band, int width, int rows, int first_row);
// The same with tables of the caller's own (`index` starts at the band's
// first row).
template <typename T>
void StageVignette(PlEngine<T>& e, T* band, int width, int rows, const int32_t* index,
                   const double* gain);
// The colour kernel of the frame's tables, prepared for the rows of a
// band: grey by `grey`, followed in the same pass by the level tables
// `level` (null: none) and the curve `curve` (null: none), composed in
// `scratch` (3 x (M + 1) samples; null: they run as passes of their own);
// with `level_and_curve_only` those two alone (after a histogram).  The
// vector forms run when the engine's vector flag and the processor allow
// them.
template <typename T>
ColourKernel<T> StageColourKernel(const PlEngine<T>& e, uint8_t grey, const T* const* level,
                                  const T* curve, T* scratch, bool level_and_curve_only);
// StageColourKernel's kernel (the mix and what follows it) run on a band.
template <typename T>
void StageColorProcess(PlEngine<T>& e, T* band, int width, int rows, uint8_t grey,
                       const T* const* level, const T* curve, T* scratch);
// The tone table of a grey frame is due: the software tone stage runs (no
// ISP, or one that skips its gamma) and the frame's table is not the
// identity.
template <typename T>
bool ToneGreyDue(const PlEngine<T>& e) {
  return (!(e.ModelFlags() & kModelIsp) || e.skipIspGamma) && e.frameTables.tone->Due();
}
// The tone table on a grey frame.
template <typename T>
void StageToneGrey(PlEngine<T>& e, PlFrame<T>& f);
// Whether this frame produces a histogram: a request is installed; a
// request for one frame only is consumed.  Taken under `histogramLock`,
// which the installer holds too.
template <typename T>
bool StageTakeHistogramRequest(PlEngine<T>& e);
// Counts the band into `counts` (luma, R, G, B; luma alone when `grey`);
// `normalise` turns the counts into the engine's tables at once.
template <typename T>
void StageHistogram(PlEngine<T>& e, const T* band, int width, int rows, bool grey,
                    uint32_t counts[4][256], bool normalise);
// The camera's hardware counts of a grey frame, when the statistics block
// marks them valid; otherwise the tables keep their values.
template <typename T>
void StageHistogramFromStatistics(PlEngine<T>& e, PlFrame<T>& f);
// Hands the four normalised tables to the installed histogram callback,
// then sets the automatic levels a caller asked for from them.
template <typename T>
void StageHistogramCallback(PlEngine<T>& e);
// The full-depth histogram of the work image to its callback, when one is
// installed.
template <typename T>
void StageRawHistogramCallback(PlEngine<T>& e, PlFrame<T>& f, bool grey);
// Whether the frame's level tables are to be applied: they change something
// and the device does not apply the levels itself.
template <typename T>
bool LevelRangeDue(const PlEngine<T>& e) {
  return !(e.ModelFlags() & kModelLevelRangeHw) && e.frameTables.level &&
         !e.frameTables.level->identity;
}
// The frame's level tables of output samples 0..2, the grey table in all
// three for grey output; false, with nothing set, when the stage is not
// due.
template <typename T>
bool FrameLevelTables(const PlEngine<T>& e, bool grey, const T* tables[3]) {
  if (!LevelRangeDue(e)) return false;
  const PlLevelTables<T>& level = *e.frameTables.level;
  for (int k = 0; k < 3; ++k) tables[k] = grey ? level.Grey() : level.Sample(k);
  return true;
}
// Sample k through tables[k] (FrameLevelTables); with `grey` every sample
// becomes tables[0] of the pixel's first one.
template <typename T>
void StageLevelRange(PlEngine<T>& e, T* band, int width, int rows, const T* const tables[3],
                     uint8_t grey);
// The frame's curve table (`PL_CurveTable`), when there is one.
template <typename T>
void StageCurve(PlEngine<T>& e, T* band, int width, int rows);
// The unsharp mask on the work image at the processing size.
template <typename T>
void StageSharpen(PlEngine<T>& e, PlFrame<T>& f);
template <typename T>
void StageMarkAuxRect(PlEngine<T>& e, PlFrame<T>& f);

// --- Output -------------------------------------------------------------------------
// Narrows a 16-bit work image of `width` x `height` into the byte image
// `output` of the output size; a work image of another size is narrowed in
// place and then fitted.
void StageNarrowOutput(const PlEngine<uint16_t>& e, uint16_t* work, int width, int height,
                       uint8_t* output, int out_width, int out_height);
// Flip, negative and rotation of the output images (`output`, and
// `wideOutput` when it holds the frame) at the output size.
template <typename T>
void StageFlipRotate(PlEngine<T>& e, PlFrame<T>& f);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_STAGES_H
