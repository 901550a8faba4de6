// The controller's engine-side switches and getters: rotation, flip, the
// region marker, the caller's linear tables, the model's colour matrix and
// initial white-balance gains, the automatic-exposure limits, and the
// getters of engine state.
//
// Every one works on the engine in use (the 8-bit engine when there is one,
// else the 16-bit engine) and answers E_UNEXPECTED without one, unless it
// says otherwise.  Settings-block fields are written under the engine's
// settings lock and take effect from the next frame.

#include <algorithm>

#include "api/log.h"
#include "pipeline/balance.h"
#include "pipeline/pl_engine_settings.h"
#include "pipeline/pl_table_builders.h"
#include "pipeline/plbase.h"

namespace zecam {
namespace {

constexpr double kMatrixEpsilon = 1.0 / (1 << 23);
constexpr int32_t kUnitGain = 256;
constexpr uint32_t kAeTimeLimitDefault = 350000, kAeTimeLimitMax = 5000000;
constexpr uint16_t kAeGainLimitDefault = 500, kAeGainLimitMax = 5000;

// Gives the engine a colour matrix and rebuilds its colour tables, inside
// one table update so that no other colour rebuild reads a half-written
// matrix.
template <typename T>
void SetColorMatrix(PlEngine<T>& e, const double matrix[9]) {
  PlTableUpdate<T> update(e);
  std::copy(matrix, matrix + 9, e.colorMatrix);
  e.matrixEnabled = IsIdentityMatrix(matrix) ? 0 : 1;
  PL_BuildColorTables(e, update);
}

}  // namespace

HRESULT PlBase::PL_SetRotate(int32_t degrees) {
  ZLOG_DEBUG("%s: %d", "PL_SetRotate", degrees);
  uint32_t bit = 0;
  if (degrees == 90) bit = kProcRotate90;
  if (degrees == 180) bit = kProcRotate180;
  if (degrees == 270) bit = kProcRotate270;
  bool changed = false;
  const bool has_engine = WithEngine([&](auto& e) {
    MutexLock lock(e.settingsLock);
    const uint32_t flags = (e.settings.procFlags & ~kProcRotateMask) | bit;
    changed = flags != e.settings.procFlags;
    e.settings.procFlags = flags;
  });
  if (!has_engine) return E_UNEXPECTED;
  return changed ? S_OK : S_FALSE;
}

HRESULT PlBase::PL_GetRotate(int32_t* degrees) {
  if (!degrees) return E_POINTER;
  const uint32_t* flags = EngineProcFlags();
  if (!flags) return E_UNEXPECTED;
  *degrees = (*flags & kProcRotate90)    ? 90
             : (*flags & kProcRotate180) ? 180
             : (*flags & kProcRotate270) ? 270
                                         : 0;
  return S_OK;
}

HRESULT PlBase::put_Flip(uint8_t bits) {
  const bool has_engine = WithEngine([&](auto& e) {
    MutexLock lock(e.settingsLock);
    e.settings.flip = bits;
  });
  return has_engine ? S_OK : E_UNEXPECTED;
}

HRESULT PlBase::get_Flip(uint8_t* bits) {
  if (!bits) return E_POINTER;
  *bits = 0;
  return WithEngine([&](auto& e) { *bits = e.settings.flip; }) ? S_OK : E_UNEXPECTED;
}

HRESULT PlBase::put_AuxRectShow(bool show) {
  return WithEngine([&](auto& e) { e.auxRectShow = show ? 1 : 0; }) ? S_OK : E_UNEXPECTED;
}

void PlBase::put_Linear(const uint8_t* table8, const uint16_t* table16) {
  hooks.linear8 = table8;
  hooks.linear16 = table16;
  if (engine8 && table8) engine8->linearLut = table8;
  if (engine16 && table16) engine16->linearLut = table16;
}

void PlBase::PlbApplyColorMatrix() {
  if (!(colorMatrix[0] > kMatrixEpsilon)) return;
  WithEngine([&](auto& e) {
    double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (useColorMatrix) {
      std::copy(colorMatrix, colorMatrix + 9, matrix);
      NormalizeMatrixRows(matrix);
    }
    SetColorMatrix(e, matrix);
  });
}

void PlBase::PlbApplyInitWBGain() {
  if (initWbGain[0] <= 0) return;
  WithEngine([&](auto& e) {
    {
      MutexLock lock(e.wbLock);
      for (int c = 0; c < 3; ++c) e.initWbGain[c] = useInitWbGain ? initWbGain[c] : kUnitGain;
    }
    PL_UpdateWbGain(e);
  });
}

HRESULT PlBase::put_MaxAutoExpoTimeAGain(uint32_t time, uint16_t gain) {
  if (time > kAeTimeLimitMax || gain > kAeGainLimitMax) return E_INVALIDARG;
  if (time == 0) time = kAeTimeLimitDefault;
  if (gain == 0) gain = kAeGainLimitDefault;
  aeMaxTime = time < expoMin ? kAeTimeLimitDefault : std::min(time, expoMax);
  if (model) {
    aeMaxGain = gain < model->gain_min    ? kAeGainLimitDefault
                : gain >= model->gain_max ? model->gain_max
                                          : gain;
  } else {
    aeMaxGain = gain;
  }
  WithEngine([&](auto& e) { PL_SetAeLimits(&e, aeMaxTime, aeMaxGain); });
  return S_OK;
}

HRESULT PlBase::get_ExpoAGain(uint16_t* gain) {
  if (!gain) return E_POINTER;
  const bool has_engine = WithEngine([&](auto& e) {
    MutexLock lock(e.settingsLock);
    *gain = e.settings.expoGain;
  });
  if (has_engine) return S_OK;
  *gain = model ? model->gain_default : 0;
  return E_UNEXPECTED;
}

HRESULT PlBase::get_Demosaic(int32_t kind, uint8_t* method) {
  if (!method) return E_UNEXPECTED;
  HRESULT hr = E_UNEXPECTED;
  WithEngine([&](auto& e) {
    const uint8_t video = e.settings.videoDemosaic;
    const uint8_t still = e.settings.stillDemosaic;
    hr = S_OK;
    if (kind == 1) {
      *method = video;
    } else if (kind == 2) {
      *method = still;
    } else if (kind == 0 && video == still) {
      *method = video;
    } else {
      hr = E_INVALIDARG;
    }
  });
  return hr;
}

int32_t PlBase::get_Curve() {
  if (!model || !model->curve_supported) return 0;
  // The 16-bit engine only counts on a model that has a wide format.
  const uint32_t* flags = engine8                                    ? &engine8->settings.procFlags
                          : (engine16 && ModelHasWide(ModelFlags())) ? &engine16->settings.procFlags
                                                                     : nullptr;
  if (!flags) return 0;
  if (*flags & kProcCurve1) return 1;
  if (*flags & kProcCurve2) return 2;
  return 0;
}

uint8_t PlBase::get_PipelineFlags() {
  uint8_t flags = 0;
  WithEngine([&](auto& e) { flags = e.settings.pipelineFlags; });
  return flags;
}

}  // namespace zecam
