// The two start steps of a stream, the engine's start and stop, and its
// deletion.
//
// `InitPipeLineStep1` runs from the model's resolution set-up before the
// device streams; `InitPipeLineStep2` after the device has started.  The
// second step starts the engine's workers and re-sends, in a fixed order,
// every device-side setting the controller recorded while the stream was
// stopped.

#include "pipeline/pl_start_stop.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "api/implcfg.h"
#include "api/log.h"
#include "pipeline/balance.h"
#include "pipeline/pl_colour_pass.h"
#include "pipeline/pl_engine_settings.h"
#include "pipeline/pl_exposure.h"
#include "pipeline/pl_table_builders.h"
#include "pipeline/plbase.h"

namespace zecam {
namespace {

// Brings a stream's engine up and down and copies the controller's recorded state into both engine
// and device. Step 1 fixes the resolution index and exposure limits that step 2 builds on: the
// index picks the config key for the frame rate and the defect list. Step 2 then tunes the device,
// starts the workers through `PL_Start` and finishes with the settings that go through the
// controller's own setters. One controller drives either an 8-bit or a 16-bit engine, so the start
// and stop functions are templates on the sample type. Deletion goes through `PL_Stop`, so the
// workers end before the engine's memory does.
constexpr uint64_t kModelTriggerModes = kModelTrigSoft | kModelTrigExt;

}  // namespace

template <typename T>
void PL_Start(PlEngine<T>* e, unsigned cpu_count) {
  ZLOG_DEBUG("%s", "PL_Start");
  if (!e) return;
  // A count of 0 means no worker threads are started; the exposure step below still runs.
  const unsigned workers = SelectWorkerCount(e->ModelFlags(), cpu_count, e->multiThread != 0);
  if (workers) {
    ZLOG_DEBUG("%s: thread = %u", "PL_Start", workers);
    PL_StartWorkers(*e, workers);
  }
  if (e->settings.aeEnable) PL_SetAutoExpoEnable(e, e->settings.aeEnable);
}

template <typename T>
void PL_Stop(PlEngine<T>* e) {
  ZLOG_DEBUG("%s", "PL_Stop");
  if (!e) return;
  PL_StopWorkers(*e);
}

template <typename T>
void PL_Delete(std::unique_ptr<PlEngine<T>>& engine) {
  ZLOG_DEBUG("%s", "PL_Delete");
  if (!engine) return;
  PL_Stop(engine.get());
  // The workers use the engine, so it is released only after `PL_Stop`; the caller's pointer is
  // null afterwards, which makes a second call harmless.
  engine.reset();
}

// The template bodies live in this source file, so other files can link only against the sample
// types instantiated here.
template void PL_Start<uint8_t>(PlEngine<uint8_t>*, unsigned);
template void PL_Start<uint16_t>(PlEngine<uint16_t>*, unsigned);
template void PL_Stop<uint8_t>(PlEngine<uint8_t>*);
template void PL_Stop<uint16_t>(PlEngine<uint16_t>*);
template void PL_Delete<uint8_t>(std::unique_ptr<PlEngine<uint8_t>>&);
template void PL_Delete<uint16_t>(std::unique_ptr<PlEngine<uint16_t>>&);

HRESULT PlBase::InitPipeLineStep1(uint8_t resolution_index) {
  ZLOG_DEBUG("%s, res = %hhu", "InitPipeLineStep1", resolution_index);
  deviceReady = 1;
  resolutionIndex = resolution_index;
  // An index beyond the table leaves the previous exposure limits and time in place.
  if (resolution_index < expoTable.size()) {
    const ExpoTableRow& row = expoTable[resolution_index];
    expoMin = row.min;
    expoMax = row.max;
    expoTime = row.def;
  }
  PlbInit(pixelFormat, false);
  // Either trigger flag is enough. The stored exposure time is loaded only while the device is out
  // of trigger mode, and the engine keeps its own time when the load fails.
  if ((ModelFlags() & kModelTriggerModes) && device && !device->trigger_mode) {
    uint32_t time = 0;
    if (PlbLoadModeExpoTime(false, &time)) WithEngine([&](auto& e) { PL_SetExpoTime(&e, time); });
  }
  if (ModelFlags() & kModelIsp) PlbIspEnable();
  // The controller and engine set-up above has already taken effect when this error is returned.
  if (!device) return E_UNEXPECTED;
  const bool anti_shutter = device->HasAntiShutter();
  if (anti_shutter && HasEngine()) {
    uint8_t value = 0;
    WithEngine([&](auto& e) { value = e.settings.antiShutter; });
    return device->SetAntiShutter(value);
  }
  // S_FALSE tells the caller that the device has an anti-shutter setting but no engine exists to
  // supply its value.
  return anti_shutter ? S_FALSE : S_OK;
}

void PlBase::InitPipeLineStep2() {
  ZLOG_DEBUG("%s", "InitPipeLineStep2");
  const uint64_t flags = ModelFlags();
  if (flags & kModelIsp) hasIsp = 1;
  // Read once, so the writes below that depend on it agree even if the flag changes meanwhile.
  const bool ready = deviceReady.load() != 0;

  // Precise frame rate and bandwidth.
  if (flags & kModelPreciseFrameRate) {
    if (preciseInUse) {
      char key[32];
      // The sample width is part of the key, so each width keeps its own rate per resolution:
      // index 2 gives "PreciseA2" with the 16-bit engine and "PreciseB2" otherwise.
      std::snprintf(key, sizeof key, "Precise%s%u", engine16 ? "A" : "B",
                    static_cast<unsigned>(resolutionIndex));
      if (config) {
        precise = config->Get<uint32_t>(key, precise, 0, UINT32_MAX);
        bandwidth = config->Get<uint8_t>("Bandwidth", bandwidth, 1, 100);
      }
      PlbSetBandwidth(bandwidth, false);
      const uint32_t fixed = PlbFixPrecise(precise);
      // A result of 0 is not sent, so the device keeps its current rate.
      if (fixed) SetPrecise(fixed);
    } else {
      const uint32_t max_speed = model->pub.maxspeed;
      // Speed levels count from 0, hence the added ones: with a top speed of 3, level 0 gives 25
      // percent, level 1 gives 50 and level 3 gives 100.
      PlbSetBandwidth((speed + 1u) * 100u / (max_speed + 1u), false);
      SetPrecise(PlbPreciseRange());
    }
  }
  if (device && device->HasDenoise()) {
    if (config) denoise = config->Get<uint8_t>("Denoise", denoise, 0, 100);
    if (denoise && ready) device->SetDenoise(denoise);
  }
  if (device && device->HasSharpening()) {
    if (config) {
      usmStrength = config->Get<uint16_t>("UsmStrength", usmStrength, 0, 500);
      usmRadius = config->Get<uint8_t>("UsmRadius", usmRadius, 1, 10);
      usmThreshold = config->Get<uint8_t>("UsmThreshold", usmThreshold, 0, 255);
    }
    // Repeated outside the config branch because without a config the recorded values have not
    // been range-checked here; a radius of 0 becomes 1.
    usmStrength = std::min<uint16_t>(usmStrength, 500);
    usmRadius = std::clamp<uint8_t>(usmRadius, 1, 10);
    if (usmStrength && ready) device->SetSharpening(usmStrength, usmRadius, usmThreshold);
  }

  // Engine start.
  if (engine8)
    PL_Start(engine8.get(), cpuCount);
  else
    PL_Start(engine16.get(), cpuCount);

  if (device && device->HasAePercent() && ready) {
    WithEngine([&](auto& e) {
      // Values above 100 are not sent.
      if (e.settings.aePercent <= 100) device->SetAePercent(e.settings.aePercent);
    });
  }
  if (testPattern && device) device->SetTestPattern(static_cast<int>(testPattern));
  if (highFullwell && device) device->SetHighFullwell(1);

  if (flags & kModelIsp) {
    if (RawMode() && hasIsp && device) {
      static constexpr int32_t kUnitGains[3] = {256, 256, 256};
      static constexpr uint16_t kNoBlack[3] = {0, 0, 0};
      static constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      if (RawMode()) device->IspSetWB(kUnitGains);
      if (RawMode()) device->IspSetBB(kNoBlack);
      if (RawMode()) device->IspSetMatrix(kIdentity);
      const uint32_t bits = PlbMaxBitDepth();
      // One entry per sample value: 12 bits give 4096 entries, the last holding 4095. At 16 bits
      // the last is 65535, which still fits the element type.
      std::vector<uint16_t> identity(size_t{1} << bits);
      for (size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<uint16_t>(i);
      // The gamma entry of the callback table stays silent in RAW mode, so
      // the identity table goes to the device directly.
      if (!device->SkipIspGamma()) device->IspSetGamma(identity.data(), bits);
    }
    WithEngine([&](auto& e) {
      double combined[9];
      const auto colour = e.tables.Snapshot().colour;
      // The matrix is fixed point with 14 fraction bits: 16384 becomes 1.0 and 8192 becomes 0.5.
      for (int i = 0; i < 9; ++i) combined[i] = colour->matrixFixed[i] / 16384.0;
      IspColorMatrix(combined);
      PL_UpdateToneLut(e);
      PL_UpdateWbGain(e);
    });
  }

  PlbRefreshExpo();
  if (!defectLoaded) PlbInitDefect();

  // The defect list of the mode, prepared for the processing size.
  const int list = PlbDefectListIndex(resolutionIndex);
  int width = 0, height = 0;
  ProcessingSize(&width, &height);
  // Must precede taking the pointer below, since preparing works on the list whose entries it
  // refers to.
  PlbPrepareDefectList(list, width, height);
  if (list >= 0 && static_cast<size_t>(list) < defectLists.size()) {
    const DefectList& current = defectLists[static_cast<size_t>(list)];
    defectCount = current.count > 0 ? static_cast<uint32_t>(current.count) : 0;
    // Points into the list's own storage, so code that resizes or replaces those entries must set
    // this again.
    defectCurrent = defectCount ? current.entries.data() : nullptr;
  } else {
    defectCount = 0;
    defectCurrent = nullptr;
  }

  // Device settings, in this order.
  put_BlackLevel(blackLevel);
  put_TECTarget(tecTarget);
  put_Fan(fanSpeed);
  put_TEC(tec);
  put_Heat(heat);
  put_LightSource(lightSource);
  if ((flags & kModelCg) && ready && device) device->SetCG(PL_GetCG(), 0);
  PlbApplyIspRects();

  PlbRestoreLevelRange();
  PlbRestoreGlobalResetMode();
}

}  // namespace zecam
