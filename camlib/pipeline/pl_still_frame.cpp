// The still-frame pass: which stage runs, in which order, on which buffer.

#include "pipeline/pl_still_frame.h"

#include <algorithm>
#include <new>
#include <vector>

#include "api/aligned_buffer.h"
#include "api/image_geometry.h"
#include "api/log.h"
#include "pipeline/image_layout.h"
#include "pipeline/pixel_format.h"
#include "pipeline/pl_colour_pass.h"
#include "pipeline/pl_stages.h"
#include "pipeline/pl_table_builders.h"
#include "pipeline/plbase.h"
#include "pipeline/resize_output.h"
#include "pipeline/vignet_table.h"

namespace zecam {
namespace {

// Runs `f` (engine, raw samples) on the engine whose sample width matches
// `pixel_format`.
template <typename F>
StillPassResult WithRawEngine(PlBase& pl, uint8_t* raw, uint8_t pixel_format, F&& f) {
  if (PixFmtIsWide(pixel_format)) {
    if (!pl.engine16) return StillPassResult::kNoEngine;
    return f(*pl.engine16, reinterpret_cast<uint16_t*>(raw));
  }
  if (!pl.engine8) return StillPassResult::kNoEngine;
  return f(*pl.engine8, raw);
}

// Raw-domain stages and the expansion into the work buffer.
template <typename T>
void RawToWork(PlEngine<T>& e, PlFrame<T>& f) {
  const PlSettings& s = e.frameSettings;
  StageTakeSettings(e);
  StageTakeTables(e);
  if (!e.hasIsp && (s.blackBalance[0] || s.blackBalance[1] || s.blackBalance[2]))
    StageSubtractBayerBlack(e, f);
  if (e.IsMono()) {
    if (LinearTableDue(e)) StageLinearTable(e, f);
    StageMonoExpand(e, f);
    return;
  }
  if (WbGainsDue(e)) StageApplyBayerLuts(e, f);
  if (LinearTableDue(e)) StageLinearTable(e, f);
  StageDemosaic(e, f);
}

// Vignetting tables of the frame's own size, built for this frame from the
// amount and mid point of the engine's; false when vignetting is off or
// memory runs out.
template <typename T>
bool StillVignetTables(const PlEngine<T>& e, const PlFrame<T>& f, std::vector<int32_t>& index,
                       std::vector<double>& gain) {
  const PlVignetTables* engine_tables = e.frameTables.vignet.get();
  if (!engine_tables) return false;
  try {
    PL_BuildVignetTable(f.width, f.height, engine_tables->amount, engine_tables->midPoint, index,
                        gain);
  } catch (const std::bad_alloc&) {
    ZLOG_ERROR("%s: no vignetting tables for %dx%d", "SyncGrabFrame", f.width, f.height);
    return false;
  }
  return !gain.empty() && index.size() >= static_cast<size_t>(f.width) * f.height;
}

// The stages on the whole work image: the colour stages as a video frame's
// bands run them, with vignetting tables of the frame's size.
template <typename T>
void WorkStages(PlEngine<T>& e, PlFrame<T>& f) {
  std::vector<int32_t> index;
  std::vector<double> gain;
  const bool vignette = StillVignetTables(e, f, index, gain);
  if (e.IsMono()) {
    if (vignette) StageVignette(e, f.work, f.width, f.height, index.data(), gain.data());
    if (e.frameTables.tone->Due()) StageToneGrey(e, f);
    const T* level[3];
    if (FrameLevelTables(e, true, level)) StageLevelRange(e, f.work, f.width, f.height, level, 1);
    // No curve: monochrome frames get none in software, video or still.
  } else {
    ColourBandJob<T> job = FrameColourJob(e, e.frameSettings.chrome, false, nullptr);
    job.vignetIndex = vignette ? index.data() : nullptr;
    job.vignetGain = vignette ? gain.data() : nullptr;
    RunColourStagesAlone(e, job, f.work, f.width, f.height);
  }
  StageSharpen(e, f);
}

template <typename T>
StillPassResult StillPass(PlEngine<T>& e, T* raw, const StillFrameSizes& sz, void* output,
                          int bits) {
  constexpr bool kWide = sizeof(T) == 2;
  const int ch = e.outChannels;
  if (sz.frameWidth < 1 || sz.frameHeight < 1 || sz.outWidth < 1 || sz.outHeight < 1 || bits < 1)
    return StillPassResult::kRefused;
  // The 16-bit engine hands over 16-bit samples when its format or the
  // caller asks for them, else bytes.
  const bool wide_result = kWide && (OutputIs16Bit(e.outputFormat) || bits == 48 || bits == 64);
  const size_t result_row =
      wide_result ? RowPitch<uint16_t>(sz.outWidth, ch) * 2 : RowPitch<uint8_t>(sz.outWidth, ch);
  const size_t capacity =
      PaddedStride(static_cast<uint64_t>(sz.outWidth), static_cast<uint32_t>(bits)) *
      static_cast<size_t>(sz.outHeight);
  if (result_row * static_cast<size_t>(sz.outHeight) > capacity) {
    ZLOG_ERROR("%s: %d channels of %d bits do not fit an image of %d bits", "SyncGrabFrame", ch,
               wide_result ? 16 : 8, bits);
    return StillPassResult::kRefused;
  }
  const bool same_size = sz.frameWidth == sz.outWidth && sz.frameHeight == sz.outHeight;
  // The caller's buffer is the work buffer when the result has the work
  // image's size and sample width.
  const bool work_is_output = same_size && (!kWide || wide_result);
  AlignedBytes temporary;
  T* work = static_cast<T*>(output);
  if (!work_is_output) {
    const size_t samples =
        std::max(RowPitch<T>(sz.frameWidth, ch) * static_cast<size_t>(sz.frameHeight),
                 RowPitch<T>(sz.outWidth, ch) * static_cast<size_t>(sz.outHeight));
    temporary.reset(AllocAligned(samples * sizeof(T)));
    if (!temporary) {
      ZLOG_ERROR("%s: no work buffer of %zu samples", "SyncGrabFrame", samples);
      return StillPassResult::kOutOfMemory;
    }
    work = reinterpret_cast<T*>(temporary.get());
  }

  PlFrame<T> f;
  f.raw = raw;
  f.work = work;
  f.output = output;
  f.still = true;
  f.bayer = e.bayerOrder;
  f.width = sz.frameWidth;
  f.height = sz.frameHeight;
  f.outWidth = sz.outWidth;
  f.outHeight = sz.outHeight;
  RawToWork(e, f);
  WorkStages(e, f);

  if (!work_is_output) {
    if constexpr (kWide) {
      if (!wide_result) {
        StageNarrowOutput(e, work, f.width, f.height, static_cast<uint8_t*>(output), f.outWidth,
                          f.outHeight);
      } else {
        ResizeOutput(f.outWidth, f.outHeight, f.width, f.height, static_cast<uint16_t*>(output),
                     work, ch);
      }
    } else {
      ResizeOutput(f.outWidth, f.outHeight, f.width, f.height, static_cast<uint8_t*>(output), work,
                   ch);
    }
  }

  // Flip, negative and rotation at the output size, as a video frame gets
  // them, on the result as what it is: 16-bit samples (the 16-bit engine's
  // own image in its 16-bit formats, else its wide one) or bytes.
  f.output = output;
  f.wideOutput = nullptr;
  if (wide_result && !OutputIs16Bit(e.outputFormat)) {
    f.output = nullptr;
    f.wideOutput = static_cast<uint16_t*>(output);
  }
  StageFlipRotate(e, f);
  return StillPassResult::kDone;
}

}  // namespace

void PL_CorrectStillDefects(PlBase& pl, uint8_t* raw, uint8_t pixel_format, uint32_t still_index,
                            int frame_width, int frame_height) {
  const int index = pl.PlbDefectListIndex(still_index);
  if (index < 0 || static_cast<size_t>(index) >= pl.defectLists.size()) return;
  pl.PlbPrepareDefectList(index, frame_width, frame_height);
  const DefectList& list = pl.defectLists[static_cast<size_t>(index)];
  const size_t count =
      list.count > 0 ? std::min(static_cast<size_t>(list.count), list.entries.size()) : 0;
  if (count == 0) return;
  WithRawEngine(pl, raw, pixel_format, [&](auto& engine, auto* samples) {
    StageCorrectDefects(engine, list.entries.data(), static_cast<uint32_t>(count), frame_width,
                        frame_height, samples);
    return StillPassResult::kDone;
  });
}

StillPassResult PL_ProcessStillFrame(PlBase& pl, uint8_t* raw, uint8_t pixel_format,
                                     const StillFrameSizes& sizes, void* output, int bits) {
  return WithRawEngine(pl, raw, pixel_format, [&](auto& engine, auto* samples) {
    return StillPass(engine, samples, sizes, output, bits);
  });
}

}  // namespace zecam
