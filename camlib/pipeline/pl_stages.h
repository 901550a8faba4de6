// The stages of a frame pass, one function each, in the order the pass runs
// them.
//
// `PL_ProcessFrame` decides whether a stage runs; the stage does the work.
// Stages whose kernels belong to other parts of the pipeline (flat and dark
// field, black and white balance, demosaic, colour, histogram, levels, tone,
// vignetting, sharpening, marker, output fitting, flip and rotation, the
// packed-YUV input) have pass-through bodies here until those kernels are
// wired in: they leave the data unchanged, or, where the output must be
// defined, do the plainest copy (grey expansion, narrowing, cropping).
#ifndef ZECAM_PIPELINE_PL_STAGES_H
#define ZECAM_PIPELINE_PL_STAGES_H

#include <cstdint>

#include "pipeline/pl_engine.h"
#include "pipeline/pl_frame.h"

namespace zecam {

// --- Raw-domain stages -------------------------------------------------------
// The Bayer order of a frame cropped at `roi`: an odd left edge swaps the
// columns of the 2x2 cell, an odd top edge its rows.
int StageRegionBayerIndex(int bayer, const Rect* roi);
template <typename T>
void StageHardwareLevels(PlEngine<T>& e, PlFrame<T>& f);
// Adds the frame to the flat-field or dark-field reference under capture;
// the caller holds the lock and notifies.
template <typename T>
void StageFfcAccumulate(PlEngine<T>& e, PlFrame<T>& f);
template <typename T>
void StageFfcCorrect(PlEngine<T>& e, PlFrame<T>& f);
template <typename T>
void StageDfcAccumulate(PlEngine<T>& e, PlFrame<T>& f);
template <typename T>
void StageDfcCorrect(PlEngine<T>& e, PlFrame<T>& f);
// One-push balances: measure the window and derive the new values.
template <typename T>
void StageBlackBalanceFromSums(PlEngine<T>& e, const double counts[3], const double sums[3]);
template <typename T>
void StageWhiteBalanceFromSums(PlEngine<T>& e, const double counts[3], const double sums[3]);
// Reports a finished one-push white balance to the controller.
template <typename T>
void StageNotifyWhiteBalance(PlEngine<T>& e);
template <typename T>
void StageSubtractBlack(PlEngine<T>& e, PlFrame<T>& f);
template <typename T>
void StageSubtractBayerBlack(PlEngine<T>& e, PlFrame<T>& f);
template <typename T>
void StageApplyBayerLuts(PlEngine<T>& e, PlFrame<T>& f);
template <typename T>
void StageLinearTable(PlEngine<T>& e, PlFrame<T>& f);

// --- Into the work buffer -------------------------------------------------------
// Raw row i goes to work row (height - 1 - i), or row i with `upsideDown`.
template <typename T>
void StageMonoExpand(PlEngine<T>& e, PlFrame<T>& f);
template <typename T>
void StageDemosaic(PlEngine<T>& e, PlFrame<T>& f);

// --- Work-buffer stages -----------------------------------------------------------
// A band of `rows` rows of `width` pixels at `band`.
template <typename T>
void StageVignette(PlEngine<T>& e, T* band, int width, int rows, int first_row);
template <typename T>
void StageColorProcess(PlEngine<T>& e, T* band, int width, int rows, uint8_t grey);
template <typename T>
void StageToneGrey(PlEngine<T>& e, PlFrame<T>& f);
// Counts the band into `counts` (luma, R, G, B); `normalise` turns the
// counts into the engine's tables at once.
template <typename T>
void StageHistogram(PlEngine<T>& e, const T* band, int width, int rows, uint32_t counts[4][256],
                    bool normalise);
template <typename T>
void StageHistogramFromStatistics(PlEngine<T>& e, PlFrame<T>& f);
template <typename T>
void StageHistogramCallback(PlEngine<T>& e);
template <typename T>
void StageRawHistogramCallback(PlEngine<T>& e, PlFrame<T>& f, bool grey);
template <typename T>
void StageLevelRange(PlEngine<T>& e, T* band, int width, int rows);
template <typename T>
void StageCurve(PlEngine<T>& e, T* band, int width, int rows);
template <typename T>
void StageSharpen(PlEngine<T>& e, PlFrame<T>& f);
template <typename T>
void StageMarkAuxRect(PlEngine<T>& e, PlFrame<T>& f);

// --- Output -------------------------------------------------------------------------
// Narrows `rows` x `width` pixels of the 16-bit work image to bytes at `dst`
// (which may be the work buffer itself), rows padded to 4 bytes.
void StageNarrowTo8(const uint16_t* src, uint8_t* dst, int width, int height, int channels,
                    int bits);
// Fits a work image of the processing size into the output size.
template <typename S>
void StageResizeOutput(const S* src, int src_width, int src_height, S* dst, int dst_width,
                       int dst_height, int channels);
template <typename T>
void StageFlipRotate(PlEngine<T>& e, PlFrame<T>& f);

// --- Packed 4:2:2 input of the 8-bit engine ---------------------------------------------
// Converts `width` x `height` pixels of a packed 4:2:2 frame (`fourcc`
// "VUYY" for format 6, "UYVY"-like for format 11) into `channels`-sample
// pixels at `dst`, rows of `dst_pitch` bytes.
void StageYuv422ToRgb(const uint8_t* src, uint32_t fourcc, int width, int height, uint8_t* dst,
                      size_t dst_pitch, int channels);
void StageProcessRgbFrame(PlEngine<uint8_t>& e, PlFrame<uint8_t>& f);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_STAGES_H
