// The camera instance's preset interface and its factory reset.
//
// The list and the records are the pipeline controller's; the instance
// checks the caller's arguments and, when a preset is applied to a running
// stream, stops and restarts it around what the stream threads must not
// see change: the turn by 90 degrees, the binning code and the pixel
// format.  The defaults preset (-1) also resets the camera to its factory
// state; at another resolution than the default one that needs the whole
// device start again, which keeps the caller's delivery as it was started.

#include <cstring>

#include "api/baseimpl.h"
#include "api/log.h"
#include "pipeline/plbase.h"

namespace zecam {
namespace {

constexpr uint64_t kModelTriggerModes = kModelTrigSoft | kModelTrigExt;
constexpr size_t kPresetSetNameBytes = 64;

bool TurnedBy90(const PresetRecord& record) {
  const uint32_t proc = PresetGet<uint32_t>(record, preset_field::kProcFlags);
  return (proc & (kProcRotate90 | kProcRotate270)) != 0;
}

}  // namespace

HRESULT BaseImpl::get_PresetCount() { return static_cast<HRESULT>(pl->presets.size()); }

HRESULT BaseImpl::get_PresetName(char* name) {
  if (!name) return E_POINTER;
  std::memcpy(name, pl->presetName, kPresetSetNameBytes);
  return S_OK;
}

HRESULT BaseImpl::get_Preset(uint32_t index, PresetRecord* record) {
  if (!record) return E_POINTER;
  if (index < pl->presets.size())
    *record = pl->presets[index];
  else
    record->fill(0);
  return S_OK;
}

// The settings argument has no meaning for the capture.
HRESULT BaseImpl::add_Preset(const char* name, const void*) { return pl->PlbAddPreset(name); }

HRESULT BaseImpl::update_Preset(uint32_t index, const void*) { return pl->PlbUpdatePreset(index); }

HRESULT BaseImpl::put_Presets(const PresetRecord* records, uint32_t count) {
  if (!records && count != 0) return E_POINTER;
  return pl->PlbReplacePresets(records, count);
}

HRESULT BaseImpl::apply_Preset(int32_t index) {
  ZLOG_DEBUG("%s: %d", "apply_Preset", index);
  // A stream thread cannot stop the stream it runs in.
  if (const HRESULT hr = CheckWrongThread(); Failed(hr)) return hr;
  PresetRecord record;
  uint8_t format = 0;
  if (const int result = pl->PlbPresetToApply(index, &record, &format); result < 0) return result;
  const uint8_t binning = record[preset_field::kBinning];
  const bool defaults = index == -1;
  const auto apply = [&] {
    pl->PlbApplyPreset(record, format);
    dev->binning = binning;
  };

  if (!Streaming()) {
    apply();
    pl->SetPixelFormat(format, /*preset_load=*/true, /*started=*/false);
    if (defaults) ResetToFactory();
    return S_OK;
  }

  if (!defaults) {
    const bool restart = binning != dev->binning || TurnedBy90(record) != pl->PlbIsRotated90() ||
                         format != pl->pixelFormat;
    if (!restart) {
      apply();
      return S_OK;
    }
    return RestartAround([&](bool) {
      apply();
      pl->SetPixelFormat(format, /*preset_load=*/true, /*started=*/true);
    });
  }

  if (currentResolution == modelDesc.default_res) {
    // The device keeps streaming at its resolution; the restart programs
    // it again, so the region the reset cleared reaches the sensor.
    const HRESULT hr = RestartAround([&](bool) {
      apply();
      ResetToFactory();
      dev->full_restart = 1;
      pl->SetPixelFormat(format, /*preset_load=*/true, /*started=*/true);
    });
    if (Failed(hr)) return hr;
    if (modelFlags & kModelTriggerModes) {
      dev->ApplyTriggerMode();
      pl->PlbRestoreGlobalResetMode();
    }
    ApplyRealtimeMode();
    return S_OK;
  }

  // Another resolution: the device stops and starts again at the default
  // one, delivering as the caller started it (mode, queues, callbacks).
  // Nothing is written back to the configuration's source in between.
  stop_step();
  StopPipelineAndDevice(/*write_back=*/false);
  apply();
  ResetToFactory();
  pl->SetPixelFormat(format, /*preset_load=*/true, /*started=*/false);
  if (const HRESULT hr = start_step(true); Failed(hr)) {
    ZLOG_ERROR("%s: start_step = 0x%08x", "apply_Preset", static_cast<unsigned>(hr));
    Stop();
    return hr;
  }
  return S_OK;
}

void BaseImpl::ResetToFactory() {
  ddrDepth = 0;
  currentResolution = modelDesc.default_res;
  currentStill = 0;
  pl->ResetToFactory();
}

}  // namespace zecam
