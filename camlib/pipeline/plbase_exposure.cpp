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
