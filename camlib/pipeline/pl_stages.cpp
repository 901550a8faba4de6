// Bodies of the frame-pass stages: each fills its kernel's parameters from
// the engine.

#include "pipeline/pl_stages.h"

#include <algorithm>

#include "api/implcfg.h"
#include "pipeline/bayer.h"
#include "pipeline/color_process.h"
#include "pipeline/defect_pixels.h"
#include "pipeline/demosaic.h"
#include "pipeline/flip_rotate.h"
#include "pipeline/histogram.h"
#include "pipeline/image_layout.h"
#include "pipeline/level_range.h"
#include "pipeline/mono_expand.h"
#include "pipeline/narrow.h"
#include "pipeline/pl_field.h"
#include "pipeline/pl_table_builders.h"
#include "pipeline/raw_colour.h"
#include "pipeline/region_marker.h"
#include "pipeline/resize_output.h"
#include "pipeline/tone_apply.h"
#include "pipeline/unsharp_mask.h"
#include "pipeline/vignet.h"

namespace zecam {

// Carries out the steps of a frame pass, from raw samples through the work image to the output.
// The raw stages change f.raw in place, StageMonoExpand and StageDemosaic turn it into f.work, and
// the later stages work on that image whole or in bands of rows. Colour, tone and vignetting
// tables come from e.frameTables, which has to be filled before the stages that use them run.
// StageTakeHistogramRequest must come before StageHistogramCallback, which relies on the flag it
// sets. Caller hooks are copied under a lock and used after it is released.
int StageRegionBayerIndex(int bayer, const Rect* roi) {
  return roi ? RegionBayerIndex(bayer, roi->left, roi->top) : bayer;
}

// Offsets in the statistics block: the low and the high level (64-bit
// fields of which the lowest byte counts) and the byte whose bit 0 says
// they are valid.
constexpr size_t kHwLevelLow = 2112;
constexpr size_t kHwLevelHigh = 2120;
constexpr size_t kHwLevelValid = 2129;
constexpr uint32_t kEventHardwareLevels = 12;

// Takes the black and white levels the camera measured for this frame and makes them the engine's
// level range. If the statistics cannot be read or are not marked valid, the range stays as it
// was.
template <typename T>
void StageHardwareLevels(PlEngine<T>& e, PlFrame<T>& f) {
  // One read covers both levels and the valid byte: 2129 + 1 - 2112 = 18 bytes, with the low level
  // at index 0, the high level at 8 and the valid byte at 17.
  uint8_t block[kHwLevelValid + 1 - kHwLevelLow];
  if (!ReadStatistics(f, kHwLevelLow, block, sizeof block)) return;
  if (!(block[kHwLevelValid - kHwLevelLow] & 1)) return;
  const uint8_t low = block[0];  // the fields are little-endian
  const uint8_t high = block[kHwLevelHigh - kHwLevelLow];
  // The camera gives one pair of levels, so it is repeated for the four channels PL_SetLevelRange
  // expects.
  const uint8_t lows[4] = {low, low, low, low};
  const uint8_t highs[4] = {high, high, high, high};
  PL_SetLevelRange(&e, lows, highs);
  // The range is already set in the engine here; without a host just the notification and the
  // saving are left out.
  if (!e.host) return;
  e.host->EventProc(kEventHardwareLevels);
  e.host->SaveLevelRange(lows, highs);
}
// Passes the capture's result on unchanged, as StageDfcAccumulate does, so the caller has to look
// at the return value.
template <typename T>
bool StageFfcAccumulate(PlEngine<T>& e, PlFrame<T>& f) {
  return PL_CaptureFfc(e, f);
}
template <typename T>
void StageFfcCorrect(PlEngine<T>& e, PlFrame<T>& f) {
  PL_CorrectFfc(e, f);
}
template <typename T>
bool StageDfcAccumulate(PlEngine<T>& e, PlFrame<T>& f) {
  return PL_CaptureDfc(e, f);
}
template <typename T>
void StageDfcCorrect(PlEngine<T>& e, PlFrame<T>& f) {
  PL_CorrectDfc(e, f);
}
template <typename T>
void StageFieldCorrect(PlEngine<T>& e, PlFrame<T>& f) {
  PL_CorrectFfcDfc(e, f);
}

namespace {

// The caller's demosaic routine, taken whole: a caller replaces it while
// frames run.
template <typename T>
void TakeDemosaicHook(PlEngine<T>& e, DemosaicCallback* callback, void** context) {
  // Both values are read under one lock, so a routine is not paired with the context of another.
  // The lock is released on return, before the demosaic runs.
  MutexLock lock(e.settingsLock);
  *callback = e.hooks.demosaic;
  *context = e.hooks.demosaicContext;
}

}  // namespace

// Uses black level 0 for the whole frame and does not look at the mosaic. StageSubtractBayerBlack
// is the form with a level for each colour.
template <typename T>
void StageSubtractBlack(PlEngine<T>& e, PlFrame<T>& f) {
  PL_SubtractBlack(f.width, f.height, f.raw, FrameBlackLevel(e, 0), e.simdEnabled != 0);
}

// Reads the three levels once before the loop over the frame, so the whole frame is corrected with
// the same values. f.bayer tells the kernel which colour a sample belongs to.
template <typename T>
void StageSubtractBayerBlack(PlEngine<T>& e, PlFrame<T>& f) {
  const T black[3] = {FrameBlackLevel(e, 0), FrameBlackLevel(e, 1), FrameBlackLevel(e, 2)};
  SubtractBayerBlack(f.bayer, black, f.width, f.height, f.raw);
}

// Applies the three white-balance tables to the mosaic, chosen by each sample's colour. Without
// tables for this frame the raw data stays unchanged.
template <typename T>
void StageApplyBayerLuts(PlEngine<T>& e, PlFrame<T>& f) {
  const PlWbTables<T>* wb = e.frameTables.wb.get();
  if (!wb) return;
  // An empty pair table is passed as a null pointer, because data() of an empty vector need not be
  // null.
  ApplyBayerLuts(f.bayer, wb->Table(0), wb->Table(1), wb->Table(2), f.width, f.height, f.raw,
                 e.bayerPairs.empty() ? nullptr : e.bayerPairs.data(),
                 FastestKernelForm(e.simdEnabled != 0, KernelForm::kAvx512));
}

// Replaces each raw sample by its table entry, in place; without a table the stage does nothing.
// The sample itself is the index, so the table must reach the largest value a sample can have: 256
// entries for arbitrary 8-bit data.
template <typename T>
void StageLinearTable(PlEngine<T>& e, PlFrame<T>& f) {
  // Read once: the caller may remove the table meanwhile.
  const T* table = e.linearLut.load();
  if (!table) return;
  // The cast comes before the multiplication, so the pixel count is computed in size_t and not in
  // int.
  const size_t n = static_cast<size_t>(f.width) * f.height;
  for (size_t i = 0; i < n; ++i) f.raw[i] = table[f.raw[i]];
}

// Takes a buffer and its size instead of a PlFrame, so the caller chooses the samples and the
// defect list. `width` and `height` must describe that buffer.
template <typename T>
void StageCorrectDefects(PlEngine<T>& e, const DefectEntry* entries, uint32_t count, int width,
                         int height, T* raw) {
  PL_CorrectDefects(e, count, entries, width, height, raw, nullptr);
}

// Turns the one-sample raw image into work pixels of outChannels samples. A caller's demosaic
// routine is handed on here too, so mono frames can also go through it.
template <typename T>
void StageMonoExpand(PlEngine<T>& e, PlFrame<T>& f) {
  MonoExpandParams p;
  p.work_bits = e.workBits;
  p.channels = e.outChannels;
  p.top_down = e.upsideDown != 0;
  TakeDemosaicHook(e, &p.callback, &p.callback_context);
  PL_MonoExpand(p, f.width, f.height, f.raw, f.work);
}

// Turns the mosaic in f.raw into the colour image in f.work. The staging and scratch buffers
// belong to the engine and are lent to the kernel for the call, so their sizes go along with the
// pointers.
template <typename T>
void StageDemosaic(PlEngine<T>& e, PlFrame<T>& f) {
  DemosaicParams<T> p;
  p.bits = e.workBits;
  p.channels = e.outChannels;
  p.top_down = e.upsideDown != 0;
  p.bgr = e.bgr != 0;
  p.ipp_enabled = e.ippEnabled != 0;
  p.simd_enabled = e.simdEnabled != 0;
  TakeDemosaicHook(e, &p.callback, &p.callback_context);
  p.staging = e.demosaicStaging.get();
  p.staging_bytes = e.demosaicStagingBytes;
  p.ahd_scratch = e.demosaicScratch.get();
  p.ahd_scratch_bytes = e.demosaicScratchBytes;
  p.work = &e.demosaicWork;
  LumaTablePointers(e, p.luma);
  // An empty grey buffer is passed as null with a count of 0.
  p.grey_rgb = e.greyRgb.empty() ? nullptr : e.greyRgb.data();
  p.grey_rgb_samples = e.greyRgb.size();
  // Stills and video have their own method. PL_ApplySettings keeps both between 0 and 4.
  const int method = f.still ? e.settings.stillDemosaic : e.settings.videoDemosaic;
  PL_Demosaic(p, f.bayer, e.colorCodes, method, f.width, f.height, f.raw, f.work);
}

// Corrects one band with the frame's own table. The table has an entry for each pixel, so the band
// starts first_row x width entries in: row 100 of a 1920 pixel wide image starts at entry 192,000.
// e.frameTables.vignet must be set, since it is used without a test.
template <typename T>
void StageVignette(PlEngine<T>& e, T* band, int width, int rows, int first_row) {
  const PlVignetTables& v = *e.frameTables.vignet;
  StageVignette(e, band, width, rows, v.index->data() + static_cast<size_t>(first_row) * width,
                v.gain.data());
}

// Here `index` must already point at the entry of the band's first pixel, as the overload above
// arranges.
template <typename T>
void StageVignette(PlEngine<T>& e, T* band, int width, int rows, const int32_t* index,
                   const double* gain) {
  PL_ApplyVignet(band, width, rows, index, gain, e.workBits, e.outChannels, e.bgr != 0);
}

namespace {

// The colour kernel's view of the engine and the frame's tables.
template <typename T>
ColorProcessParams<T> ColourParams(const PlEngine<T>& e, uint8_t grey, const T* const* level,
                                   const T* curve, T* scratch) {
  // Both table sets must be present, as they are used without a test. The parameters hold pointers
  // into them, so the tables have to stay alive as long as a kernel built from these parameters is
  // in use.
  const PlToneTables<T>& tone = *e.frameTables.tone;
  const PlColorTables<T>& colour = *e.frameTables.colour;
  ColorProcessParams<T> p;
  p.grey = grey != 0;
  p.isp_colour = (e.ModelFlags() & kModelIsp) != 0;
  p.skip_isp_gamma = e.skipIspGamma != 0;
  p.matrix_enabled = colour.matrixEnabled != 0;
  p.bgr = e.bgr != 0;
  LumaTablePointers(e, p.luma);
  p.hs_row = colour.hsMatrix;
  p.tone_lut = tone.lut.data();
  for (size_t t = 0; t < 9; ++t) p.matrix_tables[t] = colour.Table(t);
  p.contrast = tone.contrast;
  p.gamma = tone.gamma;
  p.hue = colour.hue;
  p.saturation = colour.saturation;
  p.brightness = tone.brightness;
  p.work_bits = e.workBits;
  p.channels = e.outChannels;
  p.matrix_fixed = colour.matrixFixed;
  // `level` is optional; when it is null, p.level keeps the value its type starts with.
  if (level)
    for (int k = 0; k < 3; ++k) p.level[k] = level[k];
  p.curve = curve;
  p.table_scratch = scratch;
  p.form = FastestKernelForm(e.simdEnabled != 0, KernelForm::kAvx512);
  return p;
}

}  // namespace

// Builds the colour kernel once, so that a caller can run it over several bands. With
// `level_and_curve_only` the grey flag is forced to 0, whatever the caller passed.
template <typename T>
ColourKernel<T> StageColourKernel(const PlEngine<T>& e, uint8_t grey, const T* const* level,
                                  const T* curve, T* scratch, bool level_and_curve_only) {
  return ColourKernel<T>(ColourParams(e, level_and_curve_only ? 0 : grey, level, curve, scratch),
                         level_and_curve_only);
}

// Builds a kernel for this one band and runs it. For many bands of the same frame,
// StageColourKernel saves repeating the set-up.
template <typename T>
void StageColorProcess(PlEngine<T>& e, T* band, int width, int rows, uint8_t grey,
                       const T* const* level, const T* curve, T* scratch) {
  StageColourKernel(e, grey, level, curve, scratch, false).Run(width, rows, band);
}

// Applies the tone table alone to the whole work image, without the colour tables.
// e.frameTables.tone must be set.
template <typename T>
void StageToneGrey(PlEngine<T>& e, PlFrame<T>& f) {
  PL_ApplyMonoLut(e.frameTables.tone->lut.data(), f.width, f.height, f.work, e.outChannels);
}

// Decides whether this frame needs a histogram: for the caller, for automatic levels, or for both.
// It changes the request, so it should run once a frame.
template <typename T>
bool StageTakeHistogramRequest(PlEngine<T>& e) {
  MutexLock lock(e.histogramLock);
  e.histogramForCaller = e.hooks.histogramCount != 0;
  // Clearing bit 0 uses up a single request but keeps a standing one. A count of 1 becomes 0 and
  // serves one frame, 2 stays 2 and serves frame after frame, and 3 becomes 2.
  e.hooks.histogramCount &= ~1u;
  return e.histogramForCaller || e.autoLevelsDue;
}

template <typename T>
void StageHistogram(PlEngine<T>& e, const T* band, int width, int rows, bool grey,
                    uint32_t counts[4][256], bool normalise) {
  PL_Histogram(e, grey, band, width, rows, normalise, counts);
}

// Takes the histogram from the camera's statistics instead of counting pixels. Unless both reads
// succeed and the valid bit is set, the engine's histogram is left as it was.
template <typename T>
void StageHistogramFromStatistics(PlEngine<T>& e, PlFrame<T>& f) {
  // 256 counts of 8 bytes fill 2048 bytes, so they run from offset 64 to 2111 and end just before
  // the levels at 2112.
  constexpr size_t kCountsAt = 64, kValidAt = 2128;
  uint8_t valid = 0;
  uint64_t counts[256];
  // The valid byte is read first, so the large block is not fetched when it holds nothing usable.
  if (!ReadStatistics(f, kValidAt, &valid, 1) || !(valid & 1)) return;
  if (!ReadStatistics(f, kCountsAt, counts, sizeof counts)) return;
  // Converting the width to double first keeps the pixel count of a large frame from overflowing
  // int.
  PL_HistogramFromHardware(e, counts, static_cast<double>(f.width) * f.height);
}

// Hands the four finished tables to the caller's callback and then lets pending automatic levels
// use them. It has to follow the stage that filled the tables.
template <typename T>
void StageHistogramCallback(PlEngine<T>& e) {
  HistogramCallback callback;
  void* context;
  {
    // The callback is called after this block, with the lock released, so it may itself call
    // functions that take histogramLock.
    MutexLock lock(e.histogramLock);
    callback = e.hooks.histogram;
    context = e.hooks.histogramContext;
  }
  // Only this thread writes the tables, so the callback reads them whole.
  const float(*tables)[256] = e.histogramTables;
  // A histogram counted just for automatic levels is not reported: histogramForCaller is false
  // then, even with a callback set.
  if (callback && e.histogramForCaller)
    callback(tables[0], tables[1], tables[2], tables[3], context);
  // Automatic levels asked for while no frame counted its histogram take
  // this frame's; they apply from the next frame on.
  PL_AutoLevelRangeDue(e);
}

// Counts from the work image, not from f.raw, so its place in the pass decides which corrections
// the caller sees. Without a callback nothing is counted.
template <typename T>
void StageRawHistogramCallback(PlEngine<T>& e, PlFrame<T>& f, bool grey) {
  RawHistogramCallback callback;
  void* context;
  {
    MutexLock lock(e.histogramLock);
    callback = e.hooks.rawHistogram;
    context = e.hooks.rawHistogramContext;
  }
  if (callback) PL_RawHistogram(e, f.work, f.width, f.height, grey, callback, context);
}
// tables[0] is passed a second time as the table for grey images, so it must be valid in both
// cases.
template <typename T>
void StageLevelRange(PlEngine<T>& e, T* band, int width, int rows, const T* const tables[3],
                     uint8_t grey) {
  PL_ApplyLevelRange(grey != 0, tables[0], tables, width, rows, band, e.outChannels);
}

// Uses e.frameCurve, the curve held for this frame, so all bands get the same one as long as it is
// not changed during the pass.
template <typename T>
void StageCurve(PlEngine<T>& e, T* band, int width, int rows) {
  PL_ApplyCurve(e.frameCurve, width, rows, band, e.outChannels);
}
// An unsharp mask reads neighbouring pixels, so this stage takes the whole work image and not a
// band, which would lack the rows beyond its edges.
template <typename T>
void StageSharpen(PlEngine<T>& e, PlFrame<T>& f) {
  PL_UnsharpMask(e, f.work, f.width, f.height);
}
template <typename T>
void StageMarkAuxRect(PlEngine<T>& e, PlFrame<T>& f) {
  PL_MarkAuxRect(e, f);
}
// Works on the output buffers with the output size, so the final image must have been written
// there before this runs.
template <typename T>
void StageFlipRotate(PlEngine<T>& e, PlFrame<T>& f) {
  PL_FlipRotate(e, f.output, f.wideOutput, f.outWidth, f.outHeight);
}

// Brings a 16-bit work image down to 8 bits and, where the sizes differ, scales it to the output
// size. On the scaling path the contents of `work` are lost, so no later stage may read it as
// 16-bit samples.
void StageNarrowOutput(const PlEngine<uint16_t>& e, uint16_t* work, int width, int height,
                       uint8_t* output, int out_width, int out_height) {
  const int ch = e.outChannels;
  if (out_width == width && out_height == height) {
    NarrowTo8(work, output, width, height, ch, e.workBits, e.simdEnabled);
    return;
  }
  // The 8-bit image is written over the 16-bit one: it needs half the bytes, so it fits and no
  // extra buffer is required. Narrowing first also means the resize handles 8-bit samples.
  auto* narrowed = reinterpret_cast<uint8_t*>(work);
  NarrowTo8(work, narrowed, width, height, ch, e.workBits, e.simdEnabled);
  // The output size comes before the source size here, and the destination before the source.
  ResizeOutput(out_width, out_height, width, height, output, narrowed, ch);
}

// Lists the stage templates to build for both sample types; one missing here would fail to link
// from other files. StageVignette appears twice because it has two overloads.
// StageRegionBayerIndex and StageNarrowOutput are plain functions and need no entry.
#define ZECAM_INSTANTIATE_STAGES(T)                                                                \
  template void StageHardwareLevels<T>(PlEngine<T>&, PlFrame<T>&);                                 \
  template bool StageFfcAccumulate<T>(PlEngine<T>&, PlFrame<T>&);                                  \
  template void StageFfcCorrect<T>(PlEngine<T>&, PlFrame<T>&);                                     \
  template bool StageDfcAccumulate<T>(PlEngine<T>&, PlFrame<T>&);                                  \
  template void StageDfcCorrect<T>(PlEngine<T>&, PlFrame<T>&);                                     \
  template void StageFieldCorrect<T>(PlEngine<T>&, PlFrame<T>&);                                   \
  template void StageSubtractBlack<T>(PlEngine<T>&, PlFrame<T>&);                                  \
  template void StageSubtractBayerBlack<T>(PlEngine<T>&, PlFrame<T>&);                             \
  template void StageApplyBayerLuts<T>(PlEngine<T>&, PlFrame<T>&);                                 \
  template void StageLinearTable<T>(PlEngine<T>&, PlFrame<T>&);                                    \
  template void StageCorrectDefects<T>(PlEngine<T>&, const DefectEntry*, uint32_t, int, int, T*);  \
  template void StageMonoExpand<T>(PlEngine<T>&, PlFrame<T>&);                                     \
  template void StageDemosaic<T>(PlEngine<T>&, PlFrame<T>&);                                       \
  template void StageVignette<T>(PlEngine<T>&, T*, int, int, int);                                 \
  template void StageVignette<T>(PlEngine<T>&, T*, int, int, const int32_t*, const double*);       \
  template ColourKernel<T> StageColourKernel<T>(const PlEngine<T>&, uint8_t, const T* const*,      \
                                                const T*, T*, bool);                               \
  template void StageColorProcess<T>(PlEngine<T>&, T*, int, int, uint8_t, const T* const*,         \
                                     const T*, T*);                                                \
  template void StageToneGrey<T>(PlEngine<T>&, PlFrame<T>&);                                       \
  template bool StageTakeHistogramRequest<T>(PlEngine<T>&);                                        \
  template void StageHistogram<T>(PlEngine<T>&, const T*, int, int, bool, uint32_t[4][256], bool); \
  template void StageHistogramFromStatistics<T>(PlEngine<T>&, PlFrame<T>&);                        \
  template void StageHistogramCallback<T>(PlEngine<T>&);                                           \
  template void StageRawHistogramCallback<T>(PlEngine<T>&, PlFrame<T>&, bool);                     \
  template void StageLevelRange<T>(PlEngine<T>&, T*, int, int, const T* const*, uint8_t);          \
  template void StageCurve<T>(PlEngine<T>&, T*, int, int);                                         \
  template void StageSharpen<T>(PlEngine<T>&, PlFrame<T>&);                                        \
  template void StageMarkAuxRect<T>(PlEngine<T>&, PlFrame<T>&);                                    \
  template void StageFlipRotate<T>(PlEngine<T>&, PlFrame<T>&);
ZECAM_INSTANTIATE_STAGES(uint8_t)
ZECAM_INSTANTIATE_STAGES(uint16_t)
#undef ZECAM_INSTANTIATE_STAGES

}  // namespace zecam
