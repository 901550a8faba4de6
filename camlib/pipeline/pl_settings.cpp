// Defaults, application and read-back of an engine's settings block, and
// the set-up step that derives the engine's working state from it.

#include "pipeline/pl_settings.h"

#include <algorithm>
#include <cmath>

#include "api/clamp.h"
#include "api/implcfg.h"
#include "pipeline/balance.h"
#include "pipeline/level_range.h"
#include "pipeline/pl_engine_settings.h"
#include "pipeline/pl_table_builders.h"

namespace zecam {
namespace {

// Builds, limits, stores and reports an engine's settings, and derives the working state from
// them. PL_ApplySettings brings a copy of the caller's block into range, stores it under
// settingsLock and then calls PL_InitWhiteBalance, which turns relative rectangles into pixels,
// sets the gains and rebuilds the tables. PL_GetPresetState goes the other way and fills a block
// from the live rectangles and gains. PL_InitWhiteBalance takes settingsLock and wbLock itself, so
// PL_ApplySettings releases its lock before that call.
Rect ClampRelative(const Rect& r) {
  return Rect{Clamp(r.left, 0, kRelativeFull), Clamp(r.top, 0, kRelativeFull),
              Clamp(r.right, 0, kRelativeFull), Clamp(r.bottom, 0, kRelativeFull)};
}

// Red goes into the low and green into the high 16 bits, the layout of wbTemp in RGB-gain mode.
// Two neutral gains of 128 give 0x00800080. The masks keep a negative red from spilling into the
// green half.
uint32_t PackGains(int32_t r, int32_t g) {
  return (static_cast<uint32_t>(r) & 0xFFFF) | (static_cast<uint32_t>(g) & 0xFFFF) << 16;
}

// Brings the flag word into its legal states: at most one rotation, a
// sharpening strength of at most 500 and a conversion-gain level of at most
// 2.  Bits 16 to 19 (the pixel format of a stored preset) are kept.
uint32_t ClampProcFlags(uint32_t flags) {
  const uint32_t rotation = flags & kProcRotateMask;
  // The test is non-zero when more than one bit is set, and rotation & -rotation picks the lowest
  // one. With 90 and 270 both set (0x28), 0x28 & 0x27 is 0x20, so the bits other than 0x08 are
  // cleared and 90 degrees remains.
  if (rotation & (rotation - 1)) flags &= ~(kProcRotateMask & ~(rotation & -rotation));
  const uint32_t usm = (flags & kProcUsmMask) >> kProcUsmShift;
  // The nine-bit field can hold up to 511, so this changes the values 501 to 511.
  if (usm > kUsmStrengthMax) flags = (flags & ~kProcUsmMask) | kUsmStrengthMax << kProcUsmShift;
  // Both bits together would mean level 3. Dropping bit 0 leaves level 2.
  if ((flags & kProcCgBit0) && (flags & kProcCgBit1)) flags &= ~kProcCgBit0;
  return flags;
}

}  // namespace

// True when wbTemp and wbTint hold a temperature and a tint, false when they hold packed gains. An
// engine without a configuration counts as temperature mode. Code that reads or writes the two
// words has to ask this first, since the same bits mean different things.
template <typename T>
bool TempTintMode(const PlEngine<T>& engine) {
  return !engine.config || engine.config->wb_temptint != 0;
}

// Fills `out` without changing the engine; the values take effect when they are passed to
// PL_ApplySettings. Value initialisation zeroes the fields not named below, among them hue,
// brightness, contrast and the padding. The exposure time is the engine's own current value, not a
// constant.
template <typename T>
void PL_DefaultSettings(const PlEngine<T>& e, PlSettings* out) {
  PlSettings s{};
  s.pipelineFlags = 0xFF;
  s.aeTarget = kAeTargetDefault;
  s.expoGain = e.model->gain_default;
  s.aeEnable = e.config ? e.config->ae_default : 1;
  s.expoTime = e.expoTime;
  s.saturation = kSaturationDefault;
  s.gamma = kGammaDefault;
  s.chrome = e.IsMono() ? 1 : 0;
  s.aePercent = e.hasAePercent ? 10 : 0;
  s.antiShutter = e.hasAntiShutter ? 1 : 0;
  if (TempTintMode(e)) {
    s.wbTemp = kWbTempDefault;
    s.wbTint = kWbTintDefault;
  } else {
    s.wbTemp = PackGains(kWbGainNeutral, kWbGainNeutral);
    s.wbTint = kWbGainNeutral;
  }
  // levelLow stays 0 from the initialisation, so the four channels start with the full range 0 to
  // 255.
  std::fill(std::begin(s.levelHigh), std::end(s.levelHigh), 255);
  s.aeRect = s.awbRect = s.abbRect = kDefaultRelativeRect;
  s.vignetMidPoint = kVignetMidPointDefault;
  s.lightFrequency = kLightFrequencyDc;
  s.procFlags = kProcCurve2 | kProcHotPixelRepair;
  const uint64_t flags = e.ModelFlags();
  if (flags & kModelCg) {
    // Splits the model's level into its two flag bits: a default of 2 sets bit 1 alone.
    if (e.model->default_cg & 1) s.procFlags |= kProcCgBit0;
    if (e.model->default_cg & 2) s.procFlags |= kProcCgBit1;
  }
  if ((flags & kModelLowNoise) && e.model->default_low_noise) s.procFlags |= kProcLowNoise;
  s.aePolicy = kAePolicyDefault;
  s.aeThreshold = kAeThresholdDefault;
  *out = s;
}

// Returns 0 with the engine untouched for a null argument or a non-finite vignetting value,
// otherwise 1. Other values out of range are not refused but corrected in a local copy, so the
// caller's record stays as it was.
template <typename T>
int PL_ApplySettings(PlEngine<T>* e, const PlSettings* record) {
  if (!e || !record) return 0;
  // A NaN compares false with every bound, so range limits cannot be relied on to catch it. It is
  // turned away before anything is stored.
  if (!std::isfinite(record->vignetAmount) || !std::isfinite(record->vignetMidPoint)) return 0;
  PlSettings s = *record;
  // The block is copied byte for byte into preset records, so the padding is zeroed to keep stray
  // bytes of the caller's record out of them.
  s.pad0[0] = s.pad0[1] = s.pad3 = 0;
  std::fill(std::begin(s.pad1), std::end(s.pad1), 0);
  std::fill(std::begin(s.pad2), std::end(s.pad2), 0);
  std::fill(std::begin(s.pad4), std::end(s.pad4), 0);

  s.aeTarget = Clamp(s.aeTarget, kAeTargetMin, kAeTargetMax);
  s.expoGain = Clamp(s.expoGain, e->model->gain_min, e->model->gain_max);
  s.aeEnable = Clamp(s.aeEnable, 0, 2);
  s.expoTime = Clamp(s.expoTime, e->expoMin, e->expoMax);
  s.hue = Clamp(s.hue, kHueMin, kHueMax);
  s.saturation = Clamp(s.saturation, 0, kSaturationMax);
  s.brightness = Clamp(s.brightness, kBrightnessMin, kBrightnessMax);
  s.contrast = Clamp(s.contrast, kContrastMin, kContrastMax);
  s.gamma = Clamp(s.gamma, kGammaMin, kGammaMax);
  s.chrome = s.chrome ? 1 : 0;
  s.aePercent = std::min<uint8_t>(s.aePercent, 100);
  // An unknown method falls back to 0 instead of the nearest valid one: 5 becomes 0, not 4.
  if (s.videoDemosaic > 4) s.videoDemosaic = 0;
  if (s.stillDemosaic > 4) s.stillDemosaic = 0;
  s.flip &= 3;
  s.antiShutter = std::min<uint8_t>(s.antiShutter, 1);
  if (TempTintMode(*e)) {
    s.wbTemp = Clamp(s.wbTemp, kWbTempMin, kWbTempMax);
    s.wbTint = Clamp(s.wbTint, kWbTintMin, kWbTintMax);
  } else {
    // Each half is limited by itself and packed again. 0x01000000 holds red 0 and green 256, which
    // become 1 and 255.
    s.wbTemp = PackGains(Clamp<int32_t>(s.wbTemp & 0xFFFF, 1, 255),
                         Clamp<int32_t>(s.wbTemp >> 16, 1, 255));
    s.wbTint = Clamp<uint32_t>(s.wbTint, 1, 255);
  }
  s.aeRect = ClampRelative(s.aeRect);
  s.awbRect = ClampRelative(s.awbRect);
  s.abbRect = ClampRelative(s.abbRect);
  // Tested after the clamping, because clamping can empty a rectangle: left 11,000,000 and right
  // 12,000,000 both become 10,000,000. An empty or inverted one is replaced by the centre fifth of
  // the frame in each direction.
  if (s.abbRect.left >= s.abbRect.right || s.abbRect.top >= s.abbRect.bottom)
    s.abbRect = kDefaultRelativeRect;
  s.vignetEnable = s.vignetEnable ? 1 : 0;
  s.vignetAmount = Clamp(s.vignetAmount, -kVignetAmountMax, kVignetAmountMax);
  s.vignetMidPoint = Clamp(s.vignetMidPoint, 0.0, kVignetMidPointMax);
  s.lightFrequency = std::min(s.lightFrequency, kLightFrequencyDc);
  s.procFlags = ClampProcFlags(s.procFlags);
  NormalizeLevelPairs(s.levelLow, s.levelHigh);
  const uint32_t black_max = e->MaxSample();
  for (uint16_t& b : s.blackBalance) b = static_cast<uint16_t>(std::min<uint32_t>(b, black_max));
  if (s.aePolicy > 3) s.aePolicy = 3;
  s.aeThreshold = Clamp<uint32_t>(s.aeThreshold, 2, 15);
  // A mono engine gets fixed values for the colour settings whatever the record says, so a preset
  // made with a colour camera cannot bring its own along.
  if (e->IsMono()) {
    s.hue = 0;
    s.saturation = kSaturationDefault;
    s.brightness = 0;
    s.chrome = 1;
    s.wbTemp = kWbTempDefault;
    s.wbTint = kWbTintDefault;
  }
  {
    // The new block and the restart of the exposure state go in under one lock, so a thread
    // holding settingsLock does not see new settings with old counters. The real exposure and gain
    // start from the limited values, not from the record's.
    MutexLock lock(e->settingsLock);
    e->settings = s;
    e->aeFrameCount = 0;
    e->aeStatus = 0;
    e->realExpoTime = s.expoTime;
    e->realGain = s.expoGain;
  }
  // The 1 makes the gains come from the words just stored; with 0, RGB-gain mode would keep the
  // old ones.
  PL_InitWhiteBalance(e, 1);
  return 1;
}

// Starts from the stored block and replaces the parts whose live values are held elsewhere in the
// engine: the pixel rectangles and, in RGB-gain mode, the gains. The padding is zeroed, as in
// PL_ApplySettings.
template <typename T>
int PL_GetPresetState(const PlEngine<T>* e, PlSettings* out) {
  if (!e || !out) return 0;
  PlSettings s = e->settings;
  s.pad0[0] = s.pad0[1] = s.pad3 = 0;
  std::fill(std::begin(s.pad1), std::end(s.pad1), 0);
  std::fill(std::begin(s.pad2), std::end(s.pad2), 0);
  std::fill(std::begin(s.pad4), std::end(s.pad4), 0);
  s.aeRect = PL_RectToRelative(*e, e->aeRectPx);
  s.awbRect = PL_RectToRelative(*e, e->awbRectPx);
  s.abbRect = PL_RectToRelative(*e, e->abbRectPx);
  // The live gains can differ from the stored words, since PL_InitWhiteBalance keeps them when
  // called with unpack_gains 0. In temperature mode the stored words are returned as they are.
  if (!TempTintMode(*e)) {
    s.wbTemp = PackGains(e->wbGain[0], e->wbGain[1]);
    s.wbTint = static_cast<uint32_t>(e->wbGain[2]);
  }
  *out = s;
  return 1;
}

// Writes hue, saturation and brightness in that order. With a null engine it returns 0 and leaves
// `out` alone.
template <typename T>
int PL_GetHSB(const PlEngine<T>* e, int32_t out[3]) {
  if (!e) return 0;
  out[0] = e->settings.hue;
  out[1] = e->settings.saturation;
  out[2] = e->settings.brightness;
  return 1;
}

// Sets the upper limits of automatic exposure, time and gain independently; 0 leaves a limit as it
// is. With expoMin 100 and expoMax 1000, a time of 5000 sets 1000, while 100 is ignored because
// the limit must lie above the minimum.
template <typename T>
void PL_SetAeLimits(PlEngine<T>* e, uint32_t time, uint16_t gain) {
  if (!e) return;
  MutexLock lock(e->settingsLock);
  if (time) {
    time = std::min(time, e->expoMax);
    if (time > e->expoMin) e->aeMaxTime = time;
  }
  if (gain) {
    gain = std::min(gain, e->model->gain_max);
    if (gain > e->model->gain_min) e->aeMaxGain = gain;
  }
}

// Sets the lower limits; here too 0 leaves a limit unchanged. Unlike PL_SetAeLimits, a value below
// the floor is raised to it, not ignored.
template <typename T>
void PL_SetAeMinLimits(PlEngine<T>* e, uint32_t time, uint16_t gain) {
  if (!e) return;
  MutexLock lock(e->settingsLock);
  // Raised to the floors, so that a limit lowered back to them takes effect.
  if (time) e->aeMinTime = std::max(time, e->expoMin);
  if (gain) e->aeMinGain = std::max(gain, e->model->gain_min);
}

// Sets the regions whose bits are in `which` to one rectangle given in pixels. Both forms are
// stored together because PL_InitWhiteBalance rebuilds the pixel rectangles from the relative
// ones: with the pixel form alone, the next call would bring the old region back.
template <typename T>
void PL_SetRegions(PlEngine<T>* e, uint32_t which, const Rect& pixels) {
  if (!e) return;
  const Rect relative = PL_RectToRelative(*e, pixels);
  MutexLock lock(e->settingsLock);
  const auto set = [&](PlRegion region, Rect& px, Rect& rel) {
    if (!(which & region)) return;
    px = pixels;
    rel = relative;
  };
  set(kPlRegionAe, e->aeRectPx, e->settings.aeRect);
  set(kPlRegionAwb, e->awbRectPx, e->settings.awbRect);
  set(kPlRegionAbb, e->abbRectPx, e->settings.abbRect);
}

// Derives the working state from the stored settings: rectangles first, then gains, then the
// tables built from them. In RGB-gain mode a non-zero `unpack_gains` takes the gains from wbTemp
// and wbTint, and 0 keeps the current ones. Temperature mode ignores it and computes the gains
// anew.
template <typename T>
void PL_InitWhiteBalance(PlEngine<T>* e, int unpack_gains) {
  if (!e) return;
  {
    // The grab and fill threads read the rectangles while a stream runs.
    const Rect ae = PL_RectFromRelative(*e, e->settings.aeRect);
    const Rect awb = PL_RectFromRelative(*e, e->settings.awbRect);
    const Rect abb = PL_RectFromRelative(*e, e->settings.abbRect);
    // The conversions are done before locking, so the lock covers just the three assignments and a
    // reader holding it gets rectangles of one set.
    MutexLock lock(e->settingsLock);
    e->aeRectPx = ae;
    e->awbRectPx = awb;
    e->abbRectPx = abb;
  }
  {
    MutexLock lock(e->wbLock);
    if (TempTintMode(*e)) {
      TempTintToGains(static_cast<int32_t>(e->settings.wbTemp),
                      static_cast<int32_t>(e->settings.wbTint), e->wbGain);
    } else {
      if (unpack_gains) {
        e->wbGain[0] = static_cast<int32_t>(e->settings.wbTemp & 0xFFFF);
        e->wbGain[1] = static_cast<int32_t>(e->settings.wbTemp >> 16);
        e->wbGain[2] = static_cast<int32_t>(e->settings.wbTint);
      }
      // Runs for kept gains as well as unpacked ones, so both end up between 1 and 255.
      for (int32_t& g : e->wbGain) g = Clamp(g, 1, 255);
    }
  }
  PL_BuildLevelTables(*e);
  PL_UpdateWbGain(*e);
  // One update: a frame sees the new colour, tone and vignetting tables
  // together or none of them.
  PlTableUpdate<T> update(*e);
  PL_BuildColorTables(*e, update);
  PL_UpdateToneLut(*e, update);
  if (update.Settings().vignetEnable)
    PL_BuildVignetTable(*e, update);
  else
    update.DropVignet();
}

// The template bodies are in this .cpp, so other files can link just to the instantiations listed
// here. A new template function needs a line in this macro.
#define ZECAM_INSTANTIATE_SETTINGS(T)                                   \
  template bool TempTintMode<T>(const PlEngine<T>&);                    \
  template void PL_DefaultSettings<T>(const PlEngine<T>&, PlSettings*); \
  template int PL_ApplySettings<T>(PlEngine<T>*, const PlSettings*);    \
  template int PL_GetPresetState<T>(const PlEngine<T>*, PlSettings*);   \
  template int PL_GetHSB<T>(const PlEngine<T>*, int32_t*);              \
  template void PL_SetAeLimits<T>(PlEngine<T>*, uint32_t, uint16_t);    \
  template void PL_SetAeMinLimits<T>(PlEngine<T>*, uint32_t, uint16_t); \
  template void PL_SetRegions<T>(PlEngine<T>*, uint32_t, const Rect&);  \
  template void PL_InitWhiteBalance<T>(PlEngine<T>*, int);
ZECAM_INSTANTIATE_SETTINGS(uint8_t)
ZECAM_INSTANTIATE_SETTINGS(uint16_t)
#undef ZECAM_INSTANTIATE_SETTINGS

}  // namespace zecam
