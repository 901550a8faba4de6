// Recording bodies of the engine's exposure operations; see the header.

#include "pipeline/pl_exposure.h"

#include <algorithm>

namespace zecam {

template <typename T>
void PL_SetAutoExpoEnable(PlEngine<T>* e, int32_t mode) {
  if (!e) return;
  MutexLock lock(e->settingsLock);
  e->settings.aeEnable = std::clamp(mode, 0, 2);
}

template <typename T>
void PL_SetExpoTime(PlEngine<T>* e, uint32_t microseconds) {
  if (!e) return;
  MutexLock lock(e->settingsLock);
  e->settings.expoTime = std::clamp(microseconds, e->expoMin, std::max(e->expoMin, e->expoMax));
  e->realExpoTime = e->settings.expoTime;
}

template void PL_SetAutoExpoEnable<uint8_t>(PlEngine<uint8_t>*, int32_t);
template void PL_SetAutoExpoEnable<uint16_t>(PlEngine<uint16_t>*, int32_t);
template void PL_SetExpoTime<uint8_t>(PlEngine<uint8_t>*, uint32_t);
template void PL_SetExpoTime<uint16_t>(PlEngine<uint16_t>*, uint32_t);

}  // namespace zecam
