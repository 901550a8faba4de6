// Device-side settings of the controller that every start re-sends, the ISP
// regions, and the engine switches the controller's own steps use.
//
// A device write happens only once the first start step has run
// (`deviceReady`); before, a setter records its value and answers S_FALSE.
// Thermal and light-source setters write whenever the device is present
// instead: cooling down or heating the sensor before the first stream, or
// switching the light, needs no stream.

#include <algorithm>
#include <cstdio>
#include <optional>

#include "api/clock.h"
#include "api/implcfg.h"
#include "api/log.h"
#include "pipeline/pl_engine_settings.h"
#include "pipeline/pl_exposure.h"
#include "pipeline/plbase.h"

namespace zecam {
namespace {

// The flat-field or dark-field status word (the caller holds the lock).
// Sets `notify` when the reference was dropped.
template <typename E>
HRESULT ApplyStatusWord(E& e, bool ffc, uint32_t value, bool* notify) {
  // References into the engine let one body serve both corrections, so each assignment below
  // changes the engine's own fields.
  uint8_t& enabled = ffc ? e.ffcEnabled : e.dfcEnabled;
  uint8_t& present = ffc ? e.ffcPresent : e.dfcPresent;
  uint8_t& count = ffc ? e.ffcCount : e.dfcCount;
  uint8_t& average = ffc ? e.ffcAverage : e.dfcAverage;
  // Must come before the test of the top byte, which this value also matches; there it would count
  // as 0xFFFFFF frames and be refused.
  if (value == 0xFFFFFFFFu) {
    if (!present) return S_FALSE;
    enabled = present = 0;
    count = average = 0;
    if (ffc) {
      e.ffcSum.clear();
      e.ffcGain.clear();
    } else {
      e.dfcSum.clear();
      e.darkFrame.clear();
      // The hot pixel list goes together with the dark frame, so neither outlives the other.
      e.hotPixels.clear();
    }
    *notify = true;
    return S_OK;
  }
  // Switching off succeeds even without a reference, while switching on needs one. The reference
  // itself stays, so 1 can turn the correction on again.
  if (value == 0) {
    enabled = 0;
    return S_OK;
  }
  if (value == 1) {
    if (!present) return E_UNEXPECTED;
    enabled = 1;
    return S_OK;
  }
  // The low 24 bits carry the frames to average: 0xFF000010 sets 16, while 0xFF000100 means 256
  // and is refused because the field is one byte.
  if ((value & 0xFF000000u) == 0xFF000000u) {
    const uint32_t n = value & 0x00FFFFFFu;
    if (n < 1 || n > 255) return E_INVALIDARG;
    average = static_cast<uint8_t>(n);
    return S_OK;
  }
  return E_INVALIDARG;
}

// The status word of the flat-field or dark-field state (the caller holds
// the lock): 0 no data, 1 data and correction on, 2 data and correction
// off; during a capture the frames to average at bit 16 and the frames
// captured at bit 8 are added.
template <typename E>
uint32_t StatusWord(const E& e, bool ffc) {
  const bool present = ffc ? e.ffcPresent : e.dfcPresent;
  const bool enabled = ffc ? e.ffcEnabled : e.dfcEnabled;
  uint32_t word = present ? (enabled ? 1 : 2) : 0;
  if (ffc ? e.ffcCapturing : e.dfcCapturing) {
    const uint32_t average = ffc ? e.ffcAverage : e.dfcAverage;
    const uint32_t count = ffc ? e.ffcCount : e.dfcCount;
    // With 16 frames to average, 3 captured and the correction on, the word is 0x00100301.
    word += average << 16 | count << 8;
  }
  return word;
}

}  // namespace

// S_FALSE is a success code, so a caller testing with Failed() treats a write held back here like
// one that went through.
HRESULT PlBase::DeviceWrite(const std::function<HRESULT()>& write) {
  if (!deviceReady.load() || !device) return S_FALSE;
  return write();
}

HRESULT PlBase::ThermalWrite(const std::function<HRESULT()>& write) {
  if (!device || !device->IsAlive()) return S_FALSE;
  return write();
}

HRESULT PlBase::put_BlackLevel(uint16_t level) {
  if (!(ModelFlags() & kModelBlackLevel)) return E_NOTIMPL;
  if (level > BlackLevelScaleOf(ModelFlags()).max) return E_INVALIDARG;
  // The full-scale level is what is kept, so a later change to a wide format gets its low bits
  // back.
  blackLevel = level;
  return PlbApplyBlackLevel();
}

// The black level as the device takes it: in an 8-bit format of a model
// with wide formats, shifted down to 8 bits.
uint16_t PlBase::BlackLevelOfFormat() const {
  const uint64_t flags = ModelFlags();
  const int shift =
      ModelHasWide(flags) && !PixFmtIsWide(pixelFormat) ? BlackLevelScaleOf(flags).shift : 0;
  // With a shift of 4, a stored level of 291 becomes 18; with no shift it passes unchanged.
  return static_cast<uint16_t>(blackLevel >> shift);
}

HRESULT PlBase::PlbApplyBlackLevel() {
  const uint16_t value = BlackLevelOfFormat();
  return DeviceWrite([&] { return device->SetBlackLevel(value); });
}

HRESULT PlBase::get_BlackLevel(uint16_t* level) {
  if (!(ModelFlags() & kModelBlackLevel)) return E_NOTIMPL;
  if (!level) return E_POINTER;
  *level = BlackLevelOfFormat();
  return S_OK;
}

HRESULT PlBase::put_TECTarget(int32_t target) {
  if ((ModelFlags() & (kModelTecTarget | kModelTecOnOff)) != (kModelTecTarget | kModelTecOnOff))
    return E_NOTIMPL;
  if (target < -300 || target > 400) return E_INVALIDARG;
  tecTarget = target;
  return ThermalWrite([&] { return device->SetTECTarget(target, 0); });
}

HRESULT PlBase::put_Fan(uint16_t speed_value) {
  if (!(ModelFlags() & kModelFan)) return E_NOTIMPL;
  if (speed_value > model->pub.maxfanspeed) return E_INVALIDARG;
  fanSpeed = speed_value;
  // The cooler is told to go off before the fan stops. Passing zero also keeps put_TEC from
  // calling back into this method.
  if (speed_value == 0) put_TEC(0);
  return ThermalWrite([&] { return device->SetFan(speed_value); });
}

HRESULT PlBase::put_TEC(uint32_t on) {
  if ((ModelFlags() & (kModelTecTarget | kModelTecOnOff)) != (kModelTecTarget | kModelTecOnOff))
    return E_NOTIMPL;
  tec = on;
  // A cooler switched on while the fan stands at zero first starts the fan at full speed. The
  // result is ignored, so a model without a fan flag still goes on to the cooler write.
  if (on && fanSpeed == 0) put_Fan(static_cast<uint16_t>(model->pub.maxfanspeed));
  return ThermalWrite([&] {
    // The busy flag is held only around the device call. On a timeout the caller gets E_BUSY, but
    // `tec` already holds the requested state.
    if (!AcquireDeviceBusy(kDeviceBusyWaitMs)) return E_BUSY;
    const HRESULT hr = device->SetTEC(static_cast<int>(on));
    ReleaseDeviceBusy();
    return hr;
  });
}

HRESULT PlBase::get_Temperature(int16_t* tenths) {
  if (!device || !device->IsAlive()) return S_FALSE;
  return device->GetTemperature(tenths);
}

// Tries at least once, even with a wait of zero, then polls every 10 ms until the deadline. After
// true the caller must call ReleaseDeviceBusy. The flag does not know its owner, so a nested call
// on the same thread waits out its time and fails.
bool PlBase::AcquireDeviceBusy(int64_t max_wait_ms) {
  const int64_t deadline = clk::NowMs() + max_wait_ms;
  for (;;) {
    // Set afresh on each pass, because a failed exchange writes the current value into it. Left at
    // 1, the next pass would match the held flag and report success.
    uint8_t idle = 0;
    if (tecBusy.compare_exchange_strong(idle, 1)) return true;
    if (clk::NowMs() >= deadline) return false;
    clk::SleepMs(10);
  }
}

// Clears the flag without checking who set it, so call it only after AcquireDeviceBusy returned
// true.
void PlBase::ReleaseDeviceBusy() { tecBusy = 0; }

HRESULT PlBase::put_Heat(uint16_t level) {
  if (!(ModelFlags() & kModelHeat)) return E_NOTIMPL;
  if (level > model->heat_max) return E_INVALIDARG;
  heat = level;
  return ThermalWrite([&] { return device->SetHeat(level); });
}

HRESULT PlBase::put_LightSource(uint16_t setting) {
  if (!(ModelFlags() & kModelLightSource)) return E_NOTIMPL;
  // The count itself is accepted: with 3 light sources the settings run from 0 to 3.
  if (setting > model->light_source_count) return E_INVALIDARG;
  lightSource = setting;
  return ThermalWrite([&] { return device->SetLightSource(setting); });
}

HRESULT PlBase::put_Denoise(uint8_t level) {
  denoise = level;
  if (config) config->PutU8("Denoise", level);
  return DeviceWrite([&] { return device->SetDenoise(level); });
}

HRESULT PlBase::put_AePercent(uint8_t percent) {
  if (percent > 100) return E_INVALIDARG;
  WithEngine([&](auto& e) { PL_SetAutoExpoPercent(&e, percent); });
  return DeviceWrite([&] { return device->SetAePercent(percent); });
}

HRESULT PlBase::put_AntiShutterEffect(uint8_t value) {
  // A value above 100 leaves the engine's setting as it was and goes to the device alone.
  if (value <= 100) {
    WithEngine([&](auto& e) {
      MutexLock lock(e.settingsLock);
      e.settings.antiShutter = value;
    });
  }
  return DeviceWrite([&] { return device->SetAntiShutter(value); });
}

void PlBase::put_Mode(uint32_t mode) {
  if (!(ModelFlags() & kModelBinSkip)) return;
  // Only zero against nonzero counts as a change: going from 1 to 2 returns here and `readoutMode`
  // stays 1.
  if ((mode != 0) == (readoutMode != 0)) return;
  readoutMode = mode;
  // The first resolution reads the whole sensor in either mode.
  if (resolutionIndex != 0 && deviceReady.load() && device)
    device->SetMode(static_cast<int>(mode), mode ? 0 : 1);
}

// Sets or clears `bits` of the engine's processing flags; false without an
// engine.
bool PlBase::SetProcFlags(uint32_t bits, bool on) {
  return WithEngine([&](auto& e) {
    // The flags are read, changed and written back as one step under the lock, so two setters
    // changing different bits do not undo each other.
    MutexLock lock(e.settingsLock);
    e.settings.procFlags = on ? (e.settings.procFlags | bits) : (e.settings.procFlags & ~bits);
  });
}

HRESULT PlBase::PL_SetLowNoise(uint32_t on) {
  if (!(ModelFlags() & kModelLowNoise)) return E_NOTIMPL;
  ZLOG_DEBUG("%s: %d", "PL_SetLowNoise", static_cast<int>(on));
  // The device's mode set-up reads the engine's flag back.
  SetProcFlags(kProcLowNoise, on != 0);
  return DeviceWrite([&] { return device->SetLowNoise(static_cast<int>(on)); });
}

HRESULT PlBase::PL_SetCG(uint8_t level) {
  if (!(ModelFlags() & kModelCg)) return E_NOTIMPL;
  ZLOG_DEBUG("%s: %hhu", "PL_SetCG", level);
  // The level is spread over two flags that PL_GetCG puts together again: level 2 clears the
  // first, sets the second and reads back as 2.
  SetProcFlags(kProcCgBit0, (level & 1) != 0);
  SetProcFlags(kProcCgBit1, (level & 2) != 0);
  return DeviceWrite([&] { return device->SetCG(level, 0); });
}

HRESULT PlBase::PL_SetUSM(uint32_t value) {
  constexpr uint32_t kRadiusMax = 10;
  // The value packs strength in the low 16 bits, radius in the next 8 and threshold in the top 8:
  // 0x05030064 is strength 100, radius 3, threshold 5. A radius of zero is replaced by 2 before
  // the range checks.
  const uint32_t strength = value & 0xFFFF;
  uint32_t radius = (value >> 16) & 0xFF;
  const uint32_t threshold = value >> 24;
  if (radius == 0) radius = 2;
  // Each path in this branch returns, so when the device sharpens, the engine's own sharpening
  // settings are left alone.
  if (device && device->HasSharpening()) {
    if (strength > kUsmStrengthMax || radius > kRadiusMax) return E_INVALIDARG;
    if (strength == usmStrength && radius == usmRadius && threshold == usmThreshold) return S_FALSE;
    // Kept, and stored, only once the device took them: after a failed
    // write the same values are still new and the next call sends them.
    const HRESULT hr = DeviceWrite([&] {
      return device->SetSharpening(static_cast<uint16_t>(strength), static_cast<uint8_t>(radius),
                                   static_cast<uint8_t>(threshold));
    });
    // S_FALSE passes this test, so values set before the first start are still kept and stored.
    if (Failed(hr)) return hr;
    usmStrength = static_cast<uint16_t>(strength);
    usmRadius = static_cast<uint8_t>(radius);
    usmThreshold = static_cast<uint8_t>(threshold);
    if (config) {
      config->PutU16("UsmStrength", usmStrength);
      config->PutU8("UsmRadius", usmRadius);
      config->PutU8("UsmThreshold", usmThreshold);
    }
    return hr;
  }
  if (!engine8 && !(engine16 && ModelHasWide(ModelFlags()))) return E_UNEXPECTED;
  ZLOG_DEBUG("%s: 0x%08x", "PL_SetUSM", value);
  if (strength > kUsmStrengthMax || radius > kRadiusMax) return E_INVALIDARG;
  WithEngine([&](auto& e) {
    MutexLock lock(e.settingsLock);
    e.usmRadius = radius;
    e.usmThreshold = threshold;
    // The old strength is masked out first; otherwise its bits would mix with the new ones. The
    // remaining processing flags are preserved.
    e.settings.procFlags = (e.settings.procFlags & ~kProcUsmMask) | strength << kProcUsmShift;
  });
  return S_OK;
}

// The pointer leads into the engine's live settings, so it must not be kept beyond the engine's
// life. Null means there is no engine, and the getters below then answer with the model's default.
const uint32_t* PlBase::EngineProcFlags() const {
  if (engine8) return &engine8->settings.procFlags;
  if (engine16) return &engine16->settings.procFlags;
  return nullptr;
}

uint8_t PlBase::PL_GetCG() const {
  if (!(ModelFlags() & kModelCg)) return 0;
  const uint32_t* flags = EngineProcFlags();
  if (!flags) return model->default_cg;
  return static_cast<uint8_t>(((*flags & kProcCgBit0) ? 1 : 0) + ((*flags & kProcCgBit1) ? 2 : 0));
}

uint8_t PlBase::PL_GetLowNoise() const {
  if (!(ModelFlags() & kModelLowNoise)) return 0;
  const uint32_t* flags = EngineProcFlags();
  if (!flags) return model->default_low_noise;
  return (*flags & kProcLowNoise) ? 1 : 0;
}

uint32_t PlBase::PlbPreciseRange() {
  if (!device) return 1;
  const uint32_t max = device->GetPreciseFrameRateMax();
  uint32_t min = device->GetPreciseFrameRateMin();
  if (min == 0) min = 1;
  // Keeps the result above the minimum: a maximum of 5 with a minimum of 10 gives 11, and zero for
  // both gives 2.
  return max > min ? max : min + 1;
}

// --- ISP regions ------------------------------------------------------------------

void PlBase::PlbApplyIspRects() {
  if (!(ModelFlags() & kModelIsp)) return;
  PlbApplyAeRect();
  if (!IsMono()) PlbApplyAwbRect();
  if (device && device->HasIsp()) PlbApplyAbbRect();
}

// The engine holds the region in processing pixels; SendIspRect converts it to output pixels and
// then to the device's window. The other two region methods take the same path.
HRESULT PlBase::PlbApplyAeRect() {
  Rect px;
  WithEngine([&](auto& e) { px = PL_RegionNow(e, kPlRegionAe); });
  return SendIspRect(px, IspRegion::kAe);
}

HRESULT PlBase::PlbApplyAwbRect() {
  Rect px;
  WithEngine([&](auto& e) { px = PL_RegionNow(e, kPlRegionAwb); });
  return SendIspRect(px, IspRegion::kAwb);
}

HRESULT PlBase::PlbApplyAbbRect() {
  Rect px;
  WithEngine([&](auto& e) { px = PL_RegionNow(e, kPlRegionAbb); });
  return SendIspRect(px, IspRegion::kAbb);
}

HRESULT PlBase::get_AwbRect(Rect* rect) {
  if (!HasEngine()) return E_UNEXPECTED;
  if (!rect) return E_FAIL;
  WithEngine([&](auto& e) {
    *rect =
        ScaleRect(PL_RegionNow(e, kPlRegionAwb), e.rawWidth, e.rawHeight, e.outWidth, e.outHeight);
  });
  return S_OK;
}

HRESULT PlBase::SendIspRect(const Rect& px, IspRegion which) {
  if (!device || !hasIsp) return S_FALSE;
  int out_w = 0, out_h = 0, raw_w = 0, raw_h = 0;
  OutputSize(&out_w, &out_h);
  ProcessingSize(&raw_w, &raw_h);
  if (raw_w < 1 || raw_h < 1) return S_FALSE;
  const Rect r = ScaleRect(px, raw_w, raw_h, out_w, out_h);
  // An empty device window stands for the whole output.
  Rect roi = device->roi.IsEmpty() ? Rect{0, 0, out_w, out_h} : device->roi;
  // Mirrors the window vertically to match the flipped image: with an output height of 1000, rows
  // 100 to 400 become 600 to 900.
  if (upsideDown) roi = Rect{roi.left, out_h - roi.bottom, roi.right, out_h - roi.top};
  // A region reaching even partly outside the window is not sent. This also keeps the differences
  // below from going negative, which would wrap in the 16-bit casts.
  if (r.left < roi.left || r.right > roi.right || r.top < roi.top || r.bottom > roi.bottom)
    return S_FALSE;
  const auto x = static_cast<uint16_t>(r.left - roi.left);
  const auto w = static_cast<uint16_t>(r.Width());
  // The vertical offset counts from the window's bottom edge: a window ending at 900 and a region
  // ending at 700 give 200.
  const auto y = static_cast<uint16_t>(roi.bottom - r.bottom);
  const auto h = static_cast<uint16_t>(r.Height());
  switch (which) {
    case IspRegion::kAe:
      return device->IspSetAERect(x, w, y, h);
    case IspRegion::kAwb:
      return device->IspSetAWBRect(x, w, y, h);
    case IspRegion::kAbb:
      break;
  }
  return device->IspSetABBRect(x, w, y, h);
}

void PlBase::PlbRestoreGlobalResetMode() {
  if (!config || !config->HasTree() || !device || !device->trigger_mode) return;
  int current = 0;
  // The read serves as a probe: its value is not used, but if it fails the mode is left untouched.
  if (Failed(device->GetGlobalResetMode(&current))) return;
  const int32_t stored = config->GetIntOr("GlobalResetMode", 0);
  // A missing key, zero or a negative number selects 0, and any positive number selects 1.
  device->SetGlobalResetMode(stored > 0 ? 1 : 0);
}

// --- Engine switches -----------------------------------------------------------------

HRESULT PlBase::PL_SetBlackBalance(const uint16_t black[3]) {
  ZLOG_DEBUG("%s: %d, %d, %d", "PL_SetBlackBalance", black[0], black[1], black[2]);
  const bool done = WithEngine([&](auto& e) {
    MutexLock lock(e.settingsLock);
    for (int c = 0; c < 3; ++c) e.settings.blackBalance[c] = black[c];
  });
  return done ? S_OK : E_UNEXPECTED;
}

HRESULT PlBase::PL_SetFfcStatus(uint32_t value) {
  ZLOG_DEBUG("%s: 0x%08x", "PL_SetFfcStatus", value);
  return SetFieldStatus(true, value);
}

HRESULT PlBase::PL_SetDfcStatus(uint32_t value) {
  ZLOG_DEBUG("%s: 0x%08x", "PL_SetDfcStatus", value);
  return SetFieldStatus(false, value);
}

HRESULT PlBase::SetFieldStatus(bool ffc, uint32_t value) {
  // Stays the answer when there is no engine to run the block below.
  HRESULT hr = E_UNEXPECTED;
  bool notify = false;
  WithEngine([&](auto& e) {
    MutexLock lock(ffc ? e.ffcLock : e.dfcLock);
    hr = ApplyStatusWord(e, ffc, value, &notify);
  });
  // Sent after the block has ended and its lock is released, so the notice does not run under
  // `ffcLock` or `dfcLock`.
  if (notify) ffc ? FfcNotice() : DfcNotice();
  return hr;
}

HRESULT PlBase::PL_GetFfcStatus(int32_t* word) { return GetFieldStatus(true, word); }
HRESULT PlBase::PL_GetDfcStatus(int32_t* word) { return GetFieldStatus(false, word); }

HRESULT PlBase::GetFieldStatus(bool ffc, int32_t* word) {
  return WithEngine([&](auto& e) {
           MutexLock lock(ffc ? e.ffcLock : e.dfcLock);
           *word = static_cast<int32_t>(StatusWord(e, ffc));
         })
             ? S_OK
             : E_UNEXPECTED;
}

// --- Black balance and mode exposure keys ------------------------------------------------

void PlBase::PlbSaveBlackBalance(uint8_t format) {
  if (!config) return;
  uint16_t black[3];
  // The values are copied under the lock and stored after its release, so settings access does not
  // hold up other users of the engine's settings.
  if (!WithEngine([&](auto& e) {
        MutexLock lock(e.settingsLock);
        std::copy_n(e.settings.blackBalance, 3, black);
      }))
    return;
  PlbStoreBlackBalance(black, format);
}

void PlBase::PlbStoreBlackBalance(const uint16_t black[3], uint8_t format) {
  if (!config) return;
  static constexpr const char* kKeys[3] = {"BBR%u", "BBG%u", "BBB%u"};
  for (int c = 0; c < 3; ++c) {
    // A mono camera stores only the middle value, under the BBG key; PlbLoadBlackBalance reads
    // that key back into all three places.
    if (IsMono() && c != 1) continue;
    char key[16];
    std::snprintf(key, sizeof key, kKeys[c], static_cast<unsigned>(format));
    config->PutU16(key, black[c]);
  }
}

void PlBase::PlbLoadBlackBalance(uint16_t out[3], uint8_t format) {
  // The upper limit follows the format's depth: 12 bits give 4095, and a format that is not wide
  // gives 255.
  const uint16_t max = PixFmtIsWide(format)
                           ? static_cast<uint16_t>((1u << PixelFormatBits(format)) - 1u)
                           : uint16_t{255};
  static constexpr const char* kKeys[3] = {"BBR%u", "BBG%u", "BBB%u"};
  for (int c = 0; c < 3; ++c) {
    char key[16];
    std::snprintf(key, sizeof key, IsMono() ? kKeys[1] : kKeys[c], static_cast<unsigned>(format));
    out[c] = config ? config->Get<uint16_t>(key, 0, 0, max) : 0;
  }
}

// A false result leaves `out` untouched, so the caller must have its own value ready. With
// `god_mode` on, the answer is true whenever there is a config, because a fallback stands in for a
// missing key.
bool PlBase::PlbLoadModeExpoTime(bool trigger_mode, uint32_t* out) {
  if (!config) return false;
  const char* key = trigger_mode ? "TriggerModeTime" : "VideoModeTime";
  const std::optional<uint32_t> stored = config->Find<uint32_t>(key);
  if (config->god_mode) {
    uint32_t value = trigger_mode ? 5000000u : expoTime;
    // The inner maximum keeps the bounds in order, since std::clamp is undefined when the upper
    // one is below the lower. With limits 100 to 1000, a stored 5000 becomes 1000 here, whereas
    // without `god_mode` it is refused below.
    if (stored) value = std::clamp(*stored, expoMin, std::max(expoMin, expoMax));
    *out = value;
    return true;
  }
  if (!stored || *stored < expoMin || *stored > expoMax) return false;
  *out = *stored;
  return true;
}

}  // namespace zecam
