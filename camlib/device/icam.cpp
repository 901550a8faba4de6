// Default answers of the device interface: what a device without the
// feature says.

#include "device/icam.h"

#include "api/log.h"

namespace zecam {

// Gives every optional device operation a harmless answer, so that a device class overrides just
// what its hardware can do. Most operations report E_NOTIMPL, feature queries say false, and
// methods without a result do nothing. The arguments are mostly unnamed because they are ignored,
// which also means that output parameters stay unwritten. Two methods do real work: RaiseEvent
// passes an event to event_hook, and SetSequencerNumber sizes the two sequencer arrays.
ICam::~ICam() { ZLOG_DEBUG("%s", "~ICam"); }

void ICam::RaiseEvent(uint32_t event) {
  ZLOG_DEBUG("%s: 0x%x", "EvtCallback", event);
  // An empty hook drops the event; a set one runs on the caller's thread before this returns.
  if (event_hook) event_hook(event);
}

HRESULT ICam::open(FrameBufferHook, FrameDoneHook) { return E_NOTIMPL; }
void ICam::CloseDevice() {}
// S_FALSE is a success code, so a caller that tests for failure carries on although nothing was
// switched.
HRESULT ICam::EnableStream(bool) { return S_FALSE; }

HRESULT ICam::SetExpoTime(uint32_t) { return E_NOTIMPL; }
HRESULT ICam::SetExpoGain(uint16_t) { return E_NOTIMPL; }
HRESULT ICam::SetExpoTimeGain(uint32_t, uint16_t) { return E_NOTIMPL; }
HRESULT ICam::SetSpeed(uint16_t) { return E_NOTIMPL; }
HRESULT ICam::firstpush() { return 1; }
int ICam::GetField() { return 1; }
// With no result to return, the caller cannot learn that the format was ignored.
void ICam::SetPixelFormat(int) {}
void ICam::SetPixelFormatIndex(uint8_t) {}
void ICam::ApplyTriggerMode() {}
HRESULT ICam::Trigger(uint16_t) { return E_NOTIMPL; }

// Both forms accept a region without storing or sending it, while SetRoiN refuses; success here
// does not prove that a region is in effect.
HRESULT ICam::bWriteRoi(const Rect*) { return S_OK; }
HRESULT ICam::bWriteRoi(const Rect&, const Rect*, uint32_t) { return S_OK; }
HRESULT ICam::SetRoiN(const Rect*, uint32_t, Rect*) { return E_NOTIMPL; }

HRESULT ICam::RwcFlash(uint32_t, uint32_t, uint32_t, void*) { return E_NOTIMPL; }
HRESULT ICam::GetProductionDate(char*) { return E_NOTIMPL; }
HRESULT ICam::GetFpgaVersion(char*) { return E_NOTIMPL; }

void ICam::SetMode(int, int) {}
HRESULT ICam::SetHeat(uint16_t) { return E_NOTIMPL; }
HRESULT ICam::SetTEC(int) { return E_NOTIMPL; }
HRESULT ICam::SetTECTarget(int, int) { return E_NOTIMPL; }
HRESULT ICam::SetFan(uint16_t) { return E_NOTIMPL; }
HRESULT ICam::SetCG(int, int) { return E_NOTIMPL; }
HRESULT ICam::SetBlackLevel(uint16_t) { return E_NOTIMPL; }
HRESULT ICam::GetTemperature(int16_t*) { return E_NOTIMPL; }
HRESULT ICam::SetLowNoise(int) { return E_NOTIMPL; }
HRESULT ICam::SetHighFullwell(int) { return E_NOTIMPL; }

// The maximum of 0 lies below the minimum of 1, so the default range is empty and no rate fits it.
uint32_t ICam::GetPreciseFrameRateMax() { return 0; }
uint32_t ICam::GetPreciseFrameRateMin() { return 1; }
HRESULT ICam::SetBandwidth(uint32_t, int) { return E_NOTIMPL; }
bool ICam::SkipIspGamma() { return false; }
// A device that overrides a setter such as SetSharpening must override the matching query too, or
// callers that ask first will not reach the setter.
bool ICam::HasSharpening() { return false; }
HRESULT ICam::SetSharpening(uint16_t, uint8_t, uint8_t) { return E_NOTIMPL; }
bool ICam::HasDenoise() { return false; }
HRESULT ICam::SetDenoise(uint8_t) { return E_NOTIMPL; }
bool ICam::HasReload() { return false; }
HRESULT ICam::Reload(int) { return E_NOTIMPL; }
bool ICam::HasExtControl() { return false; }
bool ICam::HasFeatureBit4() { return false; }
bool ICam::HasAePercent() { return false; }
HRESULT ICam::SetAePercent(uint8_t) { return E_NOTIMPL; }
bool ICam::HasAntiShutter() { return false; }
HRESULT ICam::SetAntiShutter(uint8_t) { return E_NOTIMPL; }
bool ICam::HasDelays() { return false; }
HRESULT ICam::SetExpoPostDelay(int) { return E_NOTIMPL; }
HRESULT ICam::SetExpoPreDelay(int) { return E_NOTIMPL; }
HRESULT ICam::SetLinePostDelay(int) { return E_NOTIMPL; }
HRESULT ICam::SetLinePreDelay(int) { return E_NOTIMPL; }
bool ICam::HasFeatureBit3() { return false; }
// The value behind the pointer is left as it was, so callers must check the result before reading
// it.
HRESULT ICam::GetCmd34Value(int*) { return E_NOTIMPL; }
HRESULT ICam::SetGlobalResetMode(int) { return E_NOTIMPL; }
HRESULT ICam::GetGlobalResetMode(int*) { return E_NOTIMPL; }

HRESULT ICam::GetSequencer(uint8_t*) { return E_NOTIMPL; }
HRESULT ICam::SetSequencer(int) { return E_NOTIMPL; }

HRESULT ICam::SetSequencerNumber(uint32_t n) {
  // The arrays hold one entry less than n: 4 gives three entries, and both 0 and 1 give none. The
  // test keeps 0 - 1 from wrapping to a huge size.
  const size_t steps = n > 0 ? n - 1 : 0;
  // Growing keeps the earlier entries and adds zeros; shrinking drops the tail.
  sequencer_expo_times.resize(steps, 0);
  sequencer_expo_gains.resize(steps, 0);
  return S_OK;
}

// The index and value are dropped, so the arrays sized above stay as they are.
HRESULT ICam::SetSequencerExpoTime(uint32_t, uint32_t) { return E_NOTIMPL; }
HRESULT ICam::SetSequencerExpoGain(uint32_t, uint16_t) { return E_NOTIMPL; }
HRESULT ICam::GetHeartbeat(int*) { return E_NOTIMPL; }
HRESULT ICam::SetHeartbeat(int) { return E_NOTIMPL; }

bool ICam::LevelRangeHook(const Rect&, uint32_t, uint32_t[2]) { return false; }
int ICam::GetRoiAlign() { return 4; }
HRESULT ICam::GetCmd4132Value(int*) { return E_NOTIMPL; }
HRESULT ICam::GetCmd4133Value(int*) { return E_NOTIMPL; }
// The error shares the int with the reading, so a caller has to rule out E_NOTIMPL, a negative
// number, before using it as a voltage.
int ICam::GetTECVoltage() { return E_NOTIMPL; }
HRESULT ICam::SetTECVoltageMax(int, int) { return E_NOTIMPL; }
HRESULT ICam::SetLightSource(uint16_t) { return E_NOTIMPL; }

HRESULT ICam::SetName(const char*) { return E_NOTIMPL; }
HRESULT ICam::QueryName(char*) { return E_NOTIMPL; }

HRESULT ICam::FeedPipe(uint32_t) { return E_NOTIMPL; }
// The pipe and UART calls return a signed int32_t, so this error shows as a negative result.
int32_t ICam::ReadPipe(uint32_t, void*, uint32_t, const RunFlag*) { return E_NOTIMPL; }
int32_t ICam::WritePipe(uint32_t, const void*, uint32_t) { return E_NOTIMPL; }
int32_t ICam::WriteUART(const uint8_t*, uint16_t) { return E_NOTIMPL; }
int32_t ICam::ReadUART(uint8_t*, uint16_t) { return E_NOTIMPL; }

HRESULT ICam::St4Guide(uint32_t, uint32_t) { return E_NOTIMPL; }
int ICam::St4GuideState() { return 0; }
HRESULT ICam::SetFocusPos(int) { return E_NOTIMPL; }
HRESULT ICam::SetAfZone(int) { return E_NOTIMPL; }
HRESULT ICam::GetFocusPos(int*) { return E_NOTIMPL; }
HRESULT ICam::GetAfZone(int*) { return E_NOTIMPL; }
HRESULT ICam::GetAf39(int*) { return E_NOTIMPL; }
HRESULT ICam::SetAfMode(int) { return E_NOTIMPL; }
HRESULT ICam::GetAfMode(int*) { return E_NOTIMPL; }
// An unsigned 16-bit result has no room for an error code, so 0 stands in.
uint16_t ICam::CheckFocusPos() { return 0; }
HRESULT ICam::GetDigitalGain(int*) { return E_NOTIMPL; }
HRESULT ICam::SetDigitalGain(int) { return E_NOTIMPL; }

}  // namespace zecam
