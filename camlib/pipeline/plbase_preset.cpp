// The controller's presets: loading and storing the list, capturing the
// current settings, the list operations, the defaults record, and applying
// a record to the engine, the controller and the device.

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "api/clamp.h"
#include "api/implcfg.h"
#include "api/log.h"
#include "pipeline/pixel_format.h"
#include "pipeline/pl_engine_settings.h"
#include "pipeline/plbase.h"
#include "pipeline/preset_blob.h"

namespace zecam {
namespace {

namespace pf = preset_field;

constexpr int kPresetFailed = -1;
constexpr int kPresetBadName = -2;
constexpr int kPresetDuplicate = -3;

constexpr int32_t kTecTargetMin = -300, kTecTargetMax = 400;
constexpr uint32_t kAeTimeLimitDefault = 350000;
constexpr uint32_t kAeGainLimitDefault = 500;
constexpr uint32_t kTriggerModeTimeDefault = 5000000;
constexpr uint8_t kBinningFactorMax = 8;
constexpr uint8_t kBinningAverage = 0x80;
constexpr uint8_t kBandwidthMax = 100;
constexpr uint8_t kLevelRangeModeMax = 2;
constexpr uint8_t kDenoiseMax = 100;
// Exclusive, unlike the maxima above: policies 0 to 3 are kept and 4 already falls back to the
// default.
constexpr uint8_t kAePolicyLimit = 4;
constexpr uint32_t kAeThresholdMin = 2, kAeThresholdMax = 15;

// A binning code as a device takes it: the averaging bit and a factor of
// 1 to 8, where 0 counts as 1.
uint8_t LimitBinning(uint8_t code) {
  const auto factor = [](uint8_t f) {
    return f == 0 ? uint8_t{1} : std::min<uint8_t>(f, kBinningFactorMax);
  };
  // With the averaging bit only the low four bits count as the factor: 0x80 gives 0x81 and 0x8C
  // gives 0x88. Without it the whole code is the factor, so 0 gives 1 and 12 gives 8.
  if (code & kBinningAverage) return static_cast<uint8_t>(kBinningAverage + factor(code & 0x0F));
  return factor(code);
}

}  // namespace

// --- The stored list ---------------------------------------------------------------------

void PlBase::PlbLoadPresets() {
  // Both are reset first, so each early return below leaves an empty list and no text left over
  // from an earlier load.
  presets.clear();
  refusedText.reset();
  if (!config) return;
  const std::optional<std::string> text = config->FindText(presetKey);
  if (!text) return;
  PresetBlobRead read = ReadPresetBlob(*text, presetName);
  if (!read.refusal.empty()) {
    ZLOG_ERROR("%s: %s refused, %s", "PlbLoadPresets", presetKey, read.refusal.c_str());
    // The unreadable text is held back until the next store, which writes it under the "_broken"
    // key. The list itself stays empty.
    refusedText = *text;
    return;
  }
  presets = std::move(read.records);
}

bool PlBase::PlbStorePresets(const std::vector<PresetRecord>& list) {
  // With nowhere to store, the list lives in memory only, and this counts as success so that the
  // callers still take over their new list.
  if (!config || !config->HasTree()) return true;
  std::vector<std::pair<std::string, std::string>> entries;
  try {
    const std::optional<std::vector<uint8_t>> blob = SerializePresets(list, presetName);
    if (!blob) {
      ZLOG_ERROR("%s: no memory for %zu presets", "PlbStorePresets", list.size());
      return false;
    }
    // A list that could not be read is not replaced unseen.
    if (refusedText) entries.emplace_back(std::string(presetKey) + "_broken", *refusedText);
    // An empty list is stored as the mark alone.
    entries.emplace_back(
        presetKey, list.empty() ? std::string("x") : Implcfg::HexText(blob->data(), blob->size()));
  } catch (const std::bad_alloc&) {
    ZLOG_ERROR("%s: no memory for %zu presets", "PlbStorePresets", list.size());
    return false;
  }
  // On failure refusedText is kept, so the next store tries again to save it. It is dropped only
  // after a successful write, and later stores then leave the "_broken" entry alone.
  if (!config->PutTextsWithinSource(entries)) return false;
  if (refusedText) {
    ZLOG_ERROR("%s: the refused %s is kept as %s_broken", "PlbStorePresets", presetKey, presetKey);
    refusedText.reset();
  }
  return true;
}

// --- Capture -------------------------------------------------------------------------------

void PlBase::PlbCapturePreset(PresetRecord* out) {
  // Built in a zeroed local record and copied out whole, so whatever the caller had in *out is
  // lost. The name is left empty; callers must fill it in afterwards.
  PresetRecord r{};
  PlSettings s{};
  // The grab thread's automatic exposure writes the settings under this
  // lock while a stream runs.
  if (WithEngine([&](auto& e) {
        MutexLock lock(e.settingsLock);
        PL_GetPresetState(&e, &s);
      }))
    PresetPutEngine(r, s);
  const uint32_t proc = PresetGet<uint32_t>(r, pf::kProcFlags);
  // The shift binds tighter than the mask, so the format is moved into place first and then cut to
  // its field. The other flag bits are kept.
  PresetPut<uint32_t>(r, pf::kProcFlags,
                      (proc & ~kPresetFormatMask) |
                          (uint32_t{pixelFormat} << kPresetFormatShift & kPresetFormatMask));

  const uint64_t flags = ModelFlags();
  r[pf::kSpeed] = static_cast<uint8_t>(speed);
  r[pf::kReadoutMode] = readoutMode ? 1 : 0;
  r[pf::kLightFrequency] = s.lightFrequency;
  const uint16_t fan_max = model ? static_cast<uint16_t>(model->pub.maxfanspeed) : 0;
  // Limited to what the model offers: speed 5 with a maximum of 3 is stored as 3, and without a
  // model it is 0.
  r[pf::kFan] = static_cast<uint8_t>(std::min(fanSpeed, fan_max));
  r[pf::kTec] = tec ? 1 : 0;
  r[pf::kBinning] = device ? device->binning : 1;
  if (flags & kModelBlackLevel) PresetPut<uint16_t>(r, pf::kBlackLevel, blackLevel);
  PresetPut<int32_t>(r, pf::kTecTarget, Clamp(tecTarget, kTecTargetMin, kTecTargetMax));
  PresetPut<uint32_t>(r, pf::kTriggerModeTime, triggerModeTime);
  PresetPut<uint32_t>(r, pf::kVideoModeTime, videoModeTime);
  PresetPut<uint32_t>(r, pf::kAeTimeLimit, aeMaxTime);
  PresetPut<uint32_t>(r, pf::kAeGainLimit, aeMaxGain);
  PresetPut<uint32_t>(r, pf::kPrecise, precise.load());
  r[pf::kBandwidth] = bandwidth;
  r[pf::kDenoise] = denoise;
  if (flags & kModelHeat) r[pf::kHeat] = static_cast<uint8_t>(heat);
  // Any nonzero mode is stored as 1. A missing device or a failed query leaves the 0 from the
  // zeroed record.
  int reset_mode = 0;
  if (device && Succeeded(device->GetGlobalResetMode(&reset_mode)) && reset_mode != 0)
    r[pf::kGlobalResetMode] = 1;
  PresetPut<uint16_t>(r, pf::kUsmStrength, usmStrength);
  r[pf::kUsmRadius] = usmRadius;
  r[pf::kUsmThreshold] = usmThreshold;
  if (flags & kModelLevelRangeHw) r[pf::kLevelRangeMode] = static_cast<uint8_t>(levelRangeMode);
  if (flags & kModelLightSource) r[pf::kLightSource] = static_cast<uint8_t>(lightSource);
  r[pf::kHighFullwell] = highFullwell;
  *out = r;
}

// --- List operations ---------------------------------------------------------------------------

int PlBase::PlbAddPreset(const char* name) {
  if (!HasEngine()) return kPresetFailed;
  // The name must fit with its terminator, so a name of exactly kPresetNameBytes characters is
  // already too long.
  if (!name || !*name || strnlen(name, kPresetNameBytes) >= kPresetNameBytes) return kPresetBadName;
  for (const PresetRecord& p : presets)
    if (std::strcmp(PresetNameOf(p), name) == 0) return kPresetDuplicate;
  PresetRecord record;
  PlbCapturePreset(&record);
  // Copies no terminator; the zeroed name field of the captured record supplies it, which is why
  // the capture must come first.
  std::memcpy(record.data() + pf::kName, name, std::strlen(name));
  try {
    // The change is made on a copy that is swapped in only after it was stored. A failed write or
    // a lack of memory therefore leaves the current list untouched, and the swap itself cannot
    // fail.
    std::vector<PresetRecord> list = presets;
    list.push_back(record);
    if (!PlbStorePresets(list)) return kPresetFailed;
    presets.swap(list);
  } catch (const std::bad_alloc&) {
    return kPresetFailed;
  }
  return 0;
}

int PlBase::PlbUpdatePreset(uint32_t index) {
  PresetRecord record;
  PlbCapturePreset(&record);
  // The capture above only filled a local record, so a bad index leaves the list and the stored
  // text unchanged.
  if (index >= presets.size()) return kPresetFailed;
  std::memcpy(record.data() + pf::kName, presets[index].data() + pf::kName, kPresetNameBytes);
  try {
    std::vector<PresetRecord> list = presets;
    list[index] = record;
    if (!PlbStorePresets(list)) return kPresetFailed;
    presets.swap(list);
  } catch (const std::bad_alloc&) {
    return kPresetFailed;
  }
  return 0;
}

int PlBase::PlbReplacePresets(const PresetRecord* records, uint32_t count) {
  try {
    std::vector<PresetRecord> list(records, records + count);
    // Records from the caller are sanitised before they are stored, so memory and storage hold the
    // same cleaned form. A count of 0 empties the list.
    for (PresetRecord& record : list) SanitizePresetRecord(record);
    if (!PlbStorePresets(list)) return kPresetFailed;
    presets.swap(list);
  } catch (const std::bad_alloc&) {
    return kPresetFailed;
  } catch (const std::length_error&) {
    return kPresetFailed;
  }
  return 0;
}

// --- Defaults ------------------------------------------------------------------------------------

void PlBase::PlbPresetDefaults(PresetRecord& r) const {
  const uint64_t flags = ModelFlags();
  const uint32_t proc = PresetGet<uint32_t>(r, pf::kProcFlags);
  PresetPut<uint32_t>(
      r, pf::kProcFlags,
      (proc & ~kPresetFormatMask) | (uint32_t{PlbDefaultPixelFormat()} << kPresetFormatShift));
  PresetPut<uint32_t>(r, pf::kTriggerModeTime, kTriggerModeTimeDefault);
  PresetPut<uint32_t>(r, pf::kVideoModeTime, expoTime);
  // The base value is scaled to the model's black level units: with a shift of 4, 1 becomes 16,
  // while 0 stays 0.
  uint16_t black = (flags & kModelUsb3) ? 1 : 0;
  if (flags & kModelBlackLevel)
    black = static_cast<uint16_t>(black << BlackLevelScaleOf(flags).shift);
  PresetPut<uint16_t>(r, pf::kBlackLevel, black);
  if (!model) return;
  r[pf::kSpeed] = model->default_speed;
  r[pf::kFan] = static_cast<uint8_t>(model->default_fan);
  PresetPut<int32_t>(r, pf::kTecTarget, model->default_tec_target);
  r[pf::kDenoise] = model->default_denoise;
  PresetPut<uint16_t>(r, pf::kUsmStrength, model->default_sharpening);
  r[pf::kReadoutMode] = (flags & kModelBinSkip) ? 1 : 0;
  r[pf::kTec] = (flags & kModelTecOnOff) ? 1 : 0;
}

PresetRecord PlBase::PlbDefaultPreset() {
  PresetRecord r{};
  static constexpr char kName[] = "default";
  std::memcpy(r.data() + pf::kName, kName, sizeof kName);
  PlSettings s{};
  WithEngine([&](auto& e) { PL_DefaultSettings(e, &s); });
  PresetPutEngine(r, s);
  r[pf::kLightFrequency] = s.lightFrequency;
  r[pf::kBinning] = 1;
  r[pf::kUsmRadius] = 2;
  r[pf::kUsmThreshold] = 0;
  PresetPut<uint32_t>(r, pf::kAeTimeLimit, kAeTimeLimitDefault);
  PresetPut<uint32_t>(r, pf::kAeGainLimit, kAeGainLimitDefault);
  // Comes last so that the model's defaults win over what the engine's settings put into the same
  // fields.
  PlbPresetDefaults(r);
  return r;
}

// --- Apply ---------------------------------------------------------------------------------------

void PlBase::PlbLimitPreset(PresetRecord& r) const {
  const uint64_t flags = ModelFlags();
  PlSettings s = PresetEngine(r);
  s.aeTarget = Clamp(s.aeTarget, kAeTargetMin, kAeTargetMax);
  if (!config || config->wb_temptint) {
    s.wbTemp = Clamp(s.wbTemp, kWbTempMin, kWbTempMax);
    s.wbTint = Clamp(s.wbTint, kWbTintMin, kWbTintMax);
  }
  s.hue = Clamp(s.hue, kHueMin, kHueMax);
  s.saturation = Clamp(s.saturation, 0, kSaturationMax);
  s.brightness = Clamp(s.brightness, kBrightnessMin, kBrightnessMax);
  s.contrast = Clamp(s.contrast, kContrastMin, kContrastMax);
  s.gamma = Clamp(s.gamma, kGammaMin, kGammaMax);
  s.lightFrequency = std::min(s.lightFrequency, kLightFrequencyDc);
  // Out of range means the default here, not the nearest limit: a threshold of 1 or 16 is
  // replaced, while 2 to 15 stay.
  if (s.aePolicy >= kAePolicyLimit) s.aePolicy = kAePolicyDefault;
  if (s.aeThreshold < kAeThresholdMin || s.aeThreshold > kAeThresholdMax)
    s.aeThreshold = kAeThresholdDefault;
  PresetPutEngine(r, s);
  r[pf::kLightFrequency] = std::min(r[pf::kLightFrequency], kLightFrequencyDc);

  // The speed level is sent to the device as it stands: a level the model
  // does not have is its fastest.
  if (model)
    r[pf::kSpeed] = static_cast<uint8_t>(std::min<uint32_t>(r[pf::kSpeed], model->pub.maxspeed));
  const uint8_t fan_max = model ? static_cast<uint8_t>(model->pub.maxfanspeed) : 0;
  r[pf::kFan] = std::min(r[pf::kFan], fan_max);
  // Cooling must not run with the fan off, so a fan speed of 0 is raised to the model's maximum.
  // This follows the limit above, which may itself have produced the 0.
  if (r[pf::kTec] && r[pf::kFan] == 0) r[pf::kFan] = fan_max;
  PresetPut<int32_t>(r, pf::kTecTarget,
                     Clamp(PresetGet<int32_t>(r, pf::kTecTarget), kTecTargetMin, kTecTargetMax));
  if (PresetGet<uint32_t>(r, pf::kAeTimeLimit) == 0)
    PresetPut<uint32_t>(r, pf::kAeTimeLimit, kAeTimeLimitDefault);
  if (PresetGet<uint32_t>(r, pf::kAeGainLimit) == 0)
    PresetPut<uint32_t>(r, pf::kAeGainLimit, kAeGainLimitDefault);
  const uint16_t black =
      (flags & kModelBlackLevel)
          ? std::min(PresetGet<uint16_t>(r, pf::kBlackLevel), BlackLevelScaleOf(flags).max)
          : uint16_t{0};
  PresetPut<uint16_t>(r, pf::kBlackLevel, black);
  r[pf::kBinning] = LimitBinning(r[pf::kBinning]);
  // A bandwidth of 0 becomes 100 here, whereas PlbSetBandwidth on its own would clamp it to 1.
  if (r[pf::kBandwidth] < 1 || r[pf::kBandwidth] > kBandwidthMax) r[pf::kBandwidth] = kBandwidthMax;
  r[pf::kHeat] = (flags & kModelHeat) && model
                     ? static_cast<uint8_t>(std::min<uint32_t>(r[pf::kHeat], model->heat_max))
                     : 0;
  r[pf::kLevelRangeMode] =
      (flags & kModelLevelRangeHw) ? std::min(r[pf::kLevelRangeMode], kLevelRangeModeMax) : 0;
}

// Index -1 selects the defaults record. Both outputs are written only on success, and together
// they are the arguments PlbApplyPreset expects.
int PlBase::PlbPresetToApply(int32_t index, PresetRecord* record, uint8_t* format) {
  if (!HasEngine()) return kPresetFailed;
  PresetRecord r;
  if (index == -1) {
    r = PlbDefaultPreset();
  } else {
    if (index < 0 || static_cast<size_t>(index) >= presets.size()) return kPresetFailed;
    r = presets[static_cast<size_t>(index)];
    if (r[pf::kName] == 0) return kPresetFailed;
  }
  PlbLimitPreset(r);
  uint8_t f = static_cast<uint8_t>((PresetGet<uint32_t>(r, pf::kProcFlags) & kPresetFormatMask) >>
                                   kPresetFormatShift);
  // The bound is tested before the table is read. An unsupported format is replaced by the first
  // supported one: if only 2 and 3 are supported, 0 becomes 2. With none supported it is 0.
  if (f >= kPixelFormatCount || !formatSupported[f]) {
    const auto first = std::find(formatSupported.begin(), formatSupported.end(), uint8_t{1});
    f = first == formatSupported.end() ? 0 : static_cast<uint8_t>(first - formatSupported.begin());
  }
  *record = r;
  *format = f;
  return 0;
}

// Expects a record already limited by PlbPresetToApply. The setters' results are not checked, so
// one setting the device refuses does not stop the rest. The order matters where a later step
// overrides an earlier one.
void PlBase::PlbApplyPreset(const PresetRecord& r, uint8_t format) {
  const uint64_t flags = ModelFlags();
  ZLOG_DEBUG("%s: %s, format = %hhu", "PlbApplyPreset", PresetNameOf(r), format);
  if (config) config->PutU8("PixelFormat", format);
  const PlSettings s = PresetEngine(r);
  WithEngine([&](auto& e) {
    PL_ApplySettings(&e, &s);
    MutexLock lock(e.settingsLock);
    PL_SaveSettings(&e);
  });

  // The record holds the gain limit in 32 bits and the setter takes 16. Without the cap, 70000
  // would wrap to 4464; with it, 65535 is passed.
  put_MaxAutoExpoTimeAGain(
      PresetGet<uint32_t>(r, pf::kAeTimeLimit),
      static_cast<uint16_t>(std::min<uint32_t>(PresetGet<uint32_t>(r, pf::kAeGainLimit), 0xFFFF)));
  PlbStoreBlackBalance(s.blackBalance, format);
  PlbApplyHZ(s.lightFrequency);
  // Follows the engine settings and the light frequency, since both enter the real time, and is
  // forced so that the device gets time and gain whatever was sent before.
  PlbRefreshExpo();
  // Must stay ahead of the precise frame rate block: on those models a new level sets its own
  // bandwidth and the maximum rate, which the preset's values then replace.
  PlbSetSpeed(r[pf::kSpeed], false);

  put_Mode(r[pf::kReadoutMode]);
  put_Fan(r[pf::kFan]);
  put_TEC(r[pf::kTec] ? 1 : 0);
  put_TECTarget(PresetGet<int32_t>(r, pf::kTecTarget));
  put_Heat(r[pf::kHeat]);
  put_LightSource(r[pf::kLightSource]);
  if (device && device->HasDenoise()) {
    const uint8_t level = std::min(r[pf::kDenoise], kDenoiseMax);
    if (level != denoise) put_Denoise(level);
  }
  if (device && device->HasAePercent()) put_AePercent(std::min<uint8_t>(s.aePercent, 100));
  if (device && device->HasAntiShutter()) put_AntiShutterEffect(s.antiShutter);
  // Packs strength into bits 0 to 15, radius into 16 to 23 and threshold into 24 to 31: strength
  // 100, radius 2 and threshold 0 give 131172.
  if (device && device->HasSharpening())
    PL_SetUSM(uint32_t{usmStrength} | uint32_t{usmRadius} << 16 | uint32_t{usmThreshold} << 24);

  // Only remembered here, nothing is sent; PlbApplyModeExpoTime passes on the one that matches the
  // trigger mode.
  triggerModeTime = PresetGet<uint32_t>(r, pf::kTriggerModeTime);
  videoModeTime = PresetGet<uint32_t>(r, pf::kVideoModeTime);

  put_BlackLevel(PresetGet<uint16_t>(r, pf::kBlackLevel));
  // Both level bits mean the highest level, as the engine keeps them.
  const uint8_t cg = (s.procFlags & kProcCgBit1) ? 2 : (s.procFlags & kProcCgBit0) ? 1 : 0;
  PL_SetCG(cg);
  PL_SetLowNoise((s.procFlags & kProcLowNoise) ? 1 : 0);

  if (flags & kModelPreciseFrameRate) {
    PlbSetBandwidth(r[pf::kBandwidth], true);
    if (config) config->PutU8("Bandwidth", bandwidth);
    // Asked for after the bandwidth is set, so the rate is fitted to the range that holds then. A
    // stored 0 becomes 90 percent of the maximum.
    const uint32_t rate = PlbFixPrecise(PresetGet<uint32_t>(r, pf::kPrecise));
    if (rate) SetPrecise(rate);
    if (config) config->PutPrecise(rate, resolutionIndex, engine16 ? 1 : 0);
  }
  if (flags & kModelLevelRangeHw) {
    uint16_t low[4], high[4];
    for (int c = 0; c < 4; ++c) {
      low[c] = s.levelLow[c];
      high[c] = s.levelHigh[c];
    }
    // The null region keeps the one set earlier, which PlbWriteLevelRange fills in unless it is
    // empty. The levels are used in manual mode only; the automatic modes ignore them.
    SetLevelRangeV2(r[pf::kLevelRangeMode], nullptr, low, high);
  }
  int reset_mode = 0;
  // The query serves as a test for support: if it fails, nothing is set. The mode it reads is not
  // used.
  if (device && Succeeded(device->GetGlobalResetMode(&reset_mode)))
    device->SetGlobalResetMode(r[pf::kGlobalResetMode] & 1);
}

}  // namespace zecam
