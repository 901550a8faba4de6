// Options kept by the camera instance itself: the factory reset, the
// no-packet time-out, the callback thread, the lengths and fill of the
// frame queues, the queue flush, the device's open result, the
// configuration write-back and the hardware events.
//
// The thread and queue settings shape the next start and are refused while
// streaming; the counts are read under the lock of what they count, since
// the grab and fill threads change them meanwhile.

#include "api/baseimpl.h"
#include "api/option_handlers.h"
#include "api/vexocam_option.h"
#include "device/usb.h"

namespace zecam::options {
namespace {

constexpr int32_t kNopacketTimeoutMinMs = 500;
constexpr int32_t kQueueLengthMin = 2;
constexpr int32_t kQueueLengthMax = 1024;
// The events the hardware-event thread raises (kEventExposureStart to
// kEventTriggerIn).
constexpr uint32_t kHardwareEventFirst = 0x4000;
constexpr uint32_t kHardwareEventLast = 0x4004;

HRESULT PutQueueLength(BaseImpl& cam, int32_t& stored, int32_t value) {
  if (value < kQueueLengthMin || value > kQueueLengthMax) return E_INVALIDARG;
  if (value == stored) return S_FALSE;
  if (cam.Streaming()) return E_UNEXPECTED;
  stored = value;
  return S_OK;
}

// The event of a hardware-event type (its low 16 bits), or 0 for a type
// that names none.
uint32_t HardwareEvent(uint32_t type) {
  const uint32_t event = type & 0xFFFF;
  return event >= kHardwareEventFirst && event <= kHardwareEventLast ? event : 0;
}

}  // namespace

// --- Factory settings ------------------------------------------------------------------------

// The defaults preset; it restarts a running stream itself, so a callback on
// one of the camera's threads is turned away first.
HRESULT PutFactory(BaseImpl& cam, uint32_t, int32_t value) {
  if (value != 0) return E_INVALIDARG;
  if (const HRESULT hr = cam.CheckWrongThread(); Failed(hr)) return hr;
  return cam.apply_Preset(-1);
}

// --- Device time-out, threads, queues ---------------------------------------------------------

HRESULT PutNopacketTimeout(BaseImpl& cam, uint32_t, int32_t value) {
  if (value < kNopacketTimeoutMinMs) return E_INVALIDARG;
  if (value == cam.dev->nopacket_timeout_ms.load()) return S_FALSE;
  cam.dev->nopacket_timeout_ms = value;
  return S_OK;
}

HRESULT GetNopacketTimeout(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.dev->nopacket_timeout_ms.load();
  return S_OK;
}

HRESULT PutCallbackThread(BaseImpl& cam, uint32_t, int32_t value) {
  return PutSwitch(cam, cam.callbackThreadOption, value, /*stopped_only=*/true);
}

HRESULT GetCallbackThread(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.callbackThreadOption;
  return S_OK;
}

HRESULT PutFrontendLength(BaseImpl& cam, uint32_t, int32_t value) {
  return PutQueueLength(cam, cam.frontendLength, value);
}

HRESULT GetFrontendLength(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.frontendLength;
  return S_OK;
}

// The back-end length can be set but not read.
HRESULT PutBackendLength(BaseImpl& cam, uint32_t, int32_t value) {
  return PutQueueLength(cam, cam.backendLength, value);
}

HRESULT GetFrontendCurrent(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = static_cast<int32_t>(cam.FrontQueueReadyCount());
  return S_OK;
}

HRESULT GetBackendCurrent(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = static_cast<int32_t>(cam.BackendReadyCount());
  return S_OK;
}

HRESULT GetFramesPending(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = static_cast<int32_t>(cam.FramesPending());
  return S_OK;
}

// The value is the flush's mask; the answer the frames it discarded.
HRESULT PutFlush(BaseImpl& cam, uint32_t, int32_t value) { return cam.flush(value); }

HRESULT GetUsbPacketCount(BaseImpl& cam, uint32_t, int32_t* value) {
  if (cam.usb == nullptr) return E_NOTIMPL;
  *value = static_cast<int32_t>(cam.usb->PacketCount());
  return S_OK;
}

HRESULT GetOpenStatus(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.dev->HrOpen;
  return S_OK;
}

// --- Configuration write-back ------------------------------------------------------------------

// 0 and 1 switch the write-back at every stop of a running stream; -1
// collects the settings and writes the configuration out now.
HRESULT PutDumpCfg(BaseImpl& cam, uint32_t, int32_t value) {
  if (value == -1) {
    cam.FlushCfg();
    return cam.DumpCfg();
  }
  if (value != 0 && value != 1) return E_INVALIDARG;
  if (cam.dumpCfgAtStop == value) return S_FALSE;
  cam.dumpCfgAtStop = static_cast<uint8_t>(value);
  return S_OK;
}

HRESULT GetDumpCfg(BaseImpl& cam, uint32_t, int32_t* value) {
  *value = cam.dumpCfgAtStop;
  return S_OK;
}

// --- Hardware events ----------------------------------------------------------------------------

// Type 0 is the hardware-event thread of the next start; the event types
// switch the device's reports of that event.
HRESULT PutEventHardware(BaseImpl& cam, uint32_t code, int32_t value) {
  const uint32_t type = OptionFamilyIndex(code);
  if (type == 0) {
    if (cam.Streaming()) return E_UNEXPECTED;
    cam.eventHardwareOption = AsFlag(value);
    return S_OK;
  }
  const uint32_t event = HardwareEvent(type);
  if (event == 0) return E_INVALIDARG;
  return cam.dev->SetEventHardware(event, value != 0 ? 1 : 0);
}

HRESULT GetEventHardware(BaseImpl& cam, uint32_t code, int32_t* value) {
  const uint32_t type = OptionFamilyIndex(code);
  if (type == 0) {
    *value = cam.eventHardwareOption;
    return S_OK;
  }
  const uint32_t event = HardwareEvent(type);
  if (event == 0) return E_INVALIDARG;
  const HRESULT on = cam.dev->GetEventHardware(event);
  if (Failed(on)) return on;
  *value = on != 0 ? 1 : 0;
  return S_OK;
}

}  // namespace zecam::options
