// The camera instance's exposure operations: exposure time and analog gain
// with their ranges, automatic exposure (switch, target, limits, region),
// the times kept for trigger and video mode, the mains frequency the
// exposure follows, and the region marker.
//
// Nearly everything lives in the pipeline controller and its engine; these
// operations check the caller's values and hand them over.  Engine fields
// that the grab and fill threads read are read and written under the
// engine's settings lock.

#include <algorithm>

#include "api/baseimpl.h"
#include "api/engine_setting.h"
#include "api/log.h"
#include "pipeline/pl_engine_settings.h"
#include "pipeline/pl_exposure.h"
#include "pipeline/plbase.h"

namespace zecam {
namespace {

// Limits of the automatic exposure's lower bounds.
constexpr uint32_t kAeMinTimeFloor = 10000;
constexpr uint16_t kAeMinGainFloor = 100;

}  // namespace

// --- Time and gain ------------------------------------------------------------------------

HRESULT BaseImpl::get_ExpoTime(uint32_t* microseconds) {
  if (microseconds == nullptr) return E_POINTER;
  if (ReadSetting(*pl, &PlSettings::expoTime, microseconds)) return S_OK;
  *microseconds = pl->expoTime;
  return E_UNEXPECTED;
}

HRESULT BaseImpl::put_ExpoTime(uint32_t microseconds) { return pl->put_ExpoTime(microseconds); }

HRESULT BaseImpl::get_ExpoAGain(uint16_t* percent) { return pl->get_ExpoAGain(percent); }

HRESULT BaseImpl::put_ExpoAGain(uint16_t percent) {
  if (percent < modelDesc.gain_min || percent > modelDesc.gain_max) return E_INVALIDARG;
  if (!pl->WithEngine([&](auto& e) { PL_SetExpoGain(&e, percent); })) return E_UNEXPECTED;
  const HRESULT hr = pl->ExpoProcGain(percent, false);
  return Failed(hr) ? hr : S_OK;
}

HRESULT BaseImpl::get_ExpTimeRange(uint32_t* min, uint32_t* max, uint32_t* def) {
  if (min) *min = pl->expoMin;
  if (max) *max = pl->expoMax;
  if (def) *def = pl->expoTime;
  return S_OK;
}

HRESULT BaseImpl::get_ExpoAGainRange(uint16_t* min, uint16_t* max, uint16_t* def) {
  if (min) *min = modelDesc.gain_min;
  if (max) *max = modelDesc.gain_max;
  if (def) *def = modelDesc.gain_default;
  return S_OK;
}

HRESULT BaseImpl::get_RealExpoTime(uint32_t* microseconds) {
  return pl->get_RealExpoTime(microseconds);
}

// --- Automatic exposure -----------------------------------------------------------------------

HRESULT BaseImpl::get_AutoExpoEnable(int32_t* enable) {
  if (enable == nullptr) return E_POINTER;
  return ReadSetting(*pl, &PlSettings::aeEnable, enable) ? S_OK : E_UNEXPECTED;
}

HRESULT BaseImpl::put_AutoExpoEnable(int32_t enable) {
  const HRESULT hr = pl->PL_SetAutoExpoEnable(enable);
  // In video mode the frame memory's real-time mode follows the switch.
  if (ddrDepth == 0) ApplyRealtimeMode();
  return hr;
}

HRESULT BaseImpl::get_AutoExpoTarget(uint16_t* target) {
  if (target == nullptr) return E_POINTER;
  uint8_t value = 0;
  if (!ReadSetting(*pl, &PlSettings::aeTarget, &value)) return E_FAIL;
  *target = value;
  return S_OK;
}

HRESULT BaseImpl::put_AutoExpoTarget(uint16_t target) {
  // The whole value counts: 272 is no disguised 16.
  if (target < kAeTargetMin || target > kAeTargetMax) return E_INVALIDARG;
  const bool has_engine =
      pl->WithEngine([&](auto& e) { PL_SetAutoExpoTarget(&e, static_cast<uint8_t>(target)); });
  return has_engine ? S_OK : E_UNEXPECTED;
}

HRESULT BaseImpl::put_MaxAutoExpoTimeAGain(uint32_t microseconds, uint16_t percent) {
  return pl->put_MaxAutoExpoTimeAGain(microseconds, percent);
}

HRESULT BaseImpl::get_MaxAutoExpoTimeAGain(uint32_t* microseconds, uint16_t* percent) {
  if (microseconds == nullptr && percent == nullptr) return E_POINTER;
  if (microseconds) *microseconds = pl->aeMaxTime;
  if (percent) *percent = pl->aeMaxGain;
  return S_OK;
}

// The lower limits are the controller's and the engine's own: they never
// touch the upper ones.
HRESULT BaseImpl::put_MinAutoExpoTimeAGain(uint32_t microseconds, uint16_t percent) {
  if (microseconds == 0) microseconds = kAeMinTimeFloor;
  if (percent == 0) percent = kAeMinGainFloor;
  if (microseconds < kAeMinTimeFloor || percent < kAeMinGainFloor) return E_INVALIDARG;
  pl->aeMinTime = std::max(microseconds, pl->expoMin);
  pl->aeMinGain = std::max(percent, modelDesc.gain_min);
  pl->WithEngine([&](auto& e) { PL_SetAeMinLimits(&e, pl->aeMinTime, pl->aeMinGain); });
  return S_OK;
}

HRESULT BaseImpl::get_MinAutoExpoTimeAGain(uint32_t* microseconds, uint16_t* percent) {
  if (microseconds == nullptr && percent == nullptr) return E_POINTER;
  if (microseconds) *microseconds = pl->aeMinTime;
  if (percent) *percent = pl->aeMinGain;
  return S_OK;
}

// --- Times of trigger and video mode ----------------------------------------------------------

HRESULT BaseImpl::put_ModeExpoTime(int32_t trigger_mode, uint32_t microseconds) {
  if (!(modelFlags & (kModelTrigSoft | kModelTrigExt))) return E_NOTIMPL;
  const bool trigger = trigger_mode != 0;
  (trigger ? pl->triggerModeTime : pl->videoModeTime) = microseconds;
  // The time of the mode the camera is in applies at once.
  if (trigger == (dev->trigger_mode != 0)) pl->put_ExpoTime(microseconds);
  configuration->PutU32(trigger ? "TriggerModeTime" : "VideoModeTime", microseconds);
  return S_OK;
}

HRESULT BaseImpl::get_ModeExpoTime(int32_t trigger_mode, uint32_t* microseconds) {
  if (microseconds == nullptr) return E_POINTER;
  if (!(modelFlags & (kModelTrigSoft | kModelTrigExt))) return E_NOTIMPL;
  *microseconds = trigger_mode != 0 ? pl->triggerModeTime : pl->videoModeTime;
  return S_OK;
}

// --- Mains frequency --------------------------------------------------------------------------

HRESULT BaseImpl::put_HZ(int32_t mode) {
  return pl->PL_SetLightFrquency(static_cast<uint8_t>(mode));
}

HRESULT BaseImpl::get_HZ(int32_t* mode) {
  if (mode == nullptr) return E_POINTER;
  uint8_t value = 0;
  if (!ReadSetting(*pl, &PlSettings::lightFrequency, &value)) return E_UNEXPECTED;
  *mode = value;
  return S_OK;
}

// --- Regions
// --------------------------------------------------------------------------------------

bool BaseImpl::PutRegions(const Rect* rect, uint32_t which) {
  if (rect == nullptr) return false;
  bool taken = false;
  pl->WithEngine([&](auto& e) {
    if (!RectInside(*rect, e.outWidth, e.outHeight)) return;
    PL_SetRegions(&e, which, ScaleRect(*rect, e.outWidth, e.outHeight, e.rawWidth, e.rawHeight));
    taken = true;
  });
  return taken;
}

bool BaseImpl::GetRegion(uint32_t which, Rect* rect) {
  return pl->WithEngine([&](auto& e) {
    *rect = ScaleRect(PL_RegionNow(e, static_cast<PlRegion>(which)), e.rawWidth, e.rawHeight,
                      e.outWidth, e.outHeight);
  });
}

HRESULT BaseImpl::put_AEAuxRect(const Rect* rect) {
  if (!PutRegions(rect, kPlRegionAe)) return E_INVALIDARG;
  if (modelFlags & kModelIsp) pl->PlbApplyAeRect();
  return S_OK;
}

HRESULT BaseImpl::get_AEAuxRect(Rect* rect) {
  if (rect == nullptr) return E_POINTER;
  return GetRegion(kPlRegionAe, rect) ? S_OK : E_UNEXPECTED;
}

HRESULT BaseImpl::put_AuxRect(const Rect* rect) {
  if (!PutRegions(rect, kPlRegionAe | kPlRegionAwb | kPlRegionAbb)) return E_UNEXPECTED;
  pl->PlbApplyIspRects();
  return S_OK;
}

HRESULT BaseImpl::get_AuxRect(Rect* rect) {
  if (rect == nullptr) return E_POINTER;
  return pl->get_AwbRect(rect);
}

HRESULT BaseImpl::put_AuxRectShow(int32_t show) { return pl->put_AuxRectShow(show != 0); }

HRESULT BaseImpl::get_AuxRectShow(int32_t* show) {
  if (show == nullptr) return E_POINTER;
  return pl->WithEngine([&](auto& e) { *show = e.auxRectShow.load(); }) ? S_OK : E_UNEXPECTED;
}

}  // namespace zecam
