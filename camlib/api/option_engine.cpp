// Options kept by the pipeline controller and its processing engine: the
// row order, the automatic exposure's threshold, percent, anti-shutter
// value, trigger-mode switch and state, the byte order of the output, the
// precise frame rate and bandwidth, denoise and defect-pixel correction.
//
// Engine values are read and written under the engine's settings lock; the
// byte order changes the output's layout and so goes inside a restart.

#include <algorithm>
#include <cstdint>

#include "api/baseimpl.h"
#include "api/implcfg.h"
#include "api/log.h"
#include "api/option_handlers.h"
#include "pipeline/pl_exposure.h"
#include "pipeline/plbase.h"

namespace zecam::options {
namespace {

constexpr int32_t kAeThresholdMin = 2;
constexpr int32_t kAeThresholdMax = 15;
constexpr int32_t kPercentMax = 100;
constexpr int32_t kBandwidthMin = 1;

// Reads one engine setting under the settings lock: S_OK, or E_UNEXPECTED
// without an engine.
template <typename Read>
HRESULT ReadEngine(BaseImpl& cam, int32_t* value, Read read) {
  return cam.pl->WithEngine([&](auto& e) {
    MutexLock lock(e.settingsLock);
    *value = static_cast<int32_t>(read(e));
  })
             ? S_OK
             : E_UNEXPECTED;
}

}  // namespace

// --- Row order, automatic exposure ----------------------------------------------------------

HRESULT PutUpsideDown(BaseImpl& cam, uint32_t, int32_t value) {
  return PutSwitch(cam, cam.pl->upsideDown, value, /*stopped_only=*/true);
}

HRESULT GetUpsideDown(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.pl->upsideDown;
  return S_OK;
}

HRESULT PutAeThreshold(BaseImpl& cam, uint32_t, int32_t value) {
  if (value < kAeThresholdMin || value > kAeThresholdMax) return E_INVALIDARG;
  if (!cam.pl->HasEngine()) return E_UNEXPECTED;
  ZLOG_DEBUG("%s: %d", "PL_SetAeThreshold", value);
  cam.pl->WithEngine(
      [value](auto& e) { PL_SetAutoExpoThreshold(&e, static_cast<uint32_t>(value)); });
  return S_OK;
}

HRESULT GetAeThreshold(BaseImpl& cam, uint32_t, int32_t* value) {
  return ReadEngine(cam, value, [](auto& e) { return e.settings.aeThreshold; });
}

HRESULT PutAePercent(BaseImpl& cam, uint32_t, int32_t value) {
  if (static_cast<uint32_t>(value) > kPercentMax) return E_INVALIDARG;
  return cam.pl->put_AePercent(static_cast<uint8_t>(value));
}

HRESULT GetAePercent(BaseImpl& cam, uint32_t, int32_t* value) {
  return ReadEngine(cam, value, [](auto& e) { return e.settings.aePercent; });
}

HRESULT PutAntiShutter(BaseImpl& cam, uint32_t, int32_t value) {
  return cam.pl->put_AntiShutterEffect(static_cast<uint8_t>(value & 0xFF));
}

HRESULT GetAntiShutter(BaseImpl& cam, uint32_t, int32_t* value) {
  return ReadEngine(cam, value, [](auto& e) { return e.settings.antiShutter; });
}

HRESULT PutAeTrigger(BaseImpl& cam, uint32_t, int32_t value) {
  return PutSwitch(cam, cam.pl->autoExpoTrigger, value, /*stopped_only=*/false);
}

HRESULT GetAeTrigger(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.pl->autoExpoTrigger.load();
  return S_OK;
}

// The automatic exposure's state: -1 before its first evaluation, 0 while
// it adjusts, 1 once the picture is stable; 0 without an engine.
HRESULT GetEngineStat(BaseImpl& cam, uint32_t, int32_t* value) {
  if (Failed(ReadEngine(cam, value, [](auto& e) { return e.aeState; }))) *value = 0;
  return S_OK;
}

// --- Byte order ------------------------------------------------------------------------------

// Red and blue change places in every delivered pixel; a monochrome camera
// has nothing to swap.
HRESULT PutByteOrder(BaseImpl& cam, uint32_t, int32_t value) {
  if (cam.modelFlags & kModelMono) return S_FALSE;
  ZLOG_DEBUG("%s: BYTEORDER = %d", "putOption", value);
  const uint8_t bgr = AsFlag(value);
  if (bgr == cam.pl->bgr) return S_FALSE;
  return cam.RestartAround([&](bool) {
    cam.pl->bgr = bgr;
    cam.pl->WithEngine([bgr](auto& e) { PL_SetByteOrder(e, bgr); });
  });
}

HRESULT GetByteOrder(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.pl->bgr;
  return S_OK;
}

// --- Precise frame rate and bandwidth ----------------------------------------------------------

// The bounds the device works at; known only while streaming.
HRESULT GetPreciseFrameRateMax(BaseImpl& cam, uint32_t, int32_t* value) {
  if (!cam.Streaming()) return E_UNEXPECTED;
  *value = static_cast<int32_t>(cam.pl->PlbPreciseRange());
  return S_OK;
}

HRESULT GetPreciseFrameRateMin(BaseImpl& cam, uint32_t, int32_t* value) {
  if (!cam.Streaming()) return E_UNEXPECTED;
  *value = static_cast<int32_t>(std::max<uint32_t>(cam.dev->GetPreciseFrameRateMin(), 1));
  return S_OK;
}

// A rate within the device's bounds, taken up to the pipeline's upper
// bound; a taken rate is kept in the configuration for the resolution and
// sample width in use.
HRESULT PutPreciseFrameRate(BaseImpl& cam, uint32_t, int32_t value) {
  PlBase& pl = *cam.pl;
  const uint32_t device_min = cam.dev->GetPreciseFrameRateMin();
  const uint32_t device_max = cam.dev->GetPreciseFrameRateMax();
  if (int64_t{value} < int64_t{device_min} || int64_t{value} > int64_t{device_max})
    return E_INVALIDARG;
  const auto rate = static_cast<uint32_t>(value);
  const uint32_t stored = pl.precise.load();
  if (rate == stored) return S_FALSE;
  pl.preciseInUse = 1;
  const uint32_t lower = std::max<uint32_t>(device_min, 1);
  const uint32_t upper = pl.PlbPreciseRange();
  const uint32_t target = rate < lower ? lower : std::min(rate, upper);
  if (target == stored) {
    ZLOG_DEBUG("%s: ignore, %u, min = %u, max = %u", "SetPreciseLoose", rate, lower, upper);
    return S_FALSE;
  }
  if (const HRESULT hr = pl.SetPrecise(target); Failed(hr)) return hr;
  cam.configuration->PutPrecise(pl.precise.load(), pl.resolutionIndex, pl.engine16 ? 1 : 0);
  return S_OK;
}

HRESULT GetPreciseFrameRate(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = static_cast<int32_t>(cam.pl->precise.load());
  return S_OK;
}

HRESULT PutBandwidth(BaseImpl& cam, uint32_t, int32_t value) {
  if (value < kBandwidthMin || value > kPercentMax) return E_INVALIDARG;
  if (value == cam.pl->bandwidth) return S_FALSE;
  cam.pl->preciseInUse = 1;
  return cam.pl->SetBandwidthLoose(static_cast<uint32_t>(value));
}

HRESULT GetBandwidth(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.pl->bandwidth;
  return S_OK;
}

// --- Denoise, defect pixels --------------------------------------------------------------------

// The range comes before the device's capability.
HRESULT PutDenoise(BaseImpl& cam, uint32_t, int32_t value) {
  if (value < 0 || value > kPercentMax) return E_INVALIDARG;
  if (!cam.dev->HasDenoise()) return E_NOTIMPL;
  if (value == cam.pl->denoise) return S_FALSE;
  return cam.pl->put_Denoise(static_cast<uint8_t>(value));
}

HRESULT GetDenoise(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.pl->denoise;
  return S_OK;
}

HRESULT PutDefectPixel(BaseImpl& cam, uint32_t, int32_t value) {
  return cam.pl->WithEngine([value](auto& e) {
    MutexLock lock(e.settingsLock);
    uint32_t& flags = e.settings.procFlags;
    flags = value != 0 ? (flags | kProcHotPixelRepair) : (flags & ~kProcHotPixelRepair);
  })
             ? S_OK
             : E_UNEXPECTED;
}

// Without an engine the correction counts as on: a new engine starts with
// it.
HRESULT GetDefectPixel(BaseImpl& cam, uint32_t, int32_t* value) {
  if (Failed(ReadEngine(cam, value,
                        [](auto& e) { return (e.settings.procFlags & kProcHotPixelRepair) != 0; })))
    *value = 1;
  return S_OK;
}

}  // namespace zecam::options
