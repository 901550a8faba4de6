// The camera instance's operations on the tone stages: the level range
// (manual, automatic from the histogram, and the device's own with its
// region), the histogram requests, contrast and gamma, the caller's linear
// and curve tables, vignetting (as doubles and in the integer units of the
// interface), the negative image, and the caller's demosaic hook.
//
// The state lives in the pipeline controller and its engine; these
// operations check the caller's values, convert units and hand them over.
// Values the engine keeps as bytes are refused above 255 rather than cut to
// their low byte, which would turn 300 into 44.

#include <algorithm>
#include <limits>

#include "api/baseimpl.h"
#include "api/engine_setting.h"
#include "api/log.h"
#include "pipeline/pl_engine_settings.h"
#include "pipeline/pl_table_builders.h"
#include "pipeline/plbase.h"

namespace zecam {
namespace {

constexpr uint16_t kLevelMax = 255;
// Modes of put_LevelRangeV2 whose values are levels (manual, and the
// device's levels reset to the full range).
constexpr uint16_t kLevelModeManual = 0, kLevelModeReset = 0xFFFE;

// Histogram requests: bit 0 asks for one frame; 3 keeps asking.
constexpr uint32_t kHistogramOnce = 1, kHistogramEveryFrame = 3;

// The integer forms of the vignetting values: the amount in units of
// 0.6 degree-radians, the mid point in percent of its 0.25 range.  Both are
// computed in exactly this order, so a value read back is the truncation of
// the same double (3 reads back as 2, a mid point of 29 as 28).
constexpr double kPi = 3.141592653589793;
constexpr double kAmountBack = 1.8849555921538759;  // 0.6 x pi
double AmountFromInt(int32_t a) { return ((a * kPi) / 180) * 0.6; }
int32_t AmountToInt(double amount) { return static_cast<int32_t>((180 * amount) / kAmountBack); }
double MidPointFromInt(int32_t m) { return (m / 100.0) * 0.25; }
int32_t MidPointToInt(double mid_point) { return static_cast<int32_t>((100 * mid_point) * 4); }
// What PL_SetVignet takes as "the present value".
constexpr double kKeepVignetValue = std::numeric_limits<double>::quiet_NaN();

bool LevelsFitBytes(const uint16_t low[4], const uint16_t high[4]) {
  const auto byte = [](uint16_t v) { return v <= kLevelMax; };
  return std::all_of(low, low + 4, byte) && std::all_of(high, high + 4, byte);
}

void LowBytes(const uint16_t in[4], uint8_t out[4]) {
  for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>(in[c]);
}

// The engine's four pairs; false without an engine.
bool EngineLevels(PlBase& pl, uint16_t low[4], uint16_t high[4]) {
  return pl.WithEngine([&](auto& e) {
    MutexLock lock(e.settingsLock);
    std::copy_n(e.settings.levelLow, 4, low);
    std::copy_n(e.settings.levelHigh, 4, high);
  });
}

}  // namespace

// --- Level range ----------------------------------------------------------------------------

HRESULT BaseImpl::put_LevelRange(const uint16_t low[4], const uint16_t high[4]) {
  if (low == nullptr || high == nullptr) return E_POINTER;
  ZLOG_DEBUG("%s: low = %hu, %hu, %hu, %hu; high = %hu, %hu, %hu, %hu", "put_LevelRange", low[0],
             low[1], low[2], low[3], high[0], high[1], high[2], high[3]);
  if (!LevelsFitBytes(low, high)) return E_INVALIDARG;
  uint8_t l[4], h[4];
  LowBytes(low, l);
  LowBytes(high, h);
  return pl->put_LevelRange(l, h);
}

HRESULT BaseImpl::get_LevelRange(uint16_t low[4], uint16_t high[4]) {
  if (low == nullptr || high == nullptr) return E_POINTER;
  return EngineLevels(*pl, low, high) ? S_OK : E_UNEXPECTED;
}

HRESULT BaseImpl::LevelRangeAuto() {
  if (!Streaming()) return E_UNEXPECTED;
  ZLOG_DEBUG("%s", "LevelRangeAuto");
  if (!(modelFlags & kModelLevelRangeHw)) pl->CalcLevelRangeAuto();
  return S_OK;
}

// A region must be a rectangle with its left edge and width on the
// device's alignment; the controller checks that it lies in the frame.
HRESULT BaseImpl::put_LevelRangeV2(uint16_t mode, const Rect* region, const uint16_t low[4],
                                   const uint16_t high[4]) {
  if (region) {
    if (region->left < 0 || region->top < 0 || region->right <= region->left ||
        region->bottom <= region->top)
      return E_INVALIDARG;
    const int align = std::max(dev->GetRoiAlign(), 1);
    if (region->left % align != 0 || region->Width() % align != 0) return E_INVALIDARG;
  }
  if ((mode == kLevelModeManual || mode == kLevelModeReset) && low && high &&
      !LevelsFitBytes(low, high))
    return E_INVALIDARG;
  return pl->SetLevelRangeV2(mode, region, low, high);
}

HRESULT BaseImpl::get_LevelRangeV2(uint16_t* mode, Rect* region, uint16_t low[4],
                                   uint16_t high[4]) {
  if (modelFlags & kModelLevelRangeHw) {
    if (mode) *mode = pl->levelRangeMode.load();
    if (region) *region = pl->levelRangeRoi;
  }
  uint16_t l[4] = {0, 0, 0, 0}, h[4] = {0, 0, 0, 0};
  EngineLevels(*pl, l, h);
  if (low) std::copy_n(l, 4, low);
  if (high) std::copy_n(h, 4, high);
  return S_OK;
}

// --- Histograms -----------------------------------------------------------------------------

// With option HISTOGRAM on, every following frame gives one.
HRESULT BaseImpl::GetHistogram(HistogramCallback callback, void* context) {
  return GetHistogramEx(callback, context,
                        histogramOption.load() ? kHistogramEveryFrame : kHistogramOnce);
}

void BaseImpl::put_HistogramCallback(RawHistogramCallback callback, void* context) {
  pl->hooks.rawHistogram = callback;
  pl->hooks.rawHistogramContext = context;
  pl->WithEngine([&](auto& e) {
    // The fill thread takes the hook under the same lock.
    MutexLock lock(e.histogramLock);
    e.hooks.rawHistogram = callback;
    e.hooks.rawHistogramContext = context;
  });
}

// --- Contrast and gamma ---------------------------------------------------------------------

HRESULT BaseImpl::put_Contrast(int32_t contrast) {
  if (contrast < kContrastMin || contrast > kContrastMax) return E_INVALIDARG;
  MutexLock lock(adjustLock);
  int taken = 0;
  pl->WithEngine([&](auto& e) {
    int32_t gamma = 0;
    {
      MutexLock settings(e.settingsLock);
      gamma = e.settings.gamma;
    }
    taken = PL_SetContrastGamma(&e, contrast, gamma);
  });
  return taken ? S_OK : E_UNEXPECTED;
}

HRESULT BaseImpl::get_Contrast(int32_t* contrast) {
  if (contrast == nullptr) return E_POINTER;
  if (ReadSetting(*pl, &PlSettings::contrast, contrast)) return S_OK;
  *contrast = 0;
  return E_UNEXPECTED;
}

// Each engine present takes the gamma with its own contrast; the last one
// answers.
HRESULT BaseImpl::put_Gamma(int32_t gamma) {
  if (gamma < kGammaMin || gamma > kGammaMax) return E_INVALIDARG;
  MutexLock lock(adjustLock);
  int taken = 0;
  const auto set = [&](auto* e) {
    if (!e) return;
    int32_t contrast = 0;
    {
      MutexLock settings(e->settingsLock);
      contrast = e->settings.contrast;
    }
    taken = PL_SetContrastGamma(e, contrast, gamma);
  };
  set(pl->Engine8());
  set(pl->Engine16());
  return taken ? S_OK : E_UNEXPECTED;
}

HRESULT BaseImpl::get_Gamma(int32_t* gamma) {
  if (gamma == nullptr) return E_POINTER;
  if (ReadSetting(*pl, &PlSettings::gamma, gamma)) return S_OK;
  *gamma = kGammaDefault;
  return E_UNEXPECTED;
}

// --- The caller's tables --------------------------------------------------------------------
// Tables are borrowed, never copied: 256 entries for 8-bit samples, 65,536
// for 16-bit ones.  A null table removes the caller's table of its width.

HRESULT BaseImpl::put_Linear(const uint8_t* table8, const uint16_t* table16) {
  if (PlEngine8* e = pl->Engine8()) e->linearLut = table8;
  if (PlEngine16* e = pl->Engine16()) e->linearLut = table16;
  pl->put_Linear(table8, table16);
  return S_OK;
}

HRESULT BaseImpl::put_Curve(const uint8_t* table8, const uint16_t* table16) {
  pl->hooks.curve8 = table8;
  pl->hooks.curve16 = table16;
  const auto install = [&](auto* e) {
    if (!e) return;
    e->userCurve8 = table8;
    e->userCurve16 = table16;
    // A camera with its own processor takes the curve folded into its tone
    // table, which is therefore rebuilt; the software stage reads the curve
    // each frame.
    if (modelFlags & kModelIsp) PL_UpdateToneLut(*e);
  };
  install(pl->Engine8());
  install(pl->Engine16());
  return S_OK;
}

// --- Vignetting -----------------------------------------------------------------------------

HRESULT BaseImpl::put_VignetEnable(int32_t enable) {
  int taken = 0;
  pl->WithEngine([&](auto& e) { taken = PL_SetVignetEnable(&e, enable != 0); });
  return taken ? S_OK : E_UNEXPECTED;
}

HRESULT BaseImpl::get_VignetEnable(int32_t* enable) {
  if (enable == nullptr) return E_POINTER;
  uint8_t on = 0;
  if (!ReadSetting(*pl, &PlSettings::vignetEnable, &on)) return E_UNEXPECTED;
  *enable = on ? 1 : 0;
  return S_OK;
}

// The engine clamps both values and rebuilds its tables while vignetting is
// on.  It keeps a value that is not a number, so the other value of the
// pair goes in as NaN and stays as it is, also when another caller changes
// it meanwhile.
HRESULT BaseImpl::put_VignetAmount(double amount) {
  int taken = 0;
  pl->WithEngine([&](auto& e) { taken = PL_SetVignet(&e, amount, kKeepVignetValue); });
  return taken ? S_OK : E_UNEXPECTED;
}

HRESULT BaseImpl::get_VignetAmount(double* amount) {
  if (amount == nullptr) return E_POINTER;
  if (ReadSetting(*pl, &PlSettings::vignetAmount, amount)) return S_OK;
  *amount = 0.0;
  return E_UNEXPECTED;
}

HRESULT BaseImpl::put_VignetMidPoint(double mid_point) {
  int taken = 0;
  pl->WithEngine([&](auto& e) { taken = PL_SetVignet(&e, kKeepVignetValue, mid_point); });
  return taken ? S_OK : E_UNEXPECTED;
}

HRESULT BaseImpl::get_VignetMidPoint(double* mid_point) {
  if (mid_point == nullptr) return E_POINTER;
  if (ReadSetting(*pl, &PlSettings::vignetMidPoint, mid_point)) return S_OK;
  *mid_point = kVignetMidPointDefault;
  return E_UNEXPECTED;
}

HRESULT BaseImpl::put_VignetAmountInt(int32_t amount) {
  return put_VignetAmount(AmountFromInt(amount));
}

HRESULT BaseImpl::get_VignetAmountInt(int32_t* amount) {
  if (amount == nullptr) return E_POINTER;
  double value = 0;
  const HRESULT hr = get_VignetAmount(&value);
  if (Succeeded(hr)) *amount = AmountToInt(value);
  return hr;
}

HRESULT BaseImpl::put_VignetMidPointInt(int32_t mid_point) {
  return put_VignetMidPoint(MidPointFromInt(mid_point));
}

HRESULT BaseImpl::get_VignetMidPointInt(int32_t* mid_point) {
  if (mid_point == nullptr) return E_POINTER;
  double value = 0;
  const HRESULT hr = get_VignetMidPoint(&value);
  if (Succeeded(hr)) *mid_point = MidPointToInt(value);
  return hr;
}

// --- Negative -------------------------------------------------------------------------------

HRESULT BaseImpl::put_Negative(int32_t negative) {
  if (!pl->HasEngine()) return E_UNEXPECTED;
  ZLOG_DEBUG("%s: %d", "PL_SetNegative", negative);
  pl->WithEngine([&](auto& e) {
    MutexLock lock(e.settingsLock);
    if (negative != 0)
      e.settings.procFlags |= kProcNegative;
    else
      e.settings.procFlags &= ~kProcNegative;
  });
  return S_OK;
}

HRESULT BaseImpl::get_Negative(int32_t* negative) {
  if (negative == nullptr) return E_POINTER;
  uint32_t flags = 0;
  if (!ReadSetting(*pl, &PlSettings::procFlags, &flags)) return E_UNEXPECTED;
  *negative = (flags & kProcNegative) ? 1 : 0;
  return S_OK;
}

// --- Demosaic hook and sharpening ---------------------------------------------------------------

HRESULT BaseImpl::put_Demosaic(DemosaicCallback callback, void* context) {
  pl->hooks.demosaic = callback;
  pl->hooks.demosaicContext = context;
  pl->WithEngine([&](auto& e) {
    // The frame pass takes the hook under the same lock.
    MutexLock lock(e.settingsLock);
    e.hooks.demosaic = callback;
    e.hooks.demosaicContext = context;
  });
  return S_OK;
}

HRESULT BaseImpl::query_SoftSharpening() { return dev->HasSharpening() ? S_OK : S_FALSE; }

}  // namespace zecam
