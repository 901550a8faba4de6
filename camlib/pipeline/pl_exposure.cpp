// The engine's exposure setters; see the header.

#include "pipeline/pl_exposure.h"

#include <algorithm>

#include "api/log.h"

namespace zecam {
namespace {

// Makes the next frame an evaluated one: the frame count is one short of
// the model's frame interval.
template <typename T>
void EvaluateNextFrame(PlEngine<T>& e) {
  e.aeFrameCount = static_cast<uint32_t>(e.model->ae_frame_interval) - 1;
}

// A setting that takes effect from the next frame, without a reset.
template <typename T, typename V>
void StoreLocked(PlEngine<T>* e, V PlSettings::*field, V value) {
  // The lock is a member of the engine, so the null check has to come before it.
  if (!e) return;
  MutexLock lock(e->settingsLock);
  e->settings.*field = value;
}

// A requested time or gain, clamped to [lo, hi]: also taken as handed on,
// so the automatic exposure starts its search over from it.  1.
template <typename T, typename V>
int StoreRequested(PlEngine<T>* e, V PlSettings::*field, V PlEngine<T>::*handed_on, V value,
                   V lo, V hi) {
  // std::clamp needs its lower bound not to exceed the upper one. Raising the upper bound to at
  // least lo keeps that true for an inverted range, where lo wins: with lo 100 and hi 50 every
  // request becomes 100.
  value = std::clamp(value, lo, std::max(lo, hi));
  MutexLock lock(e->settingsLock);
  e->settings.*field = value;
  e->*handed_on = value;
  // The count restarts at 0, not one short of the interval as for a new target, so a full interval
  // of frames passes before the new exposure is judged.
  e->aeFrameCount = 0;
  e->aeStatus = 0;
  return 1;
}

}  // namespace

template <typename T>
int PL_SetExpoTime(PlEngine<T>* e, uint32_t microseconds) {
  ZLOG_DEBUG("%s: %u", "PL_SetExpoTime", microseconds);
  if (!e) return 0;
  // The time range belongs to the engine, while the gain range in PL_SetExpoGain comes from the
  // model.
  return StoreRequested(e, &PlSettings::expoTime, &PlEngine<T>::realExpoTime, microseconds,
                        e->expoMin, e->expoMax);
}

template <typename T>
int PL_SetExpoGain(PlEngine<T>* e, uint16_t percent) {
  ZLOG_DEBUG("%s: %hu", "PL_SetExpoGain", percent);
  if (!e) return 0;
  return StoreRequested(e, &PlSettings::expoGain, &PlEngine<T>::realGain, percent,
                        e->model->gain_min, e->model->gain_max);
}

template <typename T>
void PL_SetAutoExpoEnable(PlEngine<T>* e, int32_t mode) {
  if (!e) return;
  MutexLock lock(e->settingsLock);
  // Switching off leaves the search state alone; only a non-zero mode resets it.
  if (mode != 0) {
    e->aeStatus = 0;
    EvaluateNextFrame(*e);
  }
  e->settings.aeEnable = mode;
}

template <typename T>
void PL_SetAutoExpoTarget(PlEngine<T>* e, uint8_t target) {
  ZLOG_DEBUG("%s: %hhu", "PL_SetAutoExpoTarget", target);
  if (!e) return;
  MutexLock lock(e->settingsLock);
  // Setting the same target again must not restart a search that is running or has settled.
  if (e->settings.aeTarget == target) return;
  e->aeStatus = 0;
  EvaluateNextFrame(*e);
  e->settings.aeTarget = target;
}

template <typename T>
void PL_SetAutoExpoPolicy(PlEngine<T>* e, uint8_t policy) {
  // The value is stored as passed, so the caller keeps it within 0 to 3.
  StoreLocked(e, &PlSettings::aePolicy, policy);
}

template <typename T>
void PL_SetAutoExpoThreshold(PlEngine<T>* e, uint32_t threshold) {
  StoreLocked(e, &PlSettings::aeThreshold, threshold);
}

template <typename T>
void PL_SetAutoExpoPercent(PlEngine<T>* e, uint8_t percent) {
  StoreLocked(e, &PlSettings::aePercent, percent);
}

template <typename T>
void PL_SetAeRect(PlEngine<T>* e, const Rect& relative) {
  if (!e) return;
  const Rect pixels = PL_RectFromRelative(*e, relative);
  MutexLock lock(e->settingsLock);
  // Both forms change under one lock, so PL_RegionNow returns the old rectangle or the new one,
  // never a mix of edges.
  e->settings.aeRect = relative;
  e->aeRectPx = pixels;
}

#define ZECAM_INSTANTIATE_EXPOSURE(T)                               \
  template int PL_SetExpoTime<T>(PlEngine<T>*, uint32_t);           \
  template int PL_SetExpoGain<T>(PlEngine<T>*, uint16_t);           \
  template void PL_SetAutoExpoEnable<T>(PlEngine<T>*, int32_t);     \
  template void PL_SetAutoExpoTarget<T>(PlEngine<T>*, uint8_t);     \
  template void PL_SetAutoExpoPolicy<T>(PlEngine<T>*, uint8_t);     \
  template void PL_SetAutoExpoThreshold<T>(PlEngine<T>*, uint32_t); \
  template void PL_SetAutoExpoPercent<T>(PlEngine<T>*, uint8_t);    \
  template void PL_SetAeRect<T>(PlEngine<T>*, const Rect&);
// The templates are defined in this source file, so a new setter must join the list above for both
// sample types or its callers will not link.
ZECAM_INSTANTIATE_EXPOSURE(uint8_t)
ZECAM_INSTANTIATE_EXPOSURE(uint16_t)
#undef ZECAM_INSTANTIATE_EXPOSURE

}  // namespace zecam
