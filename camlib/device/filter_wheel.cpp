// The filter wheel: homing at open, slot count, moves and position reads.
//
// The wheel has no FPGA register file: each operation is one wheel command
// (request 13, scrambled like a register write) or the position read
// (request 12).  Arguments are checked before anything goes out, because
// the commands carry 16 bits and the wheel would take a cut value as a
// slot of its own.

#include "device/filter_wheel.h"

#include "api/log.h"
#include "device/model_factories.h"
#include "device/usb_protocol.h"

namespace zecam {
namespace {

// The position answer: position, slot count, status byte, zero.
constexpr uint16_t kPositionAnswerBytes = 4;
constexpr uint16_t kPositionQuery = 1;  // the index of the position read
constexpr uint8_t kNoPosition = 0xFF;   // both first bytes before the wheel found home

}  // namespace

CFILTERWHEEL::CFILTERWHEEL(const ModelDesc& row, Implcfg* cfg, const char* id)
    : CUsb(nullptr, kTransferSize, kCameraBulkEndpoint, &row.pub, cfg, id) {
  res_index = &resolutionIndex;
  SetUpPipeline(row, cfg);
}

CFILTERWHEEL::~CFILTERWHEEL() = default;

HRESULT CFILTERWHEEL::Home() {
  target_.store(0);
  return WheelCommand(wheelcmd::kHome, 0);
}

HRESULT CFILTERWHEEL::AfterFpgaReady() { return Home(); }

HRESULT CFILTERWHEEL::put_SlotNum(int slots) {
  if (slots < 1 || slots > kMaxSlots) return E_INVALIDARG;
  slots_.store(slots);
  target_.store(0);
  return WheelCommand(wheelcmd::kSlotCount, static_cast<uint16_t>(slots));
}

int CFILTERWHEEL::get_SlotNum() { return slots_.load(); }

HRESULT CFILTERWHEEL::put_Position(int position) {
  if (position == kHomePosition) return Home();
  if (position < 0 || position > kMaxPositionArgument) return E_INVALIDARG;
  const int slot = position & 0xFF;
  if (slot >= slots_.load()) return E_INVALIDARG;
  const uint16_t direction = (position >> 8) & 1;
  HRESULT hr = WheelCommand(wheelcmd::kDirection, direction);
  if (Succeeded(hr)) hr = WheelCommand(wheelcmd::kMove, static_cast<uint16_t>(slot));
  if (Failed(hr)) return hr;
  target_.store(slot);
  return S_OK;
}

int CFILTERWHEEL::get_Position() {
  uint8_t answer[kPositionAnswerBytes] = {};
  uint32_t got = 0;
  const HRESULT hr =
      VenReq({1, usbproto::kReqWheelPosition, 0, kPositionQuery}, answer, sizeof answer, &got);
  if (Failed(hr)) return hr;
  // A short answer has no status byte to trust.
  if (got != sizeof answer || answer[2] != usbproto::kWheelAnswerValid) {
    ZLOG_ERROR("%s: err, 0x%02hhx", "bReadFPGA", answer[0]);
    return E_FAIL;
  }
  if (answer[0] == kNoPosition && answer[1] == kNoPosition) return kMoving;
  return answer[0] == target_.load() ? answer[0] : kMoving;
}

ImplFILTERWHEEL::~ImplFILTERWHEEL() = default;

BaseImpl* CreateFilterWheel(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplFILTERWHEEL>(id, cfg, model);
}

}  // namespace zecam
