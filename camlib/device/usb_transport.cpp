// The control-endpoint primitive of the USB transport and the small vendor
// requests that need nothing more than one call of it.

#include <cstdio>
#include <cstring>

#include "api/clock.h"
#include "api/log.h"
#include "device/usb.h"
#include "device/usb_error.h"

namespace zecam {

using namespace usbproto;

namespace {

// Sends vendor requests to the camera over the USB control endpoint and wraps the small ones in
// typed calls. The request methods pack their arguments into a packet and hand it to VenReq, which
// makes the libusb call, logs it and turns a negative result into an HRESULT. A short answer still
// counts as success there, so the methods that read data check the byte count themselves. Requests
// need an open handle, which the constructor does not provide.
constexpr int64_t kControlTimeoutMs = 1000;

}  // namespace

// Opens nothing, so requests fail until a handle is set. The id text is copied and cut to the size
// of `id_`; a null id leaves `id_` at its initial value.
CUsb::CUsb(uint8_t* res_idx, uint32_t xfer_size, uint8_t endpoint, const VexocamModelV2* model_desc,
           Implcfg* config, const char* id)
    : xfer_size_(xfer_size), endpoint_(endpoint) {
  res_index = res_idx;
  model = model_desc;
  cfg = config;
  if (id != nullptr) snprintf(id_, sizeof id_, "%s", id);
  ZLOG_DEBUG("%s: %s", "CUsb", id_);
}

CUsb::~CUsb() {
  // Inside a destructor this call never reaches an override in a class derived from CUsb.
  CloseUSB();
  ZLOG_DEBUG("%s: vid = 0x%04hx, pid = 0x%04hx, packet = %u, nopackettimeout = %d", "~CUsb", vid_,
             pid_, PacketCount(), nopacket_timeout_ms.load());
  // An owner that never closed the handle (a failed open, an object
  // destroyed without the camera's close) must not leak the claimed
  // interface and the context.
  if (handle_ != nullptr || ctx_ != nullptr) CloseInternalHandle();
}

HRESULT CUsb::VenReq(const VenReqPacket& p, void* data, uint16_t length, uint32_t* transferred) {
  if (handle_ == nullptr) return E_UNEXPECTED;
  const bool in = p.direction != 0;
  const bool trace = FlagSet(kLogDebugMask) && FlagSet(kFlagGod);
  if (trace)
    LogPrintf("%s(%s): 0x%02hhx, 0x%04hx, 0x%04hx", "VenReq", in ? "IN" : "OUT", p.request, p.index,
              p.value);
  const int ret =
      libusb_control_transfer(handle_, in ? kTypeVendorIn : kTypeVendorOut, p.request, p.value,
                              p.index, static_cast<unsigned char*>(data), length,
                              static_cast<unsigned>(clk::RealMs(kControlTimeoutMs)));
  // The trace line already shows a failure through `ret`, so the separate error line is needed
  // only without tracing.
  if (trace)
    LogPrintf("%s: 0x%02hhx, ret = %d", "VenReq", p.request, ret);
  else if (ret < 0)
    ZLOG_ERROR("%s: err, ret = %d", "VenReq", ret);
  if (ret < 0) return UsbErrorToHr(ret);
  // Written only on success; callers start their count at 0 so that it is defined after a failure
  // too.
  if (transferred != nullptr) *transferred = static_cast<uint32_t>(ret);
  return S_OK;
}

// Judges by stored state alone; no request goes to the camera.
bool CUsb::IsAlive() { return handle_ != nullptr && HrOpen >= 0; }

HRESULT CUsb::ResetDevice() { return VenReq({0, kReqResetDevice, 0, 0}, nullptr, 0, nullptr); }

HRESULT CUsb::ResetHW() {
  ZLOG_DEBUG("%s", "ResetHW");
  return VenReq({0, kReqResetHw, 0, 0}, nullptr, 0, nullptr);
}

HRESULT CUsb::Pause(int pause) {
  // S_FALSE is not a failure code, so a caller must compare for it to learn that nothing was sent.
  if (!NewProtocol()) return S_FALSE;
  ZLOG_DEBUG("%s: %d", "Pause", pause);
  return VenReq({0, kReqPause, 0, static_cast<uint16_t>(pause)}, nullptr, 0, nullptr);
}

uint16_t CUsb::GetRevision() { return revision_; }

// The camera answers up to 16 bytes of text, without a terminator when it
// fills all 16.  The caller's buffer has room for the text and a terminator
// (17 bytes), so the text is never cut and never runs on unterminated.
HRESULT CUsb::ReadVersion(uint8_t request, char* buffer) {
  if (buffer == nullptr) return E_POINTER;
  char answer[kVersionTextMax] = {};
  uint32_t got = 0;
  const HRESULT hr = VenReq({1, request, 0, 0}, answer, sizeof answer, &got);
  if (Failed(hr)) return hr;
  if (got == 0) return E_FAIL;
  const size_t n = std::min<size_t>(got, sizeof answer);
  memcpy(buffer, answer, n);
  buffer[n] = '\0';
  return S_OK;
}

HRESULT CUsb::GetFwVersion(char* buffer) { return ReadVersion(kReqFwVersion, buffer); }
HRESULT CUsb::GetHwVersion(char* buffer) { return ReadVersion(kReqHwVersion, buffer); }

HRESULT CUsb::SetLEDState(uint16_t led, uint16_t state, uint16_t period) {
  // The LED number goes in the high byte and the state in the low one: LED 2 with state 1 gives
  // 0x0201.
  const uint16_t index = static_cast<uint16_t>((led & 0xFF) << 8 | (state & 0xFF));
  return VenReq({0, kReqLed, period, index}, nullptr, 0, nullptr);
}

// Each direction has its own request code, counted up from kReqGuidePulse. The duration travels as
// whole 30 ms units plus a remainder: 1000 ms is sent as 33 and 10.
HRESULT CUsb::St4Guide(uint32_t direction, uint32_t duration_ms) {
  return VenReq({0, static_cast<uint8_t>(kReqGuidePulse + direction),
                 static_cast<uint16_t>(duration_ms / 30), static_cast<uint16_t>(duration_ms % 30)},
                nullptr, 0, nullptr);
}

int CUsb::St4GuideState() {
  uint8_t state = 0;
  uint32_t got = 0;
  // A failed request also reads as 0, so the caller cannot tell it from an idle state.
  if (Failed(VenReq({1, kReqGuideState, 0, 0}, &state, 1, &got)) || got != 1) return 0;
  return state != 0 ? 1 : 0;
}

HRESULT CUsb::SetHeartbeat(int value) {
  return VenReq({0, kReqSetHeartbeat, static_cast<uint16_t>(value), 0}, nullptr, 0, nullptr);
}

HRESULT CUsb::GetHeartbeat(int* value) {
  if (value == nullptr) return E_POINTER;
  uint8_t answer[2] = {};
  uint32_t got = 0;
  const HRESULT hr = VenReq({1, kReqGetHeartbeat, 0, 0}, answer, sizeof answer, &got);
  if (Failed(hr)) return hr;
  // Both bytes are needed because the value arrives high byte first: 0x01, 0xF4 is 500. On failure
  // `*value` keeps its old content.
  if (got != sizeof answer) return E_FAIL;
  *value = answer[0] << 8 | answer[1];
  return S_OK;
}

HRESULT CUsb::SetEventHardware(uint32_t type, int on) {
  // One word masks both fields, so it is fetched once. With 0x1234, on = 1 and type = 3 go out as
  // 0x1235 and 0x1237.
  const uint16_t r = ScrambleWord();
  return VenReq(
      {0, kReqSetEventHw, static_cast<uint16_t>((on & 0xFF) ^ r), static_cast<uint16_t>(type ^ r)},
      nullptr, 0, nullptr);
}

HRESULT CUsb::GetEventHardware(uint32_t type) {
  uint8_t on = 0;
  uint32_t got = 0;
  const HRESULT hr =
      VenReq({1, kReqGetEventHw, 0, static_cast<uint16_t>(type ^ ScrambleWord())}, &on, 1, &got);
  if (Failed(hr)) return hr;
  if (got != 1) return E_FAIL;
  // The state shares the return value with the error codes: negative is a failure, 0 is off and 1
  // is on.
  return on != 0 ? 1 : 0;
}

HRESULT CUsb::GetSensorInfo(void* record) {
  if (record == nullptr) return E_POINTER;
  // The record must be aligned for and hold at least six 32-bit words; only the last two of those
  // are written. The counters are loaded separately, so they need not belong to the same instant.
  auto* words = static_cast<uint32_t*>(record);
  words[4] = retries_.load(std::memory_order_relaxed);
  words[5] = failed_packets_.load(std::memory_order_relaxed);
  return S_OK;
}

void CUsb::Reserved118() {}
uint8_t CUsb::GetStatusByte() { return status_byte_; }
HRESULT CUsb::ReadFpgaVersion(uint16_t*) { return E_NOTIMPL; }
HRESULT CUsb::GetTECTarget(int*) { return E_NOTIMPL; }

}  // namespace zecam
