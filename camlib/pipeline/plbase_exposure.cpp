// The controller's exposure hand-over, the grab thread's automatic-exposure
// step, the light frequency, the precise frame rate, bandwidth and speed.
//
// The engine holds the requested exposure time and gain.  The device gets
// the real time: the requested one through the flicker quantiser, clamped
// to the model's range.  The controller remembers what the device accepted
// last (`sentExpoTime`, `sentGain`) and, unless forced, sends only what
// differs; after a send it raises the exposure-changed notification.

#include "pipeline/plbase.h"

#include <algorithm>

#include "api/implcfg.h"
#include "api/log.h"
#include "pipeline/pl_auto_exposure.h"
#include "pipeline/pl_exposure.h"

namespace zecam {
namespace {

// Capability bits 0 to 2: the sensor kind.  A model with none of them set
// takes no exposure time or gain.
constexpr uint64_t kModelSensorKind = 0x7;
constexpr uint8_t kLightModes = 3;

const char* TrueFalse(bool v) { return v ? "true" : "false"; }

}  // namespace

// --- Real exposure time ---------------------------------------------------------------

bool PlBase::RealExpoTime(uint32_t* out) {
  // The result tells whether an engine exists; without one the lambda does not run and *out keeps
  // its old value. The clamp comes after the quantiser, so a quantised time outside the model's
  // range is still pulled back. Its upper bound is raised to expoMin if need be, because
  // std::clamp requires low <= high.
  return WithEngine([&](auto& e) {
    uint32_t time;
    {
      MutexLock lock(e.settingsLock);
      time = AeQuantizeTime(e, e.settings.expoTime);
    }
    *out = std::clamp(time, expoMin, std::max(expoMin, expoMax));
  });
}

// Starts from expoMin so that the caller gets a usable time even when RealExpoTime finds no engine
// and writes nothing.
uint32_t PlBase::PlbExpoTime() {
  uint32_t time = expoMin;
  RealExpoTime(&time);
  return time;
}

HRESULT PlBase::get_RealExpoTime(uint32_t* microseconds) {
  if (!microseconds) return E_POINTER;
  return RealExpoTime(microseconds) ? S_OK : E_UNEXPECTED;
}

uint16_t PlBase::ClampGain(uint16_t gain) const {
  if (!model) return gain;
  return std::clamp(gain, model->gain_min, std::max(model->gain_min, model->gain_max));
}

// --- Sending ------------------------------------------------------------------------------

HRESULT PlBase::PlbSetExpoTime(uint32_t time) {
  // S_OK without a send: the caller then records the value in sentExpoTime just as if the device
  // had taken it.
  if (!(ModelFlags() & kModelSensorKind)) return S_OK;
  ZLOG_DEBUG("%s: %u", "PlbSetExpoTime", time);
  // S_FALSE is not a failure, so ExpoProcTime still records this time as sent. SetPrecise
  // therefore stores the rate first and then resends with force, which gets past that record.
  if ((ModelFlags() & kModelPreciseFrameRate) && precise.load() == 0) {
    ZLOG_DEBUG("%s: ignore, precise is zero", "PlbSetExpoTime");
    return S_FALSE;
  }
  if (!deviceReady.load() || !device) return S_OK;
  HRESULT hr = device->SetExpoTime(time);
  if (Failed(hr)) return hr;
  // The sequencer's entry 0 must carry the same time. If this second write fails the whole send
  // counts as failed, sentExpoTime stays as it was, and the next hand-over repeats both writes.
  if (device->HasExtControl()) {
    hr = device->SetSequencerExpoTime(0, time);
    if (Failed(hr)) return hr;
  }
  return S_OK;
}

HRESULT PlBase::PlbSetExpoGain(uint16_t gain) {
  if (!(ModelFlags() & kModelSensorKind)) return S_OK;
  ZLOG_DEBUG("%s: %hu", "PlbSetExpoGain", gain);
  if (!deviceReady.load() || !device) return S_OK;
  HRESULT hr = device->SetExpoGain(gain);
  if (Failed(hr)) return hr;
  if (device->HasExtControl()) {
    hr = device->SetSequencerExpoGain(0, gain);
    if (Failed(hr)) return hr;
  }
  return S_OK;
}

void PlBase::NotifyExpo() {
  if (onExpo) onExpo();
}

HRESULT PlBase::ExpoProcTime(bool force) {
  ZLOG_DEBUG("%s: force = %s", "ExpoProcTime", TrueFalse(force));
  uint32_t time = 0;
  if (!RealExpoTime(&time)) return E_UNEXPECTED;
  ZLOG_DEBUG("%s: %u, force = %s", "ExpoProcTime", time, TrueFalse(force));
  if (force || time != sentExpoTime.load()) {
    ZLOG_DEBUG("%s: real = %u", "ExpoProcTime", time);
    const HRESULT hr = PlbSetExpoTime(time);
    if (Failed(hr)) return hr;
    // Remembered once the device took it: a failed send goes out again.
    sentExpoTime = time;
  }
  // Reached also when the time was unchanged and nothing was sent. ExpoProcBoth differs: it
  // returns without a notification when neither value moved.
  NotifyExpo();
  return S_OK;
}

HRESULT PlBase::ExpoProcGain(uint16_t gain, bool force) {
  ZLOG_DEBUG("%s: %hu, force = %s", "ExpoProcGain", gain, TrueFalse(force));
  // Clamped before the comparison because sentGain holds clamped values. With a maximum of 500, a
  // request for 800 becomes 500 and is not sent again if 500 went out last.
  gain = ClampGain(gain);
  if (force || gain != sentGain.load()) {
    ZLOG_DEBUG("%s: %hu", "ExpoProcGain", gain);
    const HRESULT hr = PlbSetExpoGain(gain);
    if (Failed(hr)) return hr;
    sentGain = gain;
  }
  NotifyExpo();
  return S_OK;
}

// Takes the time from the engine but the gain from the caller, and raises one notification for the
// pair. RealExpoTime takes settingsLock, so AutoExposureStep calls this only after leaving its own
// locked block.
void PlBase::ExpoProcBoth(uint16_t gain) {
  ZLOG_DEBUG("%s: %hu, force = %s", "ExpoProcBoth", gain, TrueFalse(false));
  uint32_t time = 0;
  if (!RealExpoTime(&time)) return;
  gain = ClampGain(gain);
  const bool time_changed = time != sentExpoTime.load();
  const bool gain_changed = gain != sentGain.load();
  if (!time_changed && !gain_changed) return;
  if (device && device->HasAePercent()) {
    // The device measures its own brightness and takes both in one command.
    ZLOG_DEBUG("%s: both = %u, %hu", "ExpoProcBoth", time, gain);
    if (deviceReady.load()) {
      HRESULT hr = device->SetExpoTimeGain(time, gain);
      if (Failed(hr)) return;
      // A failure here returns before either sent value is updated, so the next call still sees
      // the difference and sends both again.
      if (device->HasExtControl()) {
        hr = device->SetSequencerExpoTime(0, time);
        if (Succeeded(hr)) hr = device->SetSequencerExpoGain(0, gain);
        if (Failed(hr)) return;
      }
    }
    sentExpoTime = time;
    sentGain = gain;
  } else {
    // Each value is recorded right after its own send. If the time succeeds and the gain fails, a
    // later call repeats only the gain; the failed call raises no notification.
    if (time_changed) {
      ZLOG_DEBUG("%s: time, real = %u", "ExpoProcBoth", time);
      if (Failed(PlbSetExpoTime(time))) return;
      sentExpoTime = time;
    }
    if (gain_changed) {
      ZLOG_DEBUG("%s: gain = %hu", "ExpoProcBoth", gain);
      if (Failed(PlbSetExpoGain(gain))) return;
      sentGain = gain;
    }
  }
  NotifyExpo();
}

HRESULT PlBase::PlbRefreshExpoTime() { return ExpoProcTime(true); }

HRESULT PlBase::PlbRefreshExpoGain() {
  uint16_t gain = 0;
  const bool has_engine = WithEngine([&](auto& e) {
    MutexLock lock(e.settingsLock);
    gain = e.settings.expoGain;
  });
  if (!has_engine) return E_UNEXPECTED;
  return ExpoProcGain(gain, true);
}

// The time goes first, and its failure leaves the gain unsent. On success the notification is
// raised twice, once by each half.
HRESULT PlBase::PlbRefreshExpo() {
  const HRESULT hr = ExpoProcTime(true);
  if (Failed(hr)) return hr;
  return PlbRefreshExpoGain();
}

// --- Setters ------------------------------------------------------------------------------

HRESULT PlBase::put_ExpoTime(uint32_t microseconds) {
  // A time outside the range is refused here, not clamped, and nothing is changed.
  if (microseconds < expoMin || microseconds > expoMax) return E_INVALIDARG;
  if (!WithEngine([&](auto& e) { PL_SetExpoTime(&e, microseconds); })) return E_UNEXPECTED;
  // Each mode remembers its own time, even if the send below fails, so that PlbApplyModeExpoTime
  // can bring it back after a change of mode.
  if (device && device->trigger_mode)
    triggerModeTime = microseconds;
  else
    videoModeTime = microseconds;
  const HRESULT hr = ExpoProcTime(false);
  return Failed(hr) ? hr : S_OK;
}

HRESULT PlBase::PL_SetAutoExpoEnable(int32_t mode) {
  if (!HasEngine()) return E_UNEXPECTED;
  ZLOG_DEBUG("%s: %d", "PL_SetAutoExpoEnable", mode);
  // The qualified name picks the free function; unqualified, the member of the same name would
  // hide it.
  WithEngine([&](auto& e) { ::zecam::PL_SetAutoExpoEnable(&e, mode); });
  return ExpoProcTime(false);
}

HRESULT PlBase::PL_SetLightFrquency(uint32_t mode) {
  if (mode >= kLightModes) return E_INVALIDARG;
  bool resend = false;
  const auto apply = [&](auto* e) {
    if (!e || resend) return;
    ZLOG_DEBUG("%s: %u", "PL_SetLightFrquency", mode);
    MutexLock lock(e->settingsLock);
    if (e->settings.lightFrequency == mode) return;
    e->settings.lightFrequency = static_cast<uint8_t>(mode);
    // With automatic exposure on, its next frame quantises the time anew.
    resend = e->settings.aeEnable == 0;
  };
  apply(engine8.get());
  apply(engine16.get());
  // Sent after the lambda has released settingsLock, since RealExpoTime takes it again. Without
  // force, nothing goes to the device if the new light mode quantises to the same time.
  if (resend) ExpoProcTime(false);
  return S_OK;
}

// --- The grab thread's step ------------------------------------------------------------------

template <typename T>
int PlBase::AutoExposureStep(PlEngine<T>& e, const RawFrame& frame) {
  // The status from before the evaluation is kept to recognise, further down, a search that went
  // back to 0 during this frame.
  int32_t status_before = 0;
  {
    MutexLock lock(e.settingsLock);
    if (e.settings.aeEnable == 0) return kAeNothing;
    status_before = e.aeStatus;
  }
  Rect region;
  const Rect* roi = nullptr;
  if (frame.roi_active[1]) {
    region = frame.roi[1];
    // The region is mirrored vertically and keeps its size: at height 1000, top 100 and bottom 300
    // become top 700 and bottom 900. Left and right stay.
    if (upsideDown) {
      int width = 0, height = 0;
      OutputSize(&width, &height);
      region = Rect{region.left, height - region.bottom, region.right, height - region.top};
    }
    roi = &region;
  }
  const int code = AutoExposure(e, frame, roi);

  bool hand_over = false;
  uint16_t gain = 0;
  {
    MutexLock lock(e.settingsLock);
    const uint32_t time = e.settings.expoTime;
    gain = e.settings.expoGain;
    // realExpoTime and realGain are the engine's values at the last hand-over, before quantising
    // and clamping; they are not the controller's sentExpoTime and sentGain.
    if (time == e.realExpoTime && gain == e.realGain) {
      ZLOG_DEBUG("%s: do nothing, new = %u, %hu, old = %u, %hu", "PL_AutoExposure", time, gain,
                 e.realExpoTime, e.realGain);
      // The search has just started over: evaluate the next frame at once.
      if (e.aeStatus == 0 && status_before != 0)
        e.aeFrameCount = static_cast<uint32_t>(e.model->ae_frame_interval) - 1;
    } else {
      ZLOG_DEBUG("%s: do call, new = %u, %hu, old = %u, %hu", "PL_AutoExposure", time, gain,
                 e.realExpoTime, e.realGain);
      e.realExpoTime = time;
      // Zero starts a full interval, whereas the branch above sets the count one short of it.
      e.aeFrameCount = 0;
      e.realGain = gain;
      hand_over = true;
    }
  }
  if (hand_over && e.host) e.host->ExpoProcBoth(gain);
  if (code != kAeNothing && e.host) e.host->EventProc(static_cast<uint32_t>(code));
  return code;
}

int PlBase::PlbAutoExposure(const RawFrame& frame) {
  if (device && device->trigger_mode && !autoExpoTrigger.load()) return kAeNothing;
  // Both the model and this frame's format must be wide to use the 16-bit engine; a narrow frame
  // from a wide model goes to the 8-bit one. If the chosen engine does not exist, nothing happens.
  const bool wide = ModelHasWide(ModelFlags()) && PixFmtIsWide(frame.pixel_format);
  if (wide) return engine16 ? AutoExposureStep(*engine16, frame) : kAeNothing;
  return engine8 ? AutoExposureStep(*engine8, frame) : kAeNothing;
}

// --- Precise frame rate, bandwidth and speed --------------------------------------------------

uint32_t PlBase::PreciseMin() const {
  // A minimum of 0 becomes 1 so that SetPrecise can never store 0, which PlbSetExpoTime takes as a
  // reason to hold the time back.
  const uint32_t min = device ? device->GetPreciseFrameRateMin() : 0;
  return min == 0 ? 1 : min;
}

HRESULT PlBase::SetPrecise(uint32_t rate) {
  const uint32_t min = PreciseMin();
  const uint32_t max = PlbPreciseRange();
  ZLOG_DEBUG("%s: %u, min = %u, max = %u", "SetPrecise", rate, min, max);
  precise = std::clamp(rate, min, std::max(min, max));
  return ExpoProcTime(true);
}

uint32_t PlBase::PlbFixPrecise(uint32_t rate) {
  const uint32_t min = PreciseMin();
  const uint32_t max = PlbPreciseRange();
  ZLOG_DEBUG("%s: %u, min = %u, max = %u", "PlbFixPrecise", rate, min, max);
  // No range gives 0, which PlbApplyPreset takes as "do not set a rate". This must precede the
  // clamp, which would turn it into at least 1.
  if (max == 0) return 0;
  // A rate of 0 asks for the default, 90 percent of the maximum: 1000 gives 900. The product is
  // formed in 64 bits because in 32 it would overflow for a maximum above about 47.7 million.
  if (rate == 0) rate = static_cast<uint32_t>(uint64_t{max} * 90 / 100);
  rate = std::clamp(rate, min, std::max(min, max));
  ZLOG_DEBUG("%s: %u", "PlbFixPrecise", rate);
  return rate;
}

HRESULT PlBase::PlbSetBandwidth(uint32_t percent, bool precise_rate) {
  ZLOG_DEBUG("%s: %u, precise = %s", "PlbSetBandwidth", percent, TrueFalse(precise_rate));
  bandwidth = static_cast<uint8_t>(std::clamp<uint32_t>(percent, 1, 100));
  return DeviceWrite([&] { return device->SetBandwidth(bandwidth, precise_rate ? 1 : 0); });
}

HRESULT PlBase::SetBandwidthLoose(uint32_t percent) {
  ZLOG_DEBUG("%s: %u", "SetBandwidthLoose", percent);
  if (percent == bandwidth) {
    ZLOG_DEBUG("%s: ignore, %u", "SetBandwidthLoose", percent);
    return S_FALSE;
  }
  const HRESULT hr = PlbSetBandwidth(percent, true);
  if (Succeeded(hr) && config) config->PutU8("Bandwidth", bandwidth);
  return hr;
}

HRESULT PlBase::PlbSetSpeed(uint16_t level, bool force) {
  if (!force && level == speed) return S_FALSE;
  speed = level;
  HRESULT hr = S_OK;
  if (ModelFlags() & kModelPreciseFrameRate) {
    const uint32_t max_speed = model->pub.maxspeed;
    // Spreads the levels evenly up to 100 percent: with maxspeed 3, level 0 gives 25, level 1
    // gives 50 and level 3 gives 100. An unchanged bandwidth returns S_FALSE, which still lets the
    // rate be set below.
    hr = SetBandwidthLoose((level + 1u) * 100u / (max_speed + 1u));
    const uint32_t max = PlbPreciseRange();
    if (Succeeded(hr) && max != 0) hr = SetPrecise(max);
  } else if (deviceReady.load() && device) {
    hr = device->SetSpeed(level);
  }
  if (Failed(hr)) return hr;
  // Forced, because the time itself has not changed and would otherwise be held back as already
  // sent.
  return ExpoProcTime(true);
}

uint32_t PlBase::PlbMaxBitDepth() const { return ModelWidestSampleBits(ModelFlags()); }

void PlBase::PlbApplyModeExpoTime() {
  if (!config || !config->HasTree()) return;
  // The time passes the range check in put_ExpoTime; a remembered time outside the current range
  // is refused and the exposure stays as it is.
  put_ExpoTime(device && device->trigger_mode ? triggerModeTime : videoModeTime);
}

}  // namespace zecam
