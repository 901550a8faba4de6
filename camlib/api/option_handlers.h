// The put and get handlers of the option table's rows (option_table.h).
//
// A handler runs after the table's gate (and, for a getter, after the null
// pointer check); it does everything else its option asks: ranges, the
// unchanged case (S_FALSE), refusal while streaming, the change itself.
// `code` is the whole option code, for rows that serve a family.
#ifndef ZECAM_API_OPTION_HANDLERS_H
#define ZECAM_API_OPTION_HANDLERS_H

#include <cstdint>

#include "api/baseimpl.h"
#include "api/hresult.h"
#include "pipeline/pixel_format.h"
#include "pipeline/plbase.h"

namespace zecam::options {

// A boolean option takes any non-zero value as 1.
inline uint8_t AsFlag(int32_t value) { return value != 0 ? 1 : 0; }

// A boolean option kept in `stored` (a byte or an atomic byte): S_FALSE
// when unchanged, E_UNEXPECTED while streaming for a setting that takes
// effect at the next start (`stopped_only`), else stored.
template <typename Stored>
HRESULT PutSwitch(BaseImpl& cam, Stored& stored, int32_t value, bool stopped_only) {
  // Reduced to 0 or 1 before the comparison: a caller's 5 becomes 1, so against a stored 1 it
  // counts as unchanged. Compared raw, it would look like a change.
  const uint8_t on = AsFlag(value);
  // Tested before the streaming refusal, so putting the current value again during streaming gives
  // S_FALSE, not E_UNEXPECTED.
  if (stored == on) return S_FALSE;
  // PutUpsideDown passes true and is refused here during streaming; PutAeTrigger passes false and
  // stores at once.
  if (stopped_only && cam.Streaming()) return E_UNEXPECTED;
  // Only the field changes. Nothing is sent to the device and no restart is made, so the setting
  // works through whatever reads the field.
  stored = on;
  return S_OK;
}

// Whether there is an engine for the options that work on one: the 8-bit
// engine, else the 16-bit engine of a model with formats above 8 bits.
inline bool HasWorkingEngine(BaseImpl& cam) {
  // The same condition that WithWorkingEngine uses to choose; the two must change together, or a
  // positive answer here could be followed by a call that runs nothing. A 16-bit engine on a model
  // without wide formats counts as no engine.
  return cam.pl->engine8 || (cam.pl->engine16 && ModelHasWide(cam.modelFlags));
}
// Runs `f` on that engine; false when there is none.
template <typename F>
bool WithWorkingEngine(BaseImpl& cam, F&& f) {
  // The 8-bit engine wins when both exist, and `f` then runs on that one alone. Both calls are
  // compiled, so `f` must accept either engine, usually as a generic lambda.
  if (cam.pl->engine8) {
    // No lock is taken here; an `f` that touches the engine's settings has to take settingsLock
    // itself.
    f(*cam.pl->engine8);
    // True means that `f` ran. Its own return value is dropped, so a result has to leave through a
    // capture.
    return true;
  }
  if (cam.pl->engine16 && ModelHasWide(cam.modelFlags)) {
    f(*cam.pl->engine16);
    return true;
  }
  // `f` was not called, so variables it would have filled keep their earlier contents.
  return false;
}

// Stream options (option_stream.cpp).
HRESULT PutNoframeTimeout(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetNoframeTimeout(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutThreadPriority(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetThreadPriority(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutRaw(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetRaw(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutHistogram(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetHistogram(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutTrigger(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetTrigger(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutFrameRate(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetFrameRate(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutMultiThread(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetMultiThread(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutBinning(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetBinning(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutRotate(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetRotate(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutDdrDepth(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetDdrDepth(BaseImpl& cam, uint32_t code, int32_t* value);

// Formats (option_format.cpp).
HRESULT PutBitDepth(BaseImpl& cam, uint32_t code, int32_t value);
// Answers 1 for a wide format and 0 otherwise, not a number of bits: a depth put as 12 does not
// read back as 12.
HRESULT GetBitDepth(BaseImpl& cam, uint32_t code, int32_t* value);
// The value is compared as unsigned, so -1 fails the upper bound. The model's abilities are
// checked next, then the unchanged case, and streaming last; no restart is made.
HRESULT PutRgb(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetRgb(BaseImpl& cam, uint32_t code, int32_t* value);
// An index outside the format list is E_INVALIDARG, one the model lacks E_NOTIMPL. A model with
// fewer than two formats gets S_FALSE, since there is nothing to switch to.
HRESULT PutPixelFormat(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetPixelFormat(BaseImpl& cam, uint32_t code, int32_t* value);

// Device and pipeline settings (option_settings.cpp).
HRESULT PutFan(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetFan(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutTec(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetTec(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutTecTarget(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetTecTarget(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutLinear(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetLinear(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutCurve(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetCurve(BaseImpl& cam, uint32_t code, int32_t* value);
bool HasToneCurves(BaseImpl& cam);
HRESULT PutColorMatrix(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetColorMatrix(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutWbGain(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetWbGain(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutAePolicy(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetAePolicy(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutDemosaic(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetDemosaic(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutBlackLevel(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetBlackLevel(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutBlackLevelSensor(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetBlackLevelSensor(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutCg(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetCg(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutFfcStatus(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetFfcStatus(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutDfcStatus(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetDfcStatus(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutSharpening(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetSharpening(BaseImpl& cam, uint32_t code, int32_t* value);

// The instance's threads, queues, open result and configuration
// (option_instance.cpp).
HRESULT PutFactory(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT PutNopacketTimeout(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetNopacketTimeout(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutCallbackThread(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetCallbackThread(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutFrontendLength(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetFrontendLength(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutBackendLength(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetOpenStatus(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutFlush(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetFramesPending(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutDumpCfg(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetDumpCfg(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT GetFrontendCurrent(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT GetBackendCurrent(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT GetUsbPacketCount(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutEventHardware(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetEventHardware(BaseImpl& cam, uint32_t code, int32_t* value);

// Settings of the pipeline controller and its engine (option_engine.cpp).
HRESULT PutUpsideDown(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetUpsideDown(BaseImpl& cam, uint32_t code, int32_t* value);
// The range, 2 to 15, is checked before the engine, so a bad value is E_INVALIDARG even when there
// is no engine.
HRESULT PutAeThreshold(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetAeThreshold(BaseImpl& cam, uint32_t code, int32_t* value);
// The flag goes to the controller and to any existing engine within one restart, so the two agree
// when streaming resumes.
HRESULT PutByteOrder(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetByteOrder(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT GetPreciseFrameRateMax(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT GetPreciseFrameRateMin(BaseImpl& cam, uint32_t code, int32_t* value);
// The device's bounds refuse a value, while the pipeline's bound only clamps it. With device
// bounds 1 to 500, a pipeline bound of 300 and 300 stored, 400 is accepted, clamped to 300 and
// answered S_FALSE. By then preciseInUse is already set.
HRESULT PutPreciseFrameRate(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetPreciseFrameRate(BaseImpl& cam, uint32_t code, int32_t* value);
// Takes 1 to 100. An unchanged value returns before preciseInUse is set; a new one sets it before
// the bandwidth is applied.
HRESULT PutBandwidth(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetBandwidth(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutDenoise(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetDenoise(BaseImpl& cam, uint32_t code, int32_t* value);
// Changes one bit of procFlags by read-modify-write, under the settings lock so that a concurrent
// change to another flag is not lost.
HRESULT PutDefectPixel(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetDefectPixel(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutAePercent(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetAePercent(BaseImpl& cam, uint32_t code, int32_t* value);
// Only the low byte is passed on: 300 arrives as 44.
HRESULT PutAntiShutter(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetAntiShutter(BaseImpl& cam, uint32_t code, int32_t* value);
// Always S_OK, so a 0 can mean either still adjusting or no engine.
HRESULT GetEngineStat(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutAeTrigger(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetAeTrigger(BaseImpl& cam, uint32_t code, int32_t* value);

// Controls of the device (option_device.cpp).
HRESULT GetTecVoltage(BaseImpl& cam, uint32_t code, int32_t* value);
// A range word of 0x002D000A allows 10 to 45. The minimum is sent to the device along with the new
// maximum.
HRESULT PutTecVoltageMax(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetTecVoltageMax(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT GetTecVoltageRange(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutDeviceReset(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT PutFocusPos(BaseImpl& cam, uint32_t code, int32_t value);
// As with the other plain device queries, `*value` stays untouched when the device reports a
// failure.
HRESULT GetFocusPos(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutAfMode(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetAfMode(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutAfZone(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetAfZone(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT GetAfStatus(BaseImpl& cam, uint32_t code, int32_t* value);
// S_FALSE has two meanings: the pattern was unchanged, or it was kept for the next start because
// the pipeline is not live.
HRESULT PutTestPattern(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetTestPattern(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutReload(BaseImpl& cam, uint32_t code, int32_t value);
// Leaves `*value` as it was, so the caller must not read a result from it.
HRESULT GetReload(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutSequencerOnOff(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetSequencerOnOff(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutSequencerNumber(BaseImpl& cam, uint32_t code, int32_t value);
// Counted from the kept table without asking the device: a table of 4 entries gives 5.
HRESULT GetSequencerNumber(BaseImpl& cam, uint32_t code, int32_t* value);
// The entry number comes from the option code; entry 3 is kept at index 2 of the table. The
// exposure limits apply to entry 0 as well.
HRESULT PutSequencerExpoTime(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetSequencerExpoTime(BaseImpl& cam, uint32_t code, int32_t* value);
// The gain is held against the model's limits before it is narrowed to 16 bits, so a large value
// cannot wrap into range.
HRESULT PutSequencerExpoGain(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetSequencerExpoGain(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT GetHeatMax(BaseImpl& cam, uint32_t code, int32_t* value);
// An unchanged level is skipped only while streaming; when stopped, it is sent again.
HRESULT PutHeat(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetHeat(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT GetLightSourceMax(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutLightSource(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetLightSource(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutLowNoise(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetLowNoise(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT GetCmd34(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT GetCmd4132(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT GetCmd4133(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutGlobalResetMode(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetGlobalResetMode(BaseImpl& cam, uint32_t code, int32_t* value);
// Takes 0 or 100 to 10000; 50 is refused before the device is asked.
HRESULT PutHeartbeat(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetHeartbeat(BaseImpl& cam, uint32_t code, int32_t* value);
// One handler for four codes; a code that DelayOf does not list is treated as the exposure
// pre-delay. GetDelay reads the kept value, not the device.
HRESULT PutDelay(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetDelay(BaseImpl& cam, uint32_t code, int32_t* value);
// The unchanged test comes before the capability test, so a model without low noise gets S_FALSE
// for the value it already has and E_NOTIMPL only for a change.
HRESULT PutHighFullwell(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetHighFullwell(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutDigitalGain(BaseImpl& cam, uint32_t code, int32_t value);
HRESULT GetDigitalGain(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutWheelSlot(BaseImpl& cam, uint32_t code, int32_t value);
// A negative answer from the wheel is returned as the result code, and `*value` is not written.
HRESULT GetWheelSlot(BaseImpl& cam, uint32_t code, int32_t* value);
HRESULT PutWheelPosition(BaseImpl& cam, uint32_t code, int32_t value);
// Success does not prove a resting position: compare the value with kMoving before using it as a
// slot.
HRESULT GetWheelPosition(BaseImpl& cam, uint32_t code, int32_t* value);

}  // namespace zecam::options

#endif  // ZECAM_API_OPTION_HANDLERS_H
