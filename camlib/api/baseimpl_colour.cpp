// The camera instance's colour operations: white balance in its two modes
// (a colour temperature and tint, or three RGB gains), the one-push white
// and black balances with their measuring regions, the black-balance
// offsets, the initial gains and the colour matrix, hue, saturation and
// brightness, and the switch between colour and grey output.
//
// The white-balance mode is the configuration's, fixed when the camera
// opens; each white-balance operation belongs to one mode and answers
// E_NOTIMPL in the other.  Everything but the callbacks lives in the
// pipeline controller and its engine: these operations check the caller's
// values, convert them and hand them over.  The fill thread writes the
// results of the one-push balances while a caller reads and sets the same
// values, so both sides take the engine's locks for them: `wbLock` for the
// gains, temperature and tint, `settingsLock` for the offsets and the other
// settings.

#include <algorithm>
#include <cmath>

#include "api/baseimpl.h"
#include "api/engine_setting.h"
#include "api/log.h"
#include "pipeline/balance.h"
#include "pipeline/pl_engine_settings.h"
#include "pipeline/pl_table_builders.h"
#include "pipeline/pixel_format.h"
#include "pipeline/plbase.h"

namespace zecam {
namespace {

// The RGB gains of the interface run from -127 to 127; the engine keeps
// each + 128.
constexpr int32_t kGainLimit = 127;

// Places of the values in the engine's hue/saturation/brightness record.
enum HsbValue { kHue = 0, kSaturation = 1, kBrightness = 2 };

// Replaces one value of the engine's record (the 8-bit engine, else the
// 16-bit one).  The record is read and written back under `order`, so a
// concurrent setter of another of its values keeps its change.
HRESULT PutHsbValue(PlBase& pl, Mutex& order, HsbValue which, int32_t value) {
  MutexLock lock(order);
  int taken = 0;
  pl.WithEngine([&](auto& e) {
    int32_t hsb[3];
    {
      MutexLock settings(e.settingsLock);
      PL_GetHSB(&e, hsb);
    }
    hsb[which] = value;
    taken = PL_SetHSB(&e, hsb);
  });
  return taken ? S_OK : E_UNEXPECTED;
}

// One value of the record; 0 and E_UNEXPECTED without an engine.
HRESULT GetHsbValue(PlBase& pl, HsbValue which, int32_t* value) {
  int32_t hsb[3] = {0, 0, 0};
  const bool has_engine = pl.WithEngine([&](auto& e) {
    MutexLock lock(e.settingsLock);
    PL_GetHSB(&e, hsb);
  });
  *value = hsb[which];
  return has_engine ? S_OK : E_UNEXPECTED;
}

// The largest black-balance offset of `format`: 256 for 8-bit samples,
// else the format's own range, whose top itself is taken.
uint32_t BlackBalanceLimit(uint64_t model_flags, uint8_t format) {
  return 1u << BlackBalanceBits(model_flags, format);
}

}  // namespace

// --- White balance ------------------------------------------------------------------------

HRESULT BaseImpl::put_TempTint(int32_t temperature, int32_t tint) {
  if (modelFlags & kModelMono) return E_NOTIMPL;
  if (!configuration->wb_temptint) return E_NOTIMPL;
  if (temperature < kTempMin || temperature > kTempMax || tint < kTintMin || tint > kTintMax)
    return E_INVALIDARG;
  if (!pl->HasEngine()) return E_FAIL;
  ZLOG_DEBUG("%s: %d, %d", "PL_SetWhiteBalanceTempTint", temperature, tint);
  pl->WithEngine([&](auto& e) {
    {
      MutexLock wb(e.wbLock);
      {
        // The frame pass copies the settings block under this lock.
        MutexLock settings(e.settingsLock);
        e.settings.wbTemp = static_cast<uint32_t>(temperature);
        e.settings.wbTint = static_cast<uint32_t>(tint);
      }
      TempTintToGains(temperature, tint, e.wbGain);
    }
    PL_UpdateWbGain(e);
  });
  configuration->PutInt("WhiteBalanceTemp", temperature);
  configuration->PutInt("WhiteBalanceTint", tint);
  return S_OK;
}

HRESULT BaseImpl::get_TempTint(int32_t* temperature, int32_t* tint) {
  if (modelFlags & kModelMono) return E_NOTIMPL;
  if (temperature == nullptr && tint == nullptr) return E_POINTER;
  if (!configuration->wb_temptint) return E_NOTIMPL;
  const bool has_engine = pl->WithEngine([&](auto& e) {
    MutexLock lock(e.wbLock);
    if (temperature) *temperature = static_cast<int32_t>(e.settings.wbTemp);
    if (tint) *tint = static_cast<int32_t>(e.settings.wbTint);
  });
  return has_engine ? S_OK : E_UNEXPECTED;
}

HRESULT BaseImpl::put_WhiteBalanceGain(const int32_t gains[3]) {
  if (modelFlags & kModelMono) return E_NOTIMPL;
  if (gains == nullptr) return E_POINTER;
  if (configuration->wb_temptint) return E_NOTIMPL;
  if (!pl->HasEngine()) return E_UNEXPECTED;
  ZLOG_DEBUG("%s: %d, %d, %d", "PL_SetWhiteBalanceGain", gains[0], gains[1], gains[2]);
  int32_t clamped[3];
  for (int c = 0; c < 3; ++c) clamped[c] = std::clamp(gains[c], -kGainLimit, kGainLimit);
  configuration->PutInt("WBGainR", clamped[0]);
  configuration->PutInt("WBGainG", clamped[1]);
  configuration->PutInt("WBGainB", clamped[2]);
  pl->WithEngine([&](auto& e) {
    {
      MutexLock lock(e.wbLock);
      for (int c = 0; c < 3; ++c) e.wbGain[c] = clamped[c] + kWbGainNeutral;
    }
    PL_UpdateWbGain(e);
  });
  return S_OK;
}

HRESULT BaseImpl::get_WhiteBalanceGain(int32_t gains[3]) {
  if (modelFlags & kModelMono) return E_NOTIMPL;
  if (gains == nullptr) return E_POINTER;
  if (configuration->wb_temptint) return E_NOTIMPL;
  const bool has_engine = pl->WithEngine([&](auto& e) {
    MutexLock lock(e.wbLock);
    for (int c = 0; c < 3; ++c) gains[c] = e.wbGain[c] - kWbGainNeutral;
  });
  return has_engine ? S_OK : E_UNEXPECTED;
}

// --- One-push balances ------------------------------------------------------------------------
// Each keeps the caller's callback, binds the controller's completion slot
// to the notification that raises the event and calls it, and sets the
// engine's request, which the next frame carries out on the fill thread.

HRESULT BaseImpl::AwbInit(WbGainCallback callback, void* context) {
  if (modelFlags & kModelMono) return E_NOTIMPL;
  if (!Streaming()) return E_UNEXPECTED;
  SetCallerCallback(&BaseImpl::wbGainHook, {callback, context});
  if (configuration->wb_temptint) return E_NOTIMPL;
  pl->SetAwbInitDone([this](const int32_t* gains) { OnWbGainChanged(gains); });
  ZLOG_DEBUG("%s", "PL_AwbInit");
  return pl->WithEngine([](auto& e) { e.awbPending = 1; }) ? S_OK : E_UNEXPECTED;
}

HRESULT BaseImpl::AwbOnce(TempTintCallback callback, void* context) {
  if (modelFlags & kModelMono) return E_NOTIMPL;
  if (!Streaming()) return E_UNEXPECTED;
  SetCallerCallback(&BaseImpl::tempTintHook, {callback, context});
  if (!configuration->wb_temptint) return E_NOTIMPL;
  pl->SetAwbOnceDone([this](int32_t temp, int32_t tint) { OnTempTintChanged(temp, tint); });
  ZLOG_DEBUG("%s", "PL_AwbOnce");
  return pl->WithEngine([](auto& e) { e.awbPending = 1; }) ? S_OK : E_UNEXPECTED;
}

HRESULT BaseImpl::AbbOnce(BlackBalanceCallback callback, void* context) {
  if (modelFlags & kModelMono) return E_NOTIMPL;
  if (!Streaming()) return E_UNEXPECTED;
  SetCallerCallback(&BaseImpl::blackBalanceHook, {callback, context});
  pl->SetAbbOnceDone([this](const uint16_t* offsets) { OnBlackBalanceChanged(offsets); });
  ZLOG_DEBUG("%s", "PL_AbbOnce");
  return pl->WithEngine([](auto& e) { e.abbPending = 1; }) ? S_OK : E_UNEXPECTED;
}

// --- Measuring regions ----------------------------------------------------------------------

HRESULT BaseImpl::put_AWBAuxRect(const Rect* rect) {
  if (modelFlags & kModelMono) return E_NOTIMPL;
  if (!PutRegions(rect, kPlRegionAwb)) return E_INVALIDARG;
  if (modelFlags & kModelIsp) pl->PlbApplyAwbRect();
  return S_OK;
}

HRESULT BaseImpl::get_AWBAuxRect(Rect* rect) {
  if (modelFlags & kModelMono) return E_NOTIMPL;
  if (rect == nullptr) return E_POINTER;
  return pl->get_AwbRect(rect);
}

HRESULT BaseImpl::put_ABBAuxRect(const Rect* rect) {
  if (modelFlags & kModelMono) return E_NOTIMPL;
  if (!PutRegions(rect, kPlRegionAbb)) return E_INVALIDARG;
  if (modelFlags & kModelIsp) pl->PlbApplyAbbRect();
  return S_OK;
}

HRESULT BaseImpl::get_ABBAuxRect(Rect* rect) {
  if (modelFlags & kModelMono) return E_NOTIMPL;
  if (rect == nullptr) return E_POINTER;
  return GetRegion(kPlRegionAbb, rect) ? S_OK : E_UNEXPECTED;
}

// --- Black balance --------------------------------------------------------------------------

HRESULT BaseImpl::put_BlackBalance(const uint16_t offsets[3]) {
  if (offsets == nullptr) return E_POINTER;
  if ((modelFlags & kModelMono) && (offsets[0] != offsets[1] || offsets[1] != offsets[2]))
    return E_INVALIDARG;
  const uint32_t limit = BlackBalanceLimit(modelFlags, pl->pixelFormat);
  for (int c = 0; c < 3; ++c)
    if (offsets[c] > limit) return E_INVALIDARG;
  return pl->PL_SetBlackBalance(offsets);
}

HRESULT BaseImpl::get_BlackBalance(uint16_t offsets[3]) {
  if (offsets == nullptr) return E_POINTER;
  const bool has_engine = pl->WithEngine([&](auto& e) {
    MutexLock lock(e.settingsLock);
    std::copy_n(e.settings.blackBalance, 3, offsets);
  });
  return has_engine ? S_OK : E_UNEXPECTED;
}

// --- Initial gains and colour matrix ----------------------------------------------------------

HRESULT BaseImpl::put_InitWBGain(const uint16_t gains[3]) {
  if (modelFlags & kModelMono) return E_NOTIMPL;
  if (gains == nullptr) return E_POINTER;
  std::copy_n(gains, 3, pl->initWbGain);
  pl->PlbApplyInitWBGain();
  return S_OK;
}

HRESULT BaseImpl::get_InitWBGainDefault(int32_t gains[3]) {
  if (gains == nullptr) return E_POINTER;
  std::copy_n(modelDesc.init_wb_gain, 3, gains);
  return S_OK;
}

// A matrix with an entry that is not a finite number is refused whole: the
// tables built from it would be meaningless.
HRESULT BaseImpl::put_ColorMatrix(const double matrix[9]) {
  if (modelFlags & kModelMono) return E_NOTIMPL;
  if (matrix == nullptr) return E_POINTER;
  if (!std::all_of(matrix, matrix + 9, [](double v) { return std::isfinite(v); }))
    return E_INVALIDARG;
  std::copy_n(matrix, 9, pl->colorMatrix);
  pl->PlbApplyColorMatrix();
  return S_OK;
}

HRESULT BaseImpl::get_ColorMatrixDefault(double matrix[9]) {
  if (matrix == nullptr) return E_POINTER;
  std::copy_n(modelDesc.color_matrix, 9, matrix);
  return S_OK;
}

// --- Hue, saturation and brightness -----------------------------------------------------------

HRESULT BaseImpl::put_Hue(int32_t hue) {
  if (modelFlags & kModelMono) return E_NOTIMPL;
  if (hue < kHueMin || hue > kHueMax) return E_INVALIDARG;
  return PutHsbValue(*pl, adjustLock, kHue, hue);
}

HRESULT BaseImpl::get_Hue(int32_t* hue) {
  if (modelFlags & kModelMono) return E_NOTIMPL;
  if (hue == nullptr) return E_POINTER;
  return GetHsbValue(*pl, kHue, hue);
}

HRESULT BaseImpl::put_Saturation(int32_t saturation) {
  if (modelFlags & kModelMono) return E_NOTIMPL;
  if (saturation < 0 || saturation > kSaturationMax) return E_INVALIDARG;
  return PutHsbValue(*pl, adjustLock, kSaturation, saturation);
}

HRESULT BaseImpl::get_Saturation(int32_t* saturation) {
  if (modelFlags & kModelMono) return E_NOTIMPL;
  if (saturation == nullptr) return E_POINTER;
  return GetHsbValue(*pl, kSaturation, saturation);
}

HRESULT BaseImpl::put_Brightness(int32_t brightness) {
  if (modelFlags & kModelMono) return E_NOTIMPL;
  if (brightness < kBrightnessMin || brightness > kBrightnessMax) return E_INVALIDARG;
  return PutHsbValue(*pl, adjustLock, kBrightness, brightness);
}

HRESULT BaseImpl::get_Brightness(int32_t* brightness) {
  if (modelFlags & kModelMono) return E_NOTIMPL;
  if (brightness == nullptr) return E_POINTER;
  return GetHsbValue(*pl, kBrightness, brightness);
}

// --- Colour or grey output --------------------------------------------------------------------

HRESULT BaseImpl::put_Chrome(int32_t chrome) {
  if (modelFlags & kModelMono) return E_NOTIMPL;
  if (!pl->HasEngine()) return E_UNEXPECTED;
  ZLOG_DEBUG("%s: %d", "PL_SetChrome", chrome);
  const uint8_t grey = chrome != 0 ? 1 : 0;
  pl->WithEngine([&](auto& e) {
    if (e.IsMono()) return;
    MutexLock lock(e.settingsLock);
    e.settings.chrome = grey;
  });
  configuration->PutU8("MonochromeEnable", grey);
  // Installed by the start of a stream: raises the event and calls the
  // caller's chrome callback.
  if (pl->onChrome) pl->onChrome();
  return S_OK;
}

HRESULT BaseImpl::get_Chrome(int32_t* chrome) {
  if (chrome == nullptr) return E_POINTER;
  if (modelFlags & kModelMono) {
    *chrome = 1;
    return S_FALSE;
  }
  uint8_t grey = 0;
  if (!ReadSetting(*pl, &PlSettings::chrome, &grey)) return E_UNEXPECTED;
  *chrome = grey ? 1 : 0;
  return S_OK;
}

HRESULT BaseImpl::get_MonoMode() { return (modelFlags & kModelMono) ? S_OK : S_FALSE; }

}  // namespace zecam
