// Options of the stream: the no-frame time-out, the threads' priority, raw
// delivery, the histogram request, trigger mode, the software frame-rate
// limit, the engine's worker threads, binning, rotation and the frame
// memory's depth.
//
// Values the running threads read change either as atomics (no-frame
// time-out, thread priority), under the limiter's lock (frame rate), or
// inside a restart while the threads are stopped (trigger mode, binning, a
// rotation between portrait and landscape); the others are refused while
// streaming.

#include <sched.h>

#include "api/baseimpl.h"
#include "api/log.h"
#include "api/option_handlers.h"
#include "pipeline/plbase.h"

namespace zecam::options {
namespace {

// NOFRAME_TIMEOUT: 0 off, 1 automatic, else at least this many ms.
constexpr int32_t kNoFrameTimeoutMinMs = 500;
constexpr int kPolicyMax = 2;  // SCHED_RR
constexpr uint64_t kModelTriggerModes = kModelTrigSoft | kModelTrigExt;
constexpr uint8_t kTriggerVideo = 0, kTriggerSoftware = 1, kTriggerExternal = 2;
// TRIGGER 3: external trigger with the extended-control mark.
constexpr uint32_t kTriggerExternalExtended = 3;

bool RotatedQuarter(int32_t degrees) { return degrees == 90 || degrees == 270; }

}  // namespace

// --- No-frame time-out, thread priority ----------------------------------------------------

HRESULT PutNoframeTimeout(BaseImpl& cam, uint32_t, int32_t value) {
  if (value < 0 || (value > 1 && value < kNoFrameTimeoutMinMs)) return E_INVALIDARG;
  if (cam.noframeTimeout.load() == value) return S_FALSE;
  cam.noframeTimeout = value;
  // The automatic time-out is longer than any frame's wait; a time-out of
  // the caller's own also shortens the wait for a frame's data.
  if (cam.pl) cam.pl->noFrameTimeoutMs = value > 1 ? static_cast<uint32_t>(value) : 0;
  return S_OK;
}

HRESULT GetNoframeTimeout(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.noframeTimeout.load();
  return S_OK;
}

HRESULT PutThreadPriority(BaseImpl& cam, uint32_t, int32_t value) {
  if (value < 0) return E_INVALIDARG;
  const int policy = value >> 16;
  if (policy > kPolicyMax) return E_INVALIDARG;
  const int priority = value & 0xFFFF;
  if (priority < sched_get_priority_min(policy) || priority > sched_get_priority_max(policy))
    return E_INVALIDARG;
  if (cam.threadPriority.load() == value) return S_FALSE;
  cam.threadPriority = value;
  cam.ApplyThreadPriorityToStream();
  return S_OK;
}

HRESULT GetThreadPriority(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.threadPriority.load();
  return S_OK;
}

// --- Raw delivery, histogram ---------------------------------------------------------------

HRESULT PutRaw(BaseImpl& cam, uint32_t, int32_t value) {
  const uint8_t on = AsFlag(value);
  if (cam.configuration->raw_mode.load() == on) return S_FALSE;
  if (cam.Streaming()) {
    ZLOG_ERROR("%s: RAW, failed by started", "putOption");
    return E_UNEXPECTED;
  }
  cam.configuration->raw_mode = on;
  return S_OK;
}

HRESULT GetRaw(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.configuration->raw_mode.load();
  return S_OK;
}

HRESULT PutHistogram(BaseImpl& cam, uint32_t, int32_t value) {
  cam.histogramOption = AsFlag(value);
  return S_OK;
}

HRESULT GetHistogram(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.histogramOption.load();
  return S_OK;
}

// --- Trigger mode ----------------------------------------------------------------------------

HRESULT PutTrigger(BaseImpl& cam, uint32_t, int32_t value) {
  const uint64_t flags = cam.modelFlags;
  const auto wanted = static_cast<uint32_t>(value);
  if (wanted > kTriggerExternalExtended) return E_INVALIDARG;
  if (wanted == kTriggerExternalExtended) {
    if (cam.modelDesc.pub.ioctrol == 0 || !cam.dev->HasExtControl() || !(flags & kModelTrigExt))
      return E_NOTIMPL;
  } else if (flags & kModelTriggerModes) {
    if (wanted == kTriggerSoftware && !(flags & kModelTrigSoft)) return E_NOTIMPL;
    if (wanted == kTriggerExternal && !(flags & kModelTrigExt)) return E_NOTIMPL;
  } else if (wanted == kTriggerExternal) {
    // The camera instance triggers models without trigger hardware itself.
    return E_NOTIMPL;
  }
  const uint8_t mode =
      wanted == kTriggerExternalExtended ? kTriggerExternal : static_cast<uint8_t>(wanted);
  const uint8_t mark = wanted == kTriggerExternalExtended ? 1 : 0;
  ICam& dev = *cam.dev;
  if (dev.trigger_mode == mode && (mode != kTriggerExternal || dev.trigger_ext_mark == mark))
    return S_FALSE;
  return cam.RestartAround([&](bool streaming) {
    cam.ResetStatistics();
    dev.trigger_mode = mode;
    dev.trigger_ext_mark = mark;
    if (cam.configuration->god_mode && (flags & kModelTriggerModes))
      cam.pl->PlbApplyModeExpoTime();
    cam.ApplyRealtimeMode();
    if (streaming) {
      dev.ApplyTriggerMode();
      cam.pl->PlbRestoreGlobalResetMode();
    }
  });
}

HRESULT GetTrigger(BaseImpl& cam, uint32_t, int32_t* value) {
  const ICam& dev = *cam.dev;
  *value = dev.trigger_mode == kTriggerExternal && dev.trigger_ext_mark
               ? static_cast<int32_t>(kTriggerExternalExtended)
               : dev.trigger_mode;
  return S_OK;
}

// --- Frame rate, worker threads --------------------------------------------------------------

HRESULT PutFrameRate(BaseImpl& cam, uint32_t, int32_t value) {
  if (value < 0 || value > FrameRateLimiter::kMaxFps) return E_INVALIDARG;
  cam.frameRateLimiter.SetLimit(value);
  return S_OK;
}

HRESULT GetFrameRate(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.frameRateLimiter.Limit();
  return S_OK;
}

HRESULT PutMultiThread(BaseImpl& cam, uint32_t, int32_t value) {
  if (value == cam.pl->multiThread) return S_FALSE;
  if (cam.Streaming()) return E_UNEXPECTED;
  cam.pl->multiThread = AsFlag(value);
  return S_OK;
}

HRESULT GetMultiThread(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.pl->multiThread;
  return S_OK;
}

// --- Binning ---------------------------------------------------------------------------------

// The low nibble is the factor, the high nibble the method: 0x00 sum,
// 0x80 average, 0x40 raw-domain binning (raw delivery only).  A factor of
// 1 is no binning whatever the method.
HRESULT PutBinning(BaseImpl& cam, uint32_t, int32_t value) {
  if (value < 0 || value > 0xFF) return E_INVALIDARG;
  const auto factor = static_cast<uint8_t>(value & 0x0F);
  const auto method = static_cast<uint8_t>(value & 0xF0);
  uint8_t setting = 1;
  if (factor != 1) {
    if (factor < 2 || factor > 8) return E_INVALIDARG;
    if (method == 0x40 && !cam.configuration->raw_mode.load()) return E_NOTIMPL;
    if (method != 0x00 && method != 0x40 && method != 0x80) return E_INVALIDARG;
    setting = static_cast<uint8_t>(factor | method);
  }
  if (setting == cam.dev->binning) return S_FALSE;
  return cam.RestartAround([&](bool) {
    cam.dev->binning = setting;
    // Correction data of the old frame size no longer fit.
    cam.pl->PL_SetFfcStatus(0xFFFFFFFFu);
    cam.pl->PL_SetDfcStatus(0xFFFFFFFFu);
  });
}

HRESULT GetBinning(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.dev->binning;
  return S_OK;
}

// --- Rotation --------------------------------------------------------------------------------

// Any angle is taken at once; only a turn between portrait and landscape,
// which changes the delivered frame's shape, restarts the stream.
HRESULT PutRotate(BaseImpl& cam, uint32_t, int32_t value) {
  if (value != 0 && value != 90 && value != 180 && value != 270) return E_INVALIDARG;
  int32_t current = 0;
  cam.pl->PL_GetRotate(&current);
  if (RotatedQuarter(current) == RotatedQuarter(value)) {
    cam.pl->PL_SetRotate(value);
    return S_OK;
  }
  return cam.RestartAround([&](bool) { cam.pl->PL_SetRotate(value); });
}

HRESULT GetRotate(BaseImpl& cam, uint32_t, int32_t* value) { return cam.pl->PL_GetRotate(value); }

// --- Frame memory ----------------------------------------------------------------------------

HRESULT PutDdrDepth(BaseImpl& cam, uint32_t, int32_t value) {
  if (value < -1 || value > 1) return E_INVALIDARG;
  if (value == cam.ddrDepth) return S_FALSE;
  cam.ddrDepth = value;
  // Stopped, the next start sends the real-time mode.
  return cam.Streaming() ? cam.ApplyRealtimeMode() : S_FALSE;
}

HRESULT GetDdrDepth(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.ddrDepth;
  return S_OK;
}

}  // namespace zecam::options
