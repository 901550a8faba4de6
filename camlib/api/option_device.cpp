// Options that reach the device: the cooler's voltage, reset, focus, the
// test pattern, reload, the sequencer and its tables, heater and light
// source, low noise and high full well, global reset, heartbeat, the
// exposure and line delays, digital gain, the device's command values and
// the filter wheel.
//
// Most forward to one `ICam` operation whose E_NOTIMPL tells that the device
// lacks it.  A value the device object keeps (delays, sequencer tables,
// global reset mode) changes only once the device took it; one that the
// pipeline re-sends at every start (test pattern, high full well) is kept
// first and sent only while the pipeline is live.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "api/baseimpl.h"
#include "api/implcfg.h"
#include "api/log.h"
#include "api/option_handlers.h"
#include "api/vexocam_option.h"
#include "device/filter_wheel.h"
#include "pipeline/plbase.h"

namespace zecam::options {
namespace {

constexpr uint32_t kSequencerEntryMax = 255;
constexpr int32_t kHeartbeatMinMs = 100;
constexpr int32_t kHeartbeatMaxMs = 10000;

// A device query of one int: the value is written only when it succeeded.
HRESULT DeviceQuery(BaseImpl& cam, HRESULT (ICam::*query)(int*), int32_t* value) {
  int answer = 0;
  const HRESULT hr = (cam.dev->*query)(&answer);
  if (Succeeded(hr)) *value = answer;
  return hr;
}

// HEAT and LIGHTSOURCE: a level from 0 to `max`, sent by the controller
// once the device is open.  While streaming an unchanged level has nothing
// to do.
HRESULT PutDeviceLevel(BaseImpl& cam, int32_t value, uint32_t max, uint16_t stored,
                       HRESULT (PlBase::*put)(uint16_t)) {
  if (value < 0 || static_cast<uint32_t>(value) > std::min<uint32_t>(max, UINT16_MAX))
    return E_INVALIDARG;
  if (cam.Streaming() && value == stored) return S_FALSE;
  if (const HRESULT open = cam.EnsureDeviceOpen(); Failed(open)) return open;
  return (cam.pl->*put)(static_cast<uint16_t>(value));
}

// The four delay options and where the device object keeps each.
struct DelayOption {
  HRESULT (ICam::*set)(int);
  int32_t ICam::*stored;
};

DelayOption DelayOf(uint32_t code) {
  switch (static_cast<VexocamOption>(code)) {
    case VexocamOption::EXPOSURE_POST_DELAY:
      return {&ICam::SetExpoPostDelay, &ICam::expo_post_delay};
    case VexocamOption::LINE_PRE_DELAY:
      return {&ICam::SetLinePreDelay, &ICam::line_pre_delay};
    case VexocamOption::LINE_POST_DELAY:
      return {&ICam::SetLinePostDelay, &ICam::line_post_delay};
    default:
      return {&ICam::SetExpoPreDelay, &ICam::expo_pre_delay};
  }
}

// A sequencer entry: entry 0 is the live setting (`live`); entries 1 on are
// the device's table, each sent to the device and kept once it took it.
// An entry beyond the table, or beyond 255, is refused before anything is
// sent or written.
template <typename T>
HRESULT PutSequencerEntry(BaseImpl& cam, uint32_t entry, T setting, std::vector<T>& table,
                          HRESULT (ICam::*send)(uint32_t, T), HRESULT (BaseImpl::*live)(T)) {
  if (entry == 0) return (cam.*live)(setting);
  if (entry > table.size()) return E_INVALIDARG;
  const HRESULT hr = (cam.dev->*send)(entry, setting);
  if (Succeeded(hr)) table[entry - 1] = setting;
  return hr;
}

template <typename T>
HRESULT GetSequencerEntry(BaseImpl& cam, uint32_t code, const std::vector<T>& table,
                          HRESULT (BaseImpl::*live)(T*), int32_t* value) {
  const uint32_t entry = OptionFamilyIndex(code);
  if (entry > kSequencerEntryMax) return E_INVALIDARG;
  T setting{};
  if (entry == 0) {
    if (const HRESULT hr = (cam.*live)(&setting); Failed(hr)) return hr;
  } else {
    if (entry > table.size()) return E_INVALIDARG;
    setting = table[entry - 1];
  }
  *value = static_cast<int32_t>(setting);
  return S_OK;
}

}  // namespace

// --- Cooler voltage ----------------------------------------------------------------------------

// The raw voltage word; a device that stopped answering is not asked.
HRESULT GetTecVoltage(BaseImpl& cam, uint32_t, int32_t* value) {
  if (cam.errorFlag.load()) return E_UNEXPECTED;
  if (const HRESULT open = cam.EnsureDeviceOpen(); Failed(open)) return open;
  const int voltage = cam.dev->GetTECVoltage();
  if (voltage == E_NOTIMPL) return E_NOTIMPL;
  if (voltage < 0) return E_FAIL;
  *value = voltage;
  return S_OK;
}

// Within the model's voltage range (minimum in the low half, maximum in
// the high half); kept once the device took it.
HRESULT PutTecVoltageMax(BaseImpl& cam, uint32_t, int32_t value) {
  if (value == cam.pl->tecVoltageMax) return S_FALSE;
  ZLOG_DEBUG("%s: TEC_VOLTAGE_MAX = %u", "putOption", static_cast<unsigned>(value));
  const uint32_t range = cam.pl->PlbGetTECVoltageRange();
  const auto minimum = static_cast<int32_t>(range & 0xFFFF);
  const auto maximum = static_cast<int32_t>(range >> 16);
  if (value < minimum || value > maximum) return E_INVALIDARG;
  const HRESULT hr = cam.dev->SetTECVoltageMax(value, minimum);
  if (Succeeded(hr)) cam.pl->tecVoltageMax = value;
  return hr;
}

HRESULT GetTecVoltageMax(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.pl->tecVoltageMax;
  return S_OK;
}

// The range word as it stands: maximum << 16 + minimum.
HRESULT GetTecVoltageRange(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = static_cast<int32_t>(cam.pl->PlbGetTECVoltageRange());
  return S_OK;
}

// --- Reset, focus, test pattern, reload -----------------------------------------------------

HRESULT PutDeviceReset(BaseImpl& cam, uint32_t, int32_t) {
  if (const HRESULT open = cam.EnsureDeviceOpen(); Failed(open)) return open;
  return cam.dev->ResetDevice();
}

HRESULT PutFocusPos(BaseImpl& cam, uint32_t, int32_t value) { return cam.dev->SetFocusPos(value); }

HRESULT GetFocusPos(BaseImpl& cam, uint32_t, int32_t* value) {
  return DeviceQuery(cam, &ICam::GetFocusPos, value);
}

HRESULT PutAfMode(BaseImpl& cam, uint32_t, int32_t value) { return cam.dev->SetAfMode(value); }

HRESULT GetAfMode(BaseImpl& cam, uint32_t, int32_t* value) {
  return DeviceQuery(cam, &ICam::GetAfMode, value);
}

HRESULT PutAfZone(BaseImpl& cam, uint32_t, int32_t value) { return cam.dev->SetAfZone(value); }

HRESULT GetAfZone(BaseImpl& cam, uint32_t, int32_t* value) {
  return DeviceQuery(cam, &ICam::GetAfZone, value);
}

HRESULT GetAfStatus(BaseImpl& cam, uint32_t, int32_t* value) {
  return DeviceQuery(cam, &ICam::GetAf39, value);
}

HRESULT PutTestPattern(BaseImpl& cam, uint32_t, int32_t value) {
  const auto pattern = static_cast<uint32_t>(value);
  if (pattern == cam.pl->testPattern) return S_FALSE;
  cam.pl->testPattern = pattern;
  return cam.pl->deviceReady.load() ? cam.dev->SetTestPattern(value) : S_FALSE;
}

HRESULT GetTestPattern(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = static_cast<int32_t>(cam.pl->testPattern);
  return S_OK;
}

// Only a triggered camera reloads.
HRESULT PutReload(BaseImpl& cam, uint32_t, int32_t value) {
  if (cam.dev->trigger_mode == 0) return E_UNEXPECTED;
  return cam.dev->Reload(value);
}

// Tells that the device reloads; there is no value to read.
HRESULT GetReload(BaseImpl&, uint32_t, int32_t*) { return S_OK; }

// --- Sequencer -------------------------------------------------------------------------------

HRESULT PutSequencerOnOff(BaseImpl& cam, uint32_t, int32_t value) {
  return cam.dev->SetSequencer(value != 0 ? 1 : 0);
}

HRESULT GetSequencerOnOff(BaseImpl& cam, uint32_t, int32_t* value) {
  uint8_t on = 0;
  const HRESULT hr = cam.dev->GetSequencer(&on);
  if (Succeeded(hr)) *value = on;
  return hr;
}

HRESULT PutSequencerNumber(BaseImpl& cam, uint32_t, int32_t value) {
  if (value < 1 || static_cast<uint32_t>(value) > kSequencerEntryMax) return E_INVALIDARG;
  if (!cam.dev->HasExtControl()) return E_NOTIMPL;
  return cam.dev->SetSequencerNumber(static_cast<uint32_t>(value));
}

// The table's entries and entry 0, the live exposure.
HRESULT GetSequencerNumber(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = static_cast<int32_t>(cam.dev->sequencer_expo_times.size() + 1);
  return S_OK;
}

HRESULT PutSequencerExpoTime(BaseImpl& cam, uint32_t code, int32_t value) {
  const uint32_t entry = OptionFamilyIndex(code);
  const auto time = static_cast<uint32_t>(value);
  if (entry > kSequencerEntryMax || time < cam.pl->expoMin || time > cam.pl->expoMax)
    return E_INVALIDARG;
  if (!cam.dev->HasExtControl()) return E_NOTIMPL;
  return PutSequencerEntry(cam, entry, time, cam.dev->sequencer_expo_times,
                           &ICam::SetSequencerExpoTime, &BaseImpl::put_ExpoTime);
}

HRESULT GetSequencerExpoTime(BaseImpl& cam, uint32_t code, int32_t* value) {
  return GetSequencerEntry(cam, code, cam.dev->sequencer_expo_times, &BaseImpl::get_ExpoTime,
                           value);
}

HRESULT PutSequencerExpoGain(BaseImpl& cam, uint32_t code, int32_t value) {
  const uint32_t entry = OptionFamilyIndex(code);
  if (entry > kSequencerEntryMax || value < cam.modelDesc.gain_min ||
      value > cam.modelDesc.gain_max)
    return E_INVALIDARG;
  if (!cam.dev->HasExtControl()) return E_NOTIMPL;
  return PutSequencerEntry(cam, entry, static_cast<uint16_t>(value), cam.dev->sequencer_expo_gains,
                           &ICam::SetSequencerExpoGain, &BaseImpl::put_ExpoAGain);
}

HRESULT GetSequencerExpoGain(BaseImpl& cam, uint32_t code, int32_t* value) {
  return GetSequencerEntry(cam, code, cam.dev->sequencer_expo_gains, &BaseImpl::get_ExpoAGain,
                           value);
}

// --- Heater, light source, low noise, high full well ----------------------------------------

HRESULT GetHeatMax(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = static_cast<int32_t>(cam.modelDesc.heat_max);
  return S_OK;
}

HRESULT PutHeat(BaseImpl& cam, uint32_t, int32_t value) {
  return PutDeviceLevel(cam, value, cam.modelDesc.heat_max, cam.pl->heat, &PlBase::put_Heat);
}

HRESULT GetHeat(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.pl->heat;
  return S_OK;
}

HRESULT GetLightSourceMax(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.modelDesc.light_source_count;
  return S_OK;
}

HRESULT PutLightSource(BaseImpl& cam, uint32_t, int32_t value) {
  return PutDeviceLevel(cam, value, cam.modelDesc.light_source_count, cam.pl->lightSource,
                        &PlBase::put_LightSource);
}

HRESULT GetLightSource(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.pl->lightSource;
  return S_OK;
}

HRESULT PutLowNoise(BaseImpl& cam, uint32_t, int32_t value) {
  const uint8_t on = AsFlag(value);
  if (on == cam.pl->PL_GetLowNoise()) return S_FALSE;
  return cam.pl->PL_SetLowNoise(on);
}

HRESULT GetLowNoise(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.pl->PL_GetLowNoise();
  return S_OK;
}

// Switching needs the low-noise capability as well; reading does not.
HRESULT PutHighFullwell(BaseImpl& cam, uint32_t, int32_t value) {
  const uint8_t on = AsFlag(value);
  if (on == cam.pl->highFullwell) return S_FALSE;
  if (!(cam.modelFlags & kModelLowNoise)) return E_NOTIMPL;
  cam.pl->highFullwell = on;
  return cam.pl->deviceReady.load() ? cam.dev->SetHighFullwell(on) : S_FALSE;
}

HRESULT GetHighFullwell(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.pl->highFullwell;
  return S_OK;
}

// --- Device command values, global reset, heartbeat, delays, digital gain ---------------------

HRESULT GetCmd34(BaseImpl& cam, uint32_t, int32_t* value) {
  return DeviceQuery(cam, &ICam::GetCmd34Value, value);
}

HRESULT GetCmd4132(BaseImpl& cam, uint32_t, int32_t* value) {
  return DeviceQuery(cam, &ICam::GetCmd4132Value, value);
}

HRESULT GetCmd4133(BaseImpl& cam, uint32_t, int32_t* value) {
  return DeviceQuery(cam, &ICam::GetCmd4133Value, value);
}

// Only in trigger mode; the mode the device took is kept in the
// configuration, from which every start in trigger mode restores it.
HRESULT PutGlobalResetMode(BaseImpl& cam, uint32_t, int32_t value) {
  if (cam.dev->trigger_mode == 0) return E_UNEXPECTED;
  const HRESULT hr = cam.dev->SetGlobalResetMode(value);
  if (Succeeded(hr)) cam.configuration->PutInt("GlobalResetMode", value);
  return hr;
}

// A null `value` only asks the device.
HRESULT GetGlobalResetMode(BaseImpl& cam, uint32_t, int32_t* value) {
  int mode = 0;
  const HRESULT hr = cam.dev->GetGlobalResetMode(&mode);
  if (Succeeded(hr) && value != nullptr) *value = mode;
  return hr;
}

// 0 switches the heartbeat off.
HRESULT PutHeartbeat(BaseImpl& cam, uint32_t, int32_t value) {
  if (value != 0 && (value < kHeartbeatMinMs || value > kHeartbeatMaxMs)) return E_INVALIDARG;
  return cam.dev->SetHeartbeat(value);
}

HRESULT GetHeartbeat(BaseImpl& cam, uint32_t, int32_t* value) {
  return DeviceQuery(cam, &ICam::GetHeartbeat, value);
}

HRESULT PutDelay(BaseImpl& cam, uint32_t code, int32_t value) {
  const DelayOption delay = DelayOf(code);
  const HRESULT hr = (cam.dev->*delay.set)(value);
  if (Succeeded(hr)) cam.dev->*delay.stored = value;
  return hr;
}

HRESULT GetDelay(BaseImpl& cam, uint32_t code, int32_t* value) {
  *value = cam.dev->*DelayOf(code).stored;
  return S_OK;
}

HRESULT PutDigitalGain(BaseImpl& cam, uint32_t, int32_t value) {
  return cam.dev->SetDigitalGain(value);
}

HRESULT GetDigitalGain(BaseImpl& cam, uint32_t, int32_t* value) {
  return DeviceQuery(cam, &ICam::GetDigitalGain, value);
}

// --- Filter wheel ------------------------------------------------------------------------------

HRESULT PutWheelSlot(BaseImpl& cam, uint32_t, int32_t value) {
  ZLOG_DEBUG("%s: SLOT = %d", "putFILTERWHEELOption", value);
  return cam.wheel->put_SlotNum(value);
}

HRESULT GetWheelSlot(BaseImpl& cam, uint32_t, int32_t* value) {
  const int slots = cam.wheel->get_SlotNum();
  if (slots < 0) return slots;
  *value = slots;
  return S_OK;
}

// -1 sends the wheel home.
HRESULT PutWheelPosition(BaseImpl& cam, uint32_t, int32_t value) {
  ZLOG_DEBUG("%s: POSITION = %d", "putFILTERWHEELOption", value);
  return cam.wheel->put_Position(value);
}

// A wheel still turning reads IFILTERWHEEL::kMoving, a value; anything
// below it is the failure of the read.
HRESULT GetWheelPosition(BaseImpl& cam, uint32_t, int32_t* value) {
  const int position = cam.wheel->get_Position();
  if (position < IFILTERWHEEL::kMoving) return position;
  *value = position;
  return S_OK;
}

}  // namespace zecam::options
