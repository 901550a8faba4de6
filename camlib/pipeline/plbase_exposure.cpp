// The controller's exposure hand-over, precise frame rate, defect-table
// loading and level-range steps as the start sequence calls them.
//
// The exposure, defect and level-range stages own the full behaviour of
// these operations; the bodies here record the values so that the start
// sequence and its order are complete, and send what the device interface
// takes as it stands.

#include <algorithm>

#include "api/implcfg.h"
#include "pipeline/pl_exposure.h"
#include "pipeline/plbase.h"

namespace zecam {

void PlBase::ExpoProcBoth(uint16_t gain) { sentGain = gain; }

void PlBase::PlbRefreshExpo() {}

uint32_t PlBase::PlbExpoTime() const {
  uint32_t time = 0;
  if (engine8)
    time = engine8->realExpoTime;
  else if (engine16)
    time = engine16->realExpoTime;
  return time != 0 ? time : expoMin;
}

HRESULT PlBase::PlbRefreshExpoTime() {
  if (!device || !device->IsAlive()) return S_FALSE;
  sentExpoTime = PlbExpoTime();
  return device->SetExpoTime(sentExpoTime);
}

HRESULT PlBase::PlbRefreshExpoGain() {
  if (!device || !device->IsAlive()) return S_FALSE;
  uint16_t gain = model ? model->gain_default : 100;
  WithEngine([&](auto& e) { gain = e.settings.expoGain; });
  sentGain = gain;
  return device->SetExpoGain(gain);
}

HRESULT PlBase::PlbSetSpeed(uint16_t level, bool force) {
  if (!force && level == speed) return S_FALSE;
  speed = level;
  HRESULT hr = S_OK;
  if (ModelFlags() & kModelPreciseFrameRate) {
    const uint32_t max_speed = model->pub.maxspeed;
    hr = PlbSetBandwidth((level + 1u) * 100u / (max_speed + 1u), 0);
  } else if (device && device->IsAlive()) {
    hr = device->SetSpeed(level);
  }
  const HRESULT expo = PlbRefreshExpoTime();
  return Failed(hr) ? hr : expo;
}

void PlBase::PlbApplyModeExpoTime() {
  if (!config || !config->HasTree()) return;
  const uint32_t time = device && device->trigger_mode ? triggerModeTime : videoModeTime;
  WithEngine([&](auto& e) { PL_SetExpoTime(&e, time); });
}

HRESULT PlBase::PlbSetBandwidth(uint32_t percent, int precise_rate) {
  bandwidth = static_cast<uint8_t>(std::clamp<uint32_t>(percent, 1, 100));
  return DeviceWrite([&] { return device->SetBandwidth(bandwidth, precise_rate); });
}

uint32_t PlBase::PlbFixPrecise(uint32_t value) {
  if (!device || value == 0) return value;
  uint32_t min = device->GetPreciseFrameRateMin();
  if (min == 0) min = 1;
  return std::clamp(value, min, std::max(min, PlbPreciseRange()));
}

void PlBase::SetPrecise(uint32_t value) { precise = value; }

void PlBase::PlbInitDefect() { defectLoaded = 1; }

void PlBase::SetLevelRangeV2(int16_t mode, const uint8_t*, const uint8_t*) {
  levelRangeMode = mode;
}

}  // namespace zecam
