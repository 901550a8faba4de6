// The per-frame pass: which stage runs, in which order, on which buffer.

#include "pipeline/pl_process_frame.h"

#include <algorithm>

#include "api/log.h"
#include "pipeline/pixel_format.h"
#include "pipeline/pl_colour_pass.h"
#include "pipeline/pl_one_push.h"
#include "pipeline/pl_rgb_pass.h"
#include "pipeline/pl_stages.h"
#include "pipeline/plbase.h"
#include "pipeline/resize_output.h"

namespace zecam {
namespace {

// Sizes and buffers of the pass; false when the region does not fit the
// engine's frame.
template <typename T>
bool SetUpFrame(PlEngine<T>& e, PlFrame<T>& f, T* raw, void* output, const Rect* roi, uint8_t bin,
                bool still, size_t raw_bytes, int* unbinned_width, int* unbinned_height) {
  int proc_w = e.rawWidth, proc_h = e.rawHeight, out_w = e.outWidth, out_h = e.outHeight;
  if (roi) {
    if (roi->left < 0 || roi->top < 0 || roi->Width() < 1 || roi->Height() < 1 ||
        roi->Width() > std::min(e.rawWidth, e.outWidth) ||
        roi->Height() > std::min(e.rawHeight, e.outHeight)) {
      ZLOG_ERROR("%s: roi [%d, %d, %d, %d] outside %dx%d", "PL_ProcessFrame", roi->left, roi->top,
                 roi->right, roi->bottom, e.rawWidth, e.rawHeight);
      return false;
    }
    proc_w = out_w = roi->Width();
    proc_h = out_h = roi->Height();
  }
  *unbinned_width = proc_w;
  *unbinned_height = proc_h;
  f.raw = raw;
  f.output = output;
  f.roi = roi;
  f.bin = bin ? bin : 1;
  f.still = still;
  f.width = BinnedSize(proc_w, f.bin);
  f.height = BinnedSize(proc_h, f.bin);
  f.outWidth = BinnedSize(out_w, f.bin);
  f.outHeight = BinnedSize(out_h, f.bin);
  if (e.ModelFlags() & (kModelIsp | kModelLevelRangeHw)) {
    const size_t pixel_bytes = static_cast<size_t>(proc_w) * proc_h * sizeof(T);
    f.statistics = reinterpret_cast<const uint8_t*>(raw) + pixel_bytes;
    f.statisticsBytes = raw_bytes > pixel_bytes ? raw_bytes - pixel_bytes : 0;
  }
  f.work = e.workBuffer.empty() ? static_cast<T*>(output) : e.workBuffer.data();
  f.bayer = StageRegionBayerIndex(e.bayerOrder, roi);
  return f.width > 0 && f.height > 0;
}

// Flat-field and dark-field steps shared by both passes, each kind under
// its lock (a caller starts captures and swaps data in meanwhile); a
// captured frame is notified once the lock is released.  With both
// corrections on and neither kind capturing, one pass over the frame does
// both, in the same order.
template <typename T>
void FieldCorrections(PlEngine<T>& e, PlFrame<T>& f) {
  {
    MutexLock flat_lock(e.ffcLock);
    MutexLock dark_lock(e.dfcLock);
    if (!e.ffcCapturing && !e.dfcCapturing && e.ffcEnabled && e.ffcPresent && e.dfcEnabled &&
        e.dfcPresent) {
      StageFieldCorrect(e, f);
      return;
    }
  }
  bool captured = false;
  {
    MutexLock lock(e.ffcLock);
    if (e.ffcCapturing) captured = StageFfcAccumulate(e, f);
    if (e.ffcEnabled && e.ffcPresent) StageFfcCorrect(e, f);
  }
  if (captured && e.host) e.host->FfcNotice();
  captured = false;
  {
    MutexLock lock(e.dfcLock);
    if (e.dfcCapturing) captured = StageDfcAccumulate(e, f);
    if (e.dfcEnabled && e.dfcPresent) StageDfcCorrect(e, f);
  }
  if (captured && e.host) e.host->DfcNotice();
}

template <typename T>
void MonoPass(PlEngine<T>& e, PlFrame<T>& f, int unbinned_w, int unbinned_h) {
  const uint64_t flags = e.ModelFlags();
  const PlSettings& s = e.frameSettings;
  StageTakeSettings(e);
  if (flags & kModelLevelRangeHw) StageHardwareLevels(e, f);
  StageTakeTables(e);
  FieldCorrections(e, f);
  if (e.abbPending.exchange(0)) {
    OnePushBlackBalance(e, f, unbinned_w, unbinned_h);
    StageTakeSettings(e);
  }
  if (!e.hasIsp && s.blackBalance[0]) StageSubtractBlack(e, f);
  if (LinearTableDue(e)) StageLinearTable(e, f);
  StageMonoExpand(e, f);
  if (VignetteDue(e, f.roi)) StageVignette(e, f.work, f.width, f.height, 0);
  if (ToneGreyDue(e)) StageToneGrey(e, f);
  if (StageTakeHistogramRequest(e)) {
    if (f.bin == 1 && (flags & kModelLevelRangeHw))
      StageHistogramFromStatistics(e, f);
    else
      StageHistogram(e, f.work, f.width, f.height, true, e.histCounts, true);
    StageHistogramCallback(e);
  }
  StageRawHistogramCallback(e, f, true);
  const T* level[3];
  if (FrameLevelTables(e, true, level)) StageLevelRange(e, f.work, f.width, f.height, level, 1);
  StageSharpen(e, f);
  if (e.auxRectShow) StageMarkAuxRect(e, f);
}

template <typename T>
void ColourPass(PlEngine<T>& e, PlFrame<T>& f, int unbinned_w, int unbinned_h) {
  const PlSettings& s = e.frameSettings;
  StageTakeSettings(e);
  e.histogramThisFrame = StageTakeHistogramRequest(e);
  FieldCorrections(e, f);
  if (e.abbPending.exchange(0)) {
    OnePushBlackBalance(e, f, unbinned_w, unbinned_h);
    StageTakeSettings(e);
  }
  const bool black = !e.hasIsp && (s.blackBalance[0] || s.blackBalance[1] || s.blackBalance[2]);
  // A white balance measured on this frame sees it with its black levels
  // off; otherwise they are one of the frame's raw tables.
  const bool measure_white = e.awbPending.exchange(0) != 0;
  if (measure_white) {
    if (black) StageSubtractBayerBlack(e, f);
    OnePushWhiteBalance(e, f, unbinned_w, unbinned_h);
  }
  // The gains just measured (or set meanwhile) apply from this frame on: no
  // stage has read a table yet.
  StageTakeTables(e);
  RunFrameStages(e, f, black && !measure_white);
  if (e.histogramThisFrame) {
    e.histogramThisFrame = 0;
    StageHistogramCallback(e);
  }
  StageRawHistogramCallback(e, f, s.chrome != 0);
  StageSharpen(e, f);
  if (e.auxRectShow) StageMarkAuxRect(e, f);
}

// The 16-bit engine's output: narrowed to bytes only for byte outputs,
// fitted to the output size when that differs, then flipped and rotated.
void OutputStage16(PlEngine16& e, PlFrame<uint16_t>& f) {
  const int ch = e.outChannels;
  const bool resized = f.outWidth != f.width || f.outHeight != f.height;
  if (!OutputIs16Bit(e.outputFormat)) {
    StageNarrowOutput(e, f.work, f.width, f.height, static_cast<uint8_t*>(f.output), f.outWidth,
                      f.outHeight);
  } else {
    ResizeOutput(f.outWidth, f.outHeight, f.width, f.height, static_cast<uint16_t*>(f.output),
                 f.work, ch);
  }
  if (f.wideOutput && f.wideOutput != f.work && !resized)
    ResizeOutput(f.outWidth, f.outHeight, f.width, f.height, f.wideOutput, f.work, ch);
  // A wide output that did not receive this frame is not touched.
  if (resized) f.wideOutput = nullptr;
  StageFlipRotate(e, f);
}

// A packed colour frame: converted into the work image at the processing
// size, bottom-up, then the RGB-input pass.  Packed frames are never binned
// in software, and their statistics block lies behind the packed bytes.
void PackedColourPass(PlBase& pl, const uint8_t* raw, void* output, const Rect* roi, bool still,
                      size_t raw_bytes) {
  if (!pl.engine8) return;
  PlEngine8& e = *pl.engine8;
  PlFrame<uint8_t> f;
  int unbinned_w = 0, unbinned_h = 0;
  if (!SetUpFrame(e, f, const_cast<uint8_t*>(raw), output, roi, 1, still, raw_bytes, &unbinned_w,
                  &unbinned_h))
    return;
  const size_t packed = PackedFrameBytes(pl.pixelFormat, f.width, f.height);
  if (raw_bytes && raw_bytes < packed) {
    ZLOG_ERROR("%s: %zu bytes for a %dx%d frame", "PL_ProcessFrame", raw_bytes, f.width, f.height);
    return;
  }
  if (f.statistics) {
    f.statistics = raw + packed;
    f.statisticsBytes = raw_bytes > packed ? raw_bytes - packed : 0;
  }
  f.raw = nullptr;  // no raw-domain stage reads a packed frame
  f.rgbInput = true;
  const int ch = e.outChannels;
  if (!ConvertPackedFrame(pl.pixelFormat, raw, f.width, f.height, e.bgr != 0, ch, f.work,
                          RowPitch<uint8_t>(f.width, ch), e.upsideDown != 0))
    return;
  PL_ProcessRgbFrame(e, f);
}

}  // namespace

void PL_ProcessFrame(PlBase* pl, uint16_t* raw, void* output, uint16_t* wide_output,
                     const Rect* roi, uint8_t bin, bool still, size_t raw_bytes) {
  if (!pl || !ModelHasWide(pl->ModelFlags()) || !pl->engine16 || !raw || !output) return;
  PlEngine16& e = *pl->engine16;
  PlFrame<uint16_t> f;
  int unbinned_w = 0, unbinned_h = 0;
  if (!SetUpFrame(e, f, raw, output, roi, bin, still, raw_bytes, &unbinned_w, &unbinned_h)) return;
  f.wideOutput = wide_output;
  const bool same_size = f.outWidth == f.width && f.outHeight == f.height;
  if (wide_output && (same_size || (e.IsMono() && roi))) f.work = wide_output;
  if (e.IsMono())
    MonoPass(e, f, unbinned_w, unbinned_h);
  else
    ColourPass(e, f, unbinned_w, unbinned_h);
  OutputStage16(e, f);
}

void PL_ProcessFrame(PlBase* pl, uint8_t* raw, void* output, const Rect* roi, uint8_t bin,
                     bool still, size_t raw_bytes) {
  if (!pl || !raw || !output) return;
  if (!pl->IsMono() && PixFmtIsPacked(pl->pixelFormat)) {
    PackedColourPass(*pl, raw, output, roi, still, raw_bytes);
    return;
  }
  if (!pl->engine8) return;
  PlEngine8& e = *pl->engine8;
  PlFrame<uint8_t> f;
  int unbinned_w = 0, unbinned_h = 0;
  if (!SetUpFrame(e, f, raw, output, roi, bin, still, raw_bytes, &unbinned_w, &unbinned_h)) return;
  if (e.IsMono())
    MonoPass(e, f, unbinned_w, unbinned_h);
  else
    ColourPass(e, f, unbinned_w, unbinned_h);
  ResizeOutput(f.outWidth, f.outHeight, f.width, f.height, static_cast<uint8_t*>(output), f.work,
               e.outChannels);
  StageFlipRotate(e, f);
}

}  // namespace zecam
