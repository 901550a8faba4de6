// Engine creation, the byte-order table, matrix helpers and the conversion
// between relative and pixel rectangles.

#include "pipeline/pl_engine.h"

#include <algorithm>
#include <cmath>

#include "api/clamp.h"
#include "api/image_geometry.h"
#include "api/log.h"
#include "pipeline/balance.h"
#include "pipeline/bayer.h"
#include "pipeline/luma.h"
#include "pipeline/pl_colour_pass.h"
#include "pipeline/pl_engine_settings.h"
#include "pipeline/pl_table_builders.h"
#include "pipeline/raw_colour.h"
#include "pipeline/tone_curve.h"

namespace zecam {
namespace {

// The edges use integer division: 1920 x 1080 gives left 768, right 1152, top 432 and bottom 648.
// A side shorter than 5 pixels gives a rectangle of zero extent, because width / 5 is then 0.
Rect CentreFifth(int32_t width, int32_t height) {
  Rect r;
  r.left = 2 * width / 5;
  r.right = r.left + width / 5;
  r.top = 2 * height / 5;
  r.bottom = r.top + height / 5;
  return r;
}

// Whether the engine needs a work buffer of its own, or works in the
// caller's output buffer.
template <typename T>
bool NeedsWorkBuffer(const PlEngine<T>& e) {
  if (e.IsMono() && e.outputFormat == kOutGrey16) return false;
  const bool resized = e.rawWidth != e.outWidth || e.rawHeight != e.outHeight;
  if (sizeof(T) == 1) return resized;
  // Only the 48- and 64-bit formats hold the 16-bit engine's colour samples as they are; any other
  // format needs a conversion from a buffer of the engine's own, even at equal sizes.
  return resized || (e.outputFormat != kOutRgb48 && e.outputFormat != kOutRgb64);
}

// Needs the model, `workBits` and `sensorBits` already set, since the table sizes and the choice
// of tables follow from them.
template <typename T>
void AllocateTables(PlEngine<T>& e) {
  constexpr size_t n = PlEngine<T>::kTableSize;
  // Identity gains fill this group until the settings bring their own tables, so a snapshot taken
  // in between finds no null group.
  e.tables.Publish(&PlTableSet<T>::wb, std::shared_ptr<const PlWbTables<T>>(IdentityWbTables<T>()));
  e.rawHistCounts.assign(3 * n, 0);
  if (sizeof(T) == 1 && !e.IsMono()) e.bayerPairs.assign(2 * kBayerPairEntries, 0);
  if (!e.IsMono()) e.bandTables.assign((kMaxWorkers + 1) * 3 * (size_t{e.MaxSample()} + 1), 0);
  e.lumaTables.resize(3 * n);
  FillLumaTables(e.lumaTables.data(), n);
  // The cast drops the fraction towards zero and nothing is clamped: 0 gives -18, 16 gives 0 and
  // 255 gives 278, so entries run past both ends of the byte range.
  for (int v = 0; v < 256; ++v) e.videoRange[v] = static_cast<int32_t>((v - 16) * 1.164);
  // The tone builder's scratch, and on ISP models working on bytes of a
  // deeper sensor the table the device gets at the sensor's depth.
  MutexLock lock(e.tableLock);
  // The scratch must hold the deeper of the two depths: a 12-bit sensor behind an 8-bit ISP engine
  // gets a device table of 4096 entries and scratch for 12 bits, not 8.
  int tone_bits = e.workBits;
  if ((e.ModelFlags() & kModelIsp) && e.workBits == 8 && e.sensorBits > 8) {
    tone_bits = e.sensorBits;
    e.ispToneLut.resize(size_t{1} << e.sensorBits);
  }
  e.toneScratch.resize(ToneScratchEntries(tone_bits));
}

template <typename T>
void AllocateWorkBuffers(PlEngine<T>& e) {
  const int ch = e.outChannels;
  if (NeedsWorkBuffer(e)) {
    // The buffer is sized for the larger of the processing and output images, so it holds the
    // frame at either size.
    const size_t raw = RowPitch<T>(e.rawWidth, ch) * e.rawHeight;
    const size_t out = RowPitch<T>(e.outWidth, ch) * e.outHeight;
    e.workBuffer.assign(std::max(raw, out), 0);
  }
  PL_AllocateBandScratch(e);
  // Width and height take their maxima separately, so the three-channel image fits at the
  // processing size and at the output size alike.
  if (!e.IsMono() && ch == 1)
    e.greyRgb.assign(
        RowPitch<T>(std::max(e.rawWidth, e.outWidth), 3) * std::max(e.rawHeight, e.outHeight), 0);
  if (e.ippEnabled && !e.IsMono()) {
    const size_t w = static_cast<size_t>(std::max(e.outWidth, e.rawWidth));
    const size_t h = static_cast<size_t>(std::max(e.outHeight, e.rawHeight));
    e.demosaicStagingBytes = (w + 4) * h * 4 * sizeof(T);
    e.demosaicScratchBytes = (w + 32) * 128 * sizeof(T);
    e.demosaicStaging.reset(AllocAligned(e.demosaicStagingBytes));
    e.demosaicScratch.reset(AllocAligned(e.demosaicScratchBytes));
    // Running out of memory here does not end the creation, unlike a vector's bad_alloc: the
    // pointer stays null and its size is set to 0 to agree with it.
    if (!e.demosaicStaging) e.demosaicStagingBytes = 0;
    if (!e.demosaicScratch) e.demosaicScratchBytes = 0;
  }
}

// The order matters: the model, depths, formats and sizes come first because the helpers and
// allocations below read them, and the default settings are in place before any stored ones are
// applied by PL_New.
template <typename T>
void Build(PlEngine<T>& e, const PlEngineSetup& s) {
  e.host = s.host;
  e.ippEnabled = FlagSet(kFlagIpp);
  e.simdEnabled = FlagSet(kFlagSimd);
  e.pixelFormat = s.pixelFormat;
  e.formatSupported = s.formatSupported;
  e.sensorBits = MaxSensorBits(s.formatSupported);
  e.workBits = sizeof(T) == 1 ? 8 : e.sensorBits;
  e.model = s.model;
  e.modelBit6 = (e.ModelFlags() & kModelUsb3) != 0;
  e.bayerOrder = s.bayerOrder;
  e.hasIsp = s.hasIsp;
  e.skipIspGamma = s.skipIspGamma;
  e.outputFormat = s.outputFormat;
  e.outChannels = OutputChannels(s.outputFormat);
  e.hasAePercent = s.hasAePercent;
  e.hasAntiShutter = s.hasAntiShutter;
  e.multiThread = s.multiThread;
  PL_SetByteOrder(e, s.bgr);
  e.upsideDown = s.upsideDown;
  e.outWidth = s.outWidth;
  e.outHeight = s.outHeight;
  e.rawWidth = s.rawWidth;
  e.rawHeight = s.rawHeight;
  e.config = s.config;
  e.resolutionIndex = s.resolutionIndex;
  e.hasResExpoTable = s.hasResExpoTable;

  e.expoMin = s.expoMin;
  e.expoMax = s.expoMax;
  e.expoTime = s.expoTime;
  e.aeMinTime = s.expoMin;
  e.aeMaxTime = s.expoMax;
  e.aeMinGain = e.model->gain_min;
  e.aeMaxGain = e.model->gain_max;
  e.realExpoTime = s.expoTime;

  std::copy(s.colorMatrix, s.colorMatrix + 9, e.colorMatrix);
  e.matrixEnabled = !IsIdentityMatrix(e.colorMatrix);
  e.aeRectPx = e.awbRectPx = e.abbRectPx = CentreFifth(e.rawWidth, e.rawHeight);
  std::copy(s.initWbGain, s.initWbGain + 3, e.initWbGain);
  e.realGain = e.model->gain_default;
  e.aeState = -1;
  e.usmRadius = 2;
  e.usmThreshold = 0;
  e.hooks = s.hooks;
  // The branch must be chosen at compile time: `linearLut` points to samples of type T, so the
  // other hook's pointer would not compile.
  if constexpr (sizeof(T) == 1) {
    e.linearLut = s.hooks.linear8;
  } else {
    e.linearLut = s.hooks.linear16;
  }
  e.userCurve8 = s.hooks.curve8;
  e.userCurve16 = s.hooks.curve16;
  PL_DefaultSettings(e, &e.settings);
  // The stored settings choose rotation and curve mode; loading only sets
  // those bits, so a new engine starts with them clear.
  e.settings.procFlags &= ~(kProcRotateMask | kProcCurveMask);
  AllocateTables(e);
  AllocateWorkBuffers(e);
  PL_GenerateAcesCurves(e);
}

}  // namespace

uint8_t OutputChannels(uint32_t output_format) {
  switch (output_format) {
    case kOutRgb32:
    case kOutRgb64:
      return 4;
    case kOutGrey8:
    case kOutGrey16:
      return 1;
    // Both 24-bit and 48-bit RGB end here, as does any unknown format.
    default:
      return 3;
  }
}

bool OutputIs16Bit(uint32_t output_format) {
  return output_format == kOutRgb48 || output_format == kOutGrey16 || output_format == kOutRgb64;
}

size_t OutputRowBytes(uint32_t output_format, int width) {
  return PaddedStride(static_cast<uint64_t>(width), OutputFormatBits(output_format));
}

template <typename T>
std::unique_ptr<PlEngine<T>> PL_New(const PlEngineSetup& setup, const PlSettings* record) {
  // Build divides up the sizes and reads through the model pointer, so both are checked before
  // anything is allocated.
  if (setup.outWidth < 1 || setup.outHeight < 1 || setup.rawWidth < 1 || setup.rawHeight < 1 ||
      !setup.model)
    return nullptr;
  try {
    auto engine = std::make_unique<PlEngine<T>>();
    Build(*engine, setup);
    if (!record)
      PL_LoadSettings(engine.get());
    else if (!PL_ApplySettings(engine.get(), record))
      PL_InitWhiteBalance(engine.get(), 0);  // a refused record: the defaults' tables
    // Frames read these groups unconditionally.
    const PlTableSet<T> tables = engine->tables.Snapshot();
    // A group still null after the settings were applied is treated as an allocation failure, so
    // it takes the same path out: the partly built engine is released, the error logged and null
    // returned.
    if (!tables.wb || !tables.tone || !tables.colour) throw std::bad_alloc();
    return engine;
  } catch (const std::bad_alloc&) {
    ZLOG_ERROR("%s: out of memory, %dx%d", "PL_New", setup.rawWidth, setup.rawHeight);
    return nullptr;
  }
}

template <typename T>
void PL_SetByteOrder(PlEngine<T>& engine, uint8_t bgr) {
  ZLOG_DEBUG("%s: ColorBGR = %s", "PL_SetByteOrder", bgr ? "true" : "false");
  engine.bgr = bgr ? 1 : 0;
  // The table is rebuilt together with the flag, so the two agree after every call.
  BuildColorCodeTable(engine.bgr != 0, engine.colorCodes);
}

bool IsIdentityMatrix(const double matrix[9]) {
  constexpr double kTolerance = 1.0 / (1 << 23);
  for (int i = 0; i < 9; ++i) {
    const double identity = (i % 4 == 0) ? 1.0 : 0.0;
    // Written as a negated comparison so that a NaN element also counts as different from the
    // identity. The diagonal is at indices 0, 4 and 8.
    if (!(std::fabs(matrix[i] - identity) <= kTolerance)) return false;
  }
  return true;
}

void NormalizeMatrixRows(double matrix[9]) {
  for (int r = 0; r < 3; ++r) {
    double* row = matrix + 3 * r;
    const double sum = row[0] + row[1] + row[2];
    // A row summing to 0 is left alone, as it cannot be divided. The row 2, 0, -0.4 sums to 1.6
    // and becomes 1.25, 0, -0.25; one summing to 1.005 stays as it is.
    if (std::fabs(sum - 1.0) > 0.01 && sum != 0.0)
      for (int k = 0; k < 3; ++k) row[k] /= sum;
  }
}

namespace {

// Rounds to the nearest pixel by adding half the full scale first: 4,000,000 of 1920 pixels gives
// 768. The product needs 64 bits, and a negative result becomes 0.
int32_t ScaleEdge(int64_t size, int32_t relative) {
  const int64_t v = (size * relative + kRelativeFull / 2) / kRelativeFull;
  return (v < 0 || v >= (int64_t{1} << 32)) ? 0 : static_cast<int32_t>(v);
}

// The inverse of ScaleEdge, rounded likewise: pixel 768 of 1920 gives 4,000,000. A result that is
// negative or too large for int32_t becomes 0.
int32_t RelativeEdge(int64_t size, int32_t pixels) {
  if (size == 0) return 0;
  const int64_t v = (int64_t{pixels} * kRelativeFull + size / 2) / size;
  return (v < 0 || v >= (int64_t{1} << 32) || v > INT32_MAX) ? 0 : static_cast<int32_t>(v);
}

// A pixel edge inside a side of `size` pixels.
int32_t ClampEdge(int32_t v, int32_t size) { return Clamp(v, 0, size - 1); }

}  // namespace

template <typename T>
Rect PL_RectFromRelative(const PlEngine<T>& engine, const Rect& relative) {
  const int32_t w = engine.rawWidth, h = engine.rawHeight;
  // Edges stop at the last pixel, so a right edge of 10,000,000 at width 1920 becomes 1919.
  Rect r{ClampEdge(ScaleEdge(w, relative.left), w), ClampEdge(ScaleEdge(h, relative.top), h),
         ClampEdge(ScaleEdge(w, relative.right), w), ClampEdge(ScaleEdge(h, relative.bottom), h)};
  // Reversed edges are exchanged rather than refused, so the result has left <= right and top <=
  // bottom.
  if (r.right < r.left) std::swap(r.left, r.right);
  if (r.bottom < r.top) std::swap(r.top, r.bottom);
  return r;
}

// Edges are neither clamped nor put in order here. A full right edge does not come back as it went
// in: 1919 of 1920 gives 9,994,792, which converts to pixel 1919 again.
template <typename T>
Rect PL_RectToRelative(const PlEngine<T>& engine, const Rect& pixels) {
  const int32_t w = engine.rawWidth, h = engine.rawHeight;
  return Rect{RelativeEdge(w, pixels.left), RelativeEdge(h, pixels.top),
              RelativeEdge(w, pixels.right), RelativeEdge(h, pixels.bottom)};
}

// The template bodies are in this source file, so each one used elsewhere must be instantiated
// here for both sample types, or its callers will not link.
#define ZECAM_INSTANTIATE_ENGINE(T)                                                         \
  template std::unique_ptr<PlEngine<T>> PL_New<T>(const PlEngineSetup&, const PlSettings*); \
  template void PL_SetByteOrder<T>(PlEngine<T>&, uint8_t);                                  \
  template Rect PL_RectFromRelative<T>(const PlEngine<T>&, const Rect&);                    \
  template Rect PL_RectToRelative<T>(const PlEngine<T>&, const Rect&);
ZECAM_INSTANTIATE_ENGINE(uint8_t)
ZECAM_INSTANTIATE_ENGINE(uint16_t)
#undef ZECAM_INSTANTIATE_ENGINE

}  // namespace zecam
