// Operations on a running stream: snaps, software triggers and the
// synchronous trigger, pause, stop and close.
//
// Snaps are queued for the fill thread, which serves them from the video
// stream or by a still capture at their own resolution.  Stop ends the
// stream and leaves the camera configured for the next start; Close stops
// it, closes the device and destroys the camera object.  Neither may run
// on the camera's own threads, which they would have to join.

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

#include "api/baseimpl.h"
#include "api/clock.h"
#include "api/log.h"
#include "device/usb.h"
#include "device/usb_protocol.h"
#include "pipeline/plbase.h"

namespace zecam {
namespace {

constexpr uint32_t kPreviewIndex = 0xFFFFFFFFu;
constexpr uint32_t kStillIndex = 0xEEEEEEEEu;
constexpr uint16_t kTriggerContinuous = 0xFFFF;
constexpr int32_t kTriggerCountContinuous = 0x7FFFFFFF;
constexpr uint32_t kTriggerSyncForever = 0xFFFFFFFFu;
constexpr int32_t kDefaultTimingMargin = 102;
constexpr int32_t kDefaultTimingOffsetMs = 4000;
// Models whose transport must be told the preview size again after a still.
constexpr uint64_t kModelRoiSizeReapply = 1ull << 3;

}  // namespace

// --- Snap ------------------------------------------------------------------------------

HRESULT BaseImpl::SnapR(uint32_t index, uint32_t count, uint32_t mode, void* reserved) {
  if (count == 0) return E_INVALIDARG;
  if (!Streaming()) return E_UNEXPECTED;
  if (dev->trigger_mode) {
    ZLOG_ERROR("%s: cannot snap in trigger mode", "snap");
    return E_UNEXPECTED;
  }
  if (index == kPreviewIndex) index = currentResolution;
  if (index == kStillIndex) index = currentStill;
  if (index != currentResolution) {
    if (modelDesc.pub.still == 0) return E_NOTIMPL;
    if (index >= modelDesc.pub.still) return E_INVALIDARG;
    // The sensor would go on sending frames of the video's size, and a
    // read for the still's size would wait for a frame that never comes.
    if (!switchesToStillModes) {
      ZLOG_ERROR("%s: no still mode %u on this sensor", "snap", index);
      return E_NOTIMPL;
    }
  }
  // Stills wait for the caller in a bounded queue: while it is full a caller
  // that does not pull is not given more.  A request whose stills do not all
  // fit is taken still by still as the caller pulls.
  if (!StillQueueHasRoom()) {
    ZLOG_ERROR("%s: %zu stills not pulled", "snap", kStillQueueLimit);
    return E_BUSY;
  }
  {
    MutexLock lock(stillRequestMutex);
    stillRequests.push_back(StillRequest{index, count, reserved, mode});
  }
  // The fill thread may be waiting for a frame, or for a back-end record
  // that a caller who does not pull its video never frees.
  WakeFillThread();
  return S_OK;
}

void BaseImpl::WakeFillThread() {
  frameReadyEvent.Signal();
  // Taken and left so that a fill thread between its test and its wait is
  // already waiting when told.
  { std::lock_guard<std::mutex> lock(backendMutex); }
  backendCond.notify_all();
}

bool BaseImpl::StillNeedsCapture(const StillRequest& request) {
  if (request.mode == 0 || !(modelFlags & kModelIsp)) return false;
  if (query_Feature3() <= 0) return false;
  if (dev->HasFeatureBit3())
    return !configuration->raw_mode.load() && configuration->still_capture_flag.load() != 0;
  return true;
}

void BaseImpl::end_to_still_grab(bool flush_frame_memory) {
  ZLOG_DEBUG("%s", "end_to_still_grab");
  ZLOG_DEBUG("%s: StillCapture: %u, false", "end_to_still_grab", currentResolution);
  StillCapture(currentResolution, false, false);
  if (usb && (modelFlags & kModelRoiSizeReapply)) {
    const ResolutionEntry& res = modelDesc.res_table[currentResolution];
    usb->ApplyRoiSize(res.width, res.height);
  }
  lastAttemptMs = 0;
  lastGoodMs = 0;
  interrupt_grab(false);
  if (flush_frame_memory && (modelFlags & kModelFrameMemory)) dev->DdrFlush();
}

// --- Triggers ---------------------------------------------------------------------------

HRESULT BaseImpl::Trigger(uint16_t count) {
  ZLOG_DEBUG("%s: %hu", "trigger", count);
  if ((modelFlags & kModelTrigCount) && count > 1) return E_INVALIDARG;
  if (!Streaming()) return E_UNEXPECTED;
  if (!dev->trigger_mode) {
    ZLOG_ERROR("%s: trigger must trigger mode", "trigger");
    return E_UNEXPECTED;
  }
  if (modelFlags & (kModelTrigSoft | kModelTrigExt)) return dev->Trigger(count);
  flush(3);
  softwareTriggerCount = count == kTriggerContinuous ? kTriggerCountContinuous : count;
  triggerEvent->Signal();
  return S_OK;
}

HRESULT BaseImpl::TriggerSync(uint32_t timeout_ms, void* image, int32_t bits, int32_t row_pitch,
                              VexocamFrameInfoV3* info) {
  ZLOG_DEBUG("%s: timeout = %u, bits = %d, rowpitch = %d", "triggersync", timeout_ms, bits,
             row_pitch);
  if (!image) return E_POINTER;
  if (!Streaming()) return E_UNEXPECTED;
  if (!PullMode()) {
    ZLOG_ERROR("%s: triggersync must pull mode", "triggersync");
    return E_UNEXPECTED;
  }
  {
    std::lock_guard<std::mutex> lock(triggerSyncMutex);
    triggerSyncFrames = 0;
    triggerSyncWaiting = 1;
  }
  if (const HRESULT hr = Trigger(1); Failed(hr)) {
    triggerSyncWaiting = 0;
    return hr;
  }

  // Automatic: the exposure (microseconds) stretched by the sensor's
  // margin in percent, in milliseconds, plus the sensor's offset.
  uint64_t wait_ms = timeout_ms;
  if (timeout_ms == 0) {
    uint32_t exposure_us = 0;
    if (Failed(get_ExpoTime(&exposure_us))) exposure_us = 0;
    int32_t margin = kDefaultTimingMargin, offset = kDefaultTimingOffsetMs, unused = 0;
    get_SensorTiming(&margin, &offset, &unused);
    const uint64_t stretched = uint64_t{exposure_us} * static_cast<uint64_t>(std::max(margin, 0));
    wait_ms = (stretched + 99999) / 100000 + static_cast<uint64_t>(std::max(offset, 0));
  }

  std::unique_lock<std::mutex> lock(triggerSyncMutex);
  const auto ready = [this] { return triggerSyncFrames > 0 || fillState.load() == 0; };
  bool arrived;
  if (timeout_ms == kTriggerSyncForever) {
    triggerSyncCond.wait(lock, ready);
    arrived = true;
  } else {
    const int64_t bounded =
        static_cast<int64_t>(std::min<uint64_t>(wait_ms, std::numeric_limits<int32_t>::max()));
    arrived = triggerSyncCond.wait_until(lock, clk::Deadline(bounded), ready);
  }
  triggerSyncWaiting = 0;
  lock.unlock();
  if (!arrived) return E_TIMEOUT;
  return PullImageV3(image, bits, row_pitch, info);
}

// --- Pause ------------------------------------------------------------------------------

HRESULT BaseImpl::Pause(int32_t pause, int32_t device_too) {
  if (!Streaming()) return E_UNEXPECTED;
  ZLOG_DEBUG("%s: %d", "pause", pause);
  if (device_too) dev->Pause(pause);
  if (CurrentStreamThread() == StreamThread::kGrab) {
    lastAttemptMs = 0;
    lastGoodMs = 0;
    paused = pause != 0 ? 1 : 0;
    return S_OK;
  }
  const bool held = interrupt_grab(true);
  lastAttemptMs = 0;
  lastGoodMs = 0;
  paused = pause != 0 ? 1 : 0;
  if (held) interrupt_grab(false);
  return S_OK;
}

// --- Stop and close -----------------------------------------------------------------------

HRESULT BaseImpl::Stop() {
  ZLOG_DEBUG("%s: <--", "stop");
  if (modelFlags & kModelFilterWheel) {
    ZLOG_DEBUG("%s: -->", "stop");
    return S_OK;
  }
  if (CurrentStreamThread() != StreamThread::kNone) {
    ZLOG_ERROR("%s: wrong thread", "stop");
    return E_WRONG_THREAD;
  }
  pipeReads.EndWaits();
  if (Streaming()) {
    stop_step();
    ReleaseLatencyHold();
    FlushCfg();
    StopPipelineAndDevice(/*write_back=*/true);
    FreeStreamBuffers();
    {
      MutexLock lock(stillRequestMutex);
      stillRequests.clear();
    }
    {
      MutexLock lock(eventQueueMutex);
      eventCodes.clear();
    }
    running = 0;
  }
  pipeReads.AllowWaits();
  ZLOG_DEBUG("%s: -->", "stop");
  return S_OK;
}

void BaseImpl::StopPipelineAndDevice(bool write_back) {
  ZLOG_DEBUG("%s", "Fini");
  pl->deviceReady = 0;
  if (modelFlags & kModelIsp) pl->hasIsp = 0;
  if (modelFlags & kModelPreciseFrameRate) pl->precise = 0;
  pl->PL_Stop();
  if (write_back && dumpCfgAtStop && configuration->HasTree())
    configuration->DumpAtStop(EepromWriterOf());
  ZLOG_DEBUG("%s: StopCamera", "stop");
  StopCamera();
  if (usb) {
    if (usb->GetRevision() >= usbproto::kNewProtocolRevision) {
      ZLOG_DEBUG("%s", "bNewStop");
      usb->VenReq({0, usbproto::kReqNewStop, 0, 0}, nullptr, 0, nullptr);
    } else {
      if (modelFlags & kModelFan) dev->SetFan(0);
      if ((modelFlags & kModelTecTarget) && (modelFlags & kModelTecOnOff)) dev->SetTEC(0);
      usb->CloseUSB();
    }
  }
}

void BaseImpl::Close() {
  ZLOG_DEBUG("%s: <--", "close");
  if (CurrentStreamThread() != StreamThread::kNone) {
    // A camera thread cannot end the camera it runs in.
    ZLOG_ERROR("%s: wrong thread", "close");
    return;
  }
  // A pipe read on a caller's thread uses the transport closed below and
  // the object deleted at the end.
  pipeReads.Close();
  if (modelFlags & kModelFilterWheel) {
    if (usb) usb->CloseUSB();
  } else {
    Stop();
  }
  if (usb) {
    if (usb->GetRevision() >= usbproto::kNewProtocolRevision) usb->CloseUSB();
    usb->CloseInternalHandle();
  } else {
    dev->CloseDevice();
  }
  ZLOG_DEBUG("%s: -->", "close");
  delete this;
}

void BaseImpl::put_NoFrameRateLimit(int32_t no_limit) { noFrameRateLimit = no_limit != 0 ? 1 : 0; }

}  // namespace zecam
