// Options that reach the device or the pipeline: cooling, the linear table
// switch, the tone curve, the colour matrix and initial white-balance
// switches, the exposure policy, the demosaic methods, the black level,
// conversion gain, the flat-field and dark-field status words and
// sharpening.
//
// Most of them forward to the camera instance's typed operations or to the
// pipeline controller; the engine values that no controller operation owns
// (curve bits, exposure policy, demosaic methods) are written here under
// the engine's settings lock.

#include "api/baseimpl.h"
#include "api/log.h"
#include "api/option_handlers.h"
#include "api/vexocam_option.h"
#include "pipeline/pixel_format.h"
#include "pipeline/pl_exposure.h"
#include "pipeline/pl_table_builders.h"
#include "pipeline/plbase.h"

namespace zecam::options {
namespace {

constexpr uint8_t kDemosaicMethodMax = 4;

// Switches one of the model's colour defaults (its colour matrix, its
// initial white-balance gains) on or off and has the controller apply it.
HRESULT SwitchModelDefault(BaseImpl& cam, uint8_t& use, int32_t value, void (PlBase::*apply)()) {
  const uint8_t on = AsFlag(value);
  if (use == on) return S_FALSE;
  use = on;
  (cam.pl->*apply)();
  return S_OK;
}

// The packed sharpening word: strength, radius << 16, threshold << 24.
int32_t SharpeningWord(uint32_t strength, uint32_t radius, uint32_t threshold) {
  return static_cast<int32_t>(strength | radius << 16 | threshold << 24);
}

// Which methods a demosaic option sets and reads.
struct DemosaicTarget {
  bool video;
  bool still;
};

DemosaicTarget DemosaicTargetOf(uint32_t code) {
  if (code == OptionCode(VexocamOption::DEMOSAIC_VIDEO)) return {true, false};
  if (code == OptionCode(VexocamOption::DEMOSAIC_STILL)) return {false, true};
  return {true, true};
}

}  // namespace

// --- Cooling ---------------------------------------------------------------------------------

HRESULT PutFan(BaseImpl& cam, uint32_t, int32_t value) { return cam.put_Fan(value & 0xFFFF); }

HRESULT GetFan(BaseImpl& cam, uint32_t, int32_t* value) {
  uint16_t speed = 0;
  const HRESULT hr = cam.get_Fan(&speed);
  if (Succeeded(hr)) *value = speed;
  return hr;
}

HRESULT PutTec(BaseImpl& cam, uint32_t, int32_t value) { return cam.put_TEC(AsFlag(value)); }

HRESULT GetTec(BaseImpl& cam, uint32_t, int32_t* value) {
  int32_t on = 0;
  const HRESULT hr = cam.get_TEC(&on);
  if (Succeeded(hr)) *value = AsFlag(on);
  return hr;
}

HRESULT PutTecTarget(BaseImpl& cam, uint32_t, int32_t value) { return cam.put_TECTarget(value); }

HRESULT GetTecTarget(BaseImpl& cam, uint32_t, int32_t* value) {
  return cam.get_TECTarget(value);
}

// --- Linear table, tone curve ------------------------------------------------------------------

HRESULT PutLinear(BaseImpl& cam, uint32_t, int32_t value) {
  int32_t flags = 0;
  cam.get_PipelineFlags(&flags);
  flags = value != 0 ? (flags | kPipelineLinear) : (flags & ~int32_t{kPipelineLinear});
  return cam.put_PipelineFlags(flags);
}

HRESULT GetLinear(BaseImpl& cam, uint32_t, int32_t* value) {
  int32_t flags = 0;
  const HRESULT hr = cam.get_PipelineFlags(&flags);
  if (Succeeded(hr)) *value = (flags & kPipelineLinear) ? 1 : 0;
  return hr;
}

bool HasToneCurves(BaseImpl& cam) { return cam.modelDesc.curve_supported != 0; }

// 0 none, 1 the fixed curve, 2 the filmic curve.
HRESULT PutCurve(BaseImpl& cam, uint32_t, int32_t value) {
  const auto curve = static_cast<uint32_t>(value);
  if (curve > 2) return E_INVALIDARG;
  if (value == cam.pl->get_Curve()) return S_FALSE;
  if (!HasWorkingEngine(cam)) return E_UNEXPECTED;
  ZLOG_DEBUG("%s: %d", "PL_SetCurve", value);
  if (!HasToneCurves(cam)) return E_NOTIMPL;
  uint32_t bits = 0;
  if (curve == 1) bits = kProcCurve1;
  if (curve == 2) bits = kProcCurve2;
  HRESULT hr = S_FALSE;
  WithWorkingEngine(cam, [&](auto& e) {
    {
      MutexLock lock(e.settingsLock);
      const uint32_t flags = (e.settings.procFlags & ~kProcCurveMask) | bits;
      if (flags == e.settings.procFlags) return;
      e.settings.procFlags = flags;
    }
    hr = S_OK;
    // A camera with its own processor takes the curve folded into its tone
    // table; the software stage reads the bits each frame.
    if (cam.modelFlags & kModelIsp) PL_UpdateToneLut(e);
  });
  return hr;
}

HRESULT GetCurve(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.pl->get_Curve();
  return S_OK;
}

// --- Colour matrix and initial white-balance switches ------------------------------------------

HRESULT PutColorMatrix(BaseImpl& cam, uint32_t, int32_t value) {
  return SwitchModelDefault(cam, cam.pl->useColorMatrix, value, &PlBase::PlbApplyColorMatrix);
}

HRESULT GetColorMatrix(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.pl->useColorMatrix;
  return S_OK;
}

HRESULT PutWbGain(BaseImpl& cam, uint32_t, int32_t value) {
  return SwitchModelDefault(cam, cam.pl->useInitWbGain, value, &PlBase::PlbApplyInitWBGain);
}

HRESULT GetWbGain(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.pl->useInitWbGain;
  return S_OK;
}

// --- Automatic-exposure policy -----------------------------------------------------------------

// 0 time only, 1 time first, 2 gain only, 3 gain first.
HRESULT PutAePolicy(BaseImpl& cam, uint32_t, int32_t value) {
  if (static_cast<uint32_t>(value) > 3) return E_INVALIDARG;
  const auto policy = static_cast<uint8_t>(value);
  HRESULT hr = E_UNEXPECTED;
  cam.pl->WithEngine([&](auto& e) {
    uint8_t now = 0;
    {
      MutexLock lock(e.settingsLock);
      now = e.settings.aePolicy;
    }
    if (now == policy) {
      hr = S_FALSE;
      return;
    }
    ZLOG_DEBUG("%s: %hhu", "PL_SetAePolicy", policy);
    PL_SetAutoExpoPolicy(&e, policy);
    hr = S_OK;
  });
  return hr;
}

HRESULT GetAePolicy(BaseImpl& cam, uint32_t, int32_t* value) {
  return cam.pl->WithEngine([&](auto& e) {
    MutexLock lock(e.settingsLock);
    *value = e.settings.aePolicy;
  })
             ? S_OK
             : E_UNEXPECTED;
}

// --- Demosaic methods --------------------------------------------------------------------------

// DEMOSAIC sets the video and the still method, DEMOSAIC_VIDEO and
// DEMOSAIC_STILL one each; only the value's low byte counts as the method.
HRESULT PutDemosaic(BaseImpl& cam, uint32_t code, int32_t value) {
  const DemosaicTarget target = DemosaicTargetOf(code);
  HRESULT hr = E_UNEXPECTED;
  cam.pl->WithEngine([&](auto& e) {
    MutexLock lock(e.settingsLock);
    uint8_t& video = e.settings.videoDemosaic;
    uint8_t& still = e.settings.stillDemosaic;
    if ((!target.video || video == value) && (!target.still || still == value)) {
      hr = S_FALSE;
      return;
    }
    const auto method = static_cast<uint8_t>(value);
    if (method > kDemosaicMethodMax) {
      hr = E_INVALIDARG;
      return;
    }
    const bool held = (!target.video || video == method) && (!target.still || still == method);
    if (target.video) video = method;
    if (target.still) still = method;
    // Only DEMOSAIC_VIDEO answers S_OK when the engine held the method
    // already (its value differed in the upper bytes).
    hr = held && target.still ? S_FALSE : S_OK;
  });
  return hr;
}

// DEMOSAIC reads the method the two share, or the video method on a model
// without still resolutions.
HRESULT GetDemosaic(BaseImpl& cam, uint32_t code, int32_t* value) {
  const DemosaicTarget target = DemosaicTargetOf(code);
  // get_Demosaic's kinds: 0 the common method, 1 video, 2 still.
  const bool both = target.video && target.still;
  const int32_t kind = both ? (cam.modelDesc.pub.still == 0 ? 1 : 0) : (target.video ? 1 : 2);
  uint8_t method = 0;
  const HRESULT hr = cam.pl->get_Demosaic(kind, &method);
  if (Succeeded(hr)) *value = method;
  return hr;
}

// --- Black level -------------------------------------------------------------------------------

// In 8-bit units while a model with wide formats delivers 8-bit samples,
// else in sensor units.  Out of range is refused before any conversion, so
// nothing wraps or is cut to 16 bits.
HRESULT PutBlackLevel(BaseImpl& cam, uint32_t, int32_t value) {
  uint16_t current = 0;
  if (cam.pl->get_BlackLevel(&current) == S_OK && value == current) return S_FALSE;
  const uint64_t flags = cam.modelFlags;
  if (!(flags & kModelBlackLevel)) return E_NOTIMPL;
  const BlackLevelScale scale = BlackLevelScaleOf(flags);
  const int shift = ModelHasWide(flags) && !PixFmtIsWide(cam.pl->pixelFormat) ? scale.shift : 0;
  const uint32_t max = uint32_t{scale.max} >> shift;
  if (value < 0 || static_cast<uint32_t>(value) > max) return E_INVALIDARG;
  return cam.pl->put_BlackLevel(static_cast<uint16_t>(static_cast<uint32_t>(value) << shift));
}

HRESULT GetBlackLevel(BaseImpl& cam, uint32_t, int32_t* value) {
  uint16_t level = 0;
  const HRESULT hr = cam.pl->get_BlackLevel(&level);
  if (Succeeded(hr)) *value = level;
  return hr;
}

// Always sensor units.
HRESULT PutBlackLevelSensor(BaseImpl& cam, uint32_t, int32_t value) {
  const uint64_t flags = cam.modelFlags;
  if (!(flags & kModelBlackLevel)) return E_NOTIMPL;
  if (value == cam.pl->blackLevel) return S_FALSE;
  if (value < 0 || static_cast<uint32_t>(value) > BlackLevelScaleOf(flags).max)
    return E_INVALIDARG;
  return cam.pl->put_BlackLevel(static_cast<uint16_t>(value));
}

HRESULT GetBlackLevelSensor(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.pl->blackLevel;
  return S_OK;
}

// --- Conversion gain ---------------------------------------------------------------------------

HRESULT PutCg(BaseImpl& cam, uint32_t, int32_t value) {
  const uint32_t max = (cam.modelFlags & kModelCgHdr) ? 2 : 1;
  const auto level = static_cast<uint32_t>(value);
  if (level > max) return E_INVALIDARG;
  if (level == cam.pl->PL_GetCG()) return S_FALSE;
  return cam.pl->PL_SetCG(static_cast<uint8_t>(level));
}

HRESULT GetCg(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.pl->PL_GetCG();
  return S_OK;
}

// --- Flat-field and dark-field status ----------------------------------------------------------

HRESULT PutFfcStatus(BaseImpl& cam, uint32_t, int32_t value) {
  return cam.pl->PL_SetFfcStatus(static_cast<uint32_t>(value));
}

HRESULT GetFfcStatus(BaseImpl& cam, uint32_t, int32_t* value) {
  return cam.pl->PL_GetFfcStatus(value);
}

HRESULT PutDfcStatus(BaseImpl& cam, uint32_t, int32_t value) {
  return cam.pl->PL_SetDfcStatus(static_cast<uint32_t>(value));
}

HRESULT GetDfcStatus(BaseImpl& cam, uint32_t, int32_t* value) {
  return cam.pl->PL_GetDfcStatus(value);
}

// --- Sharpening --------------------------------------------------------------------------------

HRESULT PutSharpening(BaseImpl& cam, uint32_t, int32_t value) {
  return cam.pl->PL_SetUSM(static_cast<uint32_t>(value));
}

// A camera that sharpens itself reports what it was sent; otherwise the
// engine reports its values, and without one the answer is 0.
HRESULT GetSharpening(BaseImpl& cam, uint32_t, int32_t* value) {
  if (cam.dev->HasSharpening()) {
    *value = SharpeningWord(cam.pl->usmStrength, cam.pl->usmRadius, cam.pl->usmThreshold);
    return S_OK;
  }
  *value = 0;
  WithWorkingEngine(cam, [&](auto& e) {
    MutexLock lock(e.settingsLock);
    const uint32_t strength = (e.settings.procFlags & kProcUsmMask) >> kProcUsmShift;
    *value = SharpeningWord(strength, e.usmRadius, e.usmThreshold);
  });
  return S_OK;
}

}  // namespace zecam::options
