// One field of the settings block of the engine in use, read as the camera
// instance's getters read it: under the engine's settings lock, since the
// setters write the block under it while frames run.
#ifndef ZECAM_API_ENGINE_SETTING_H
#define ZECAM_API_ENGINE_SETTING_H

#include "pipeline/pl_settings.h"
#include "pipeline/plbase.h"

namespace zecam {

// Copies `field` of the engine in use (the 8-bit engine, else the 16-bit
// one) into `out`; false, with `out` untouched, without an engine.
template <typename V>
bool ReadSetting(PlBase& pl, V PlSettings::*field, V* out) {
  return pl.WithEngine([&](auto& e) {
    MutexLock lock(e.settingsLock);
    *out = e.settings.*field;
  });
}

}  // namespace zecam

#endif  // ZECAM_API_ENGINE_SETTING_H
