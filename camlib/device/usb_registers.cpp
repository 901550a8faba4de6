// FPGA and sensor register access of the USB transport.
//
// Register words are 16-bit addresses with 16-bit values.  Single writes
// and reads are scrambled with the session word so that a camera only
// follows the host that authenticated it; the bulk writers carry plain
// pairs or triples.  New-protocol cameras take a register write as a plain
// OUT request, older ones answer it with one byte that is dropped.

#include "api/clock.h"
#include "api/log.h"
#include "device/usb.h"

namespace zecam {

using namespace usbproto;

HRESULT CUsb::SendRegRequest(uint8_t request, uint16_t index, uint16_t value) {
  // The packet lists value before index, the reverse of this function's parameters.
  if (NewProtocol()) return VenReq({0, request, value, index}, nullptr, 0, nullptr);
  uint8_t discarded = 0;
  return VenReq({1, request, value, index}, &discarded, 1, nullptr);
}

// Session word 0x1234 gives the scramble word 0x4123, so writing 1 to 0xB200 sends index 0xF323
// and value 0x4122. A session word of 0 leaves both unchanged.
HRESULT CUsb::ScrambledRequest(uint8_t request, uint16_t address, uint16_t value) {
  const uint16_t r = ScrambleWord();
  return SendRegRequest(request, address ^ r, value ^ r);
}

HRESULT CUsb::WriteReg(uint16_t address, uint16_t value) {
  return ScrambledRequest(kReqWriteReg, address, value);
}

HRESULT CUsb::WriteSensorReg(uint16_t address, uint16_t value) {
  return ScrambledRequest(kReqWriteSensorReg, address, value);
}

HRESULT CUsb::WheelCommand(uint16_t command, uint16_t argument) {
  return ScrambledRequest(kReqWheelCommand, command, argument);
}

HRESULT CUsb::ReadReg(uint16_t address, uint16_t* value) {
  if (value == nullptr) return E_POINTER;
  const uint16_t r = ScrambleWord();
  // The value field is the scramble word itself, which is a scrambled zero.
  const VenReqPacket packet{1, kReqReadReg, r, static_cast<uint16_t>(address ^ r)};
  // The first request latches the register; the second one returns it.
  uint8_t answer[2] = {};
  HRESULT hr = VenReq(packet, answer, sizeof answer, nullptr);
  if (Failed(hr)) return hr;
  clk::SleepMs(1);
  uint32_t got = 0;
  hr = VenReq(packet, answer, sizeof answer, &got);
  if (Failed(hr)) return hr;
  // Only the second answer's length is checked. The high byte comes first, and `value` is left
  // unwritten on every failure.
  if (got != sizeof answer) return E_FAIL;
  *value = static_cast<uint16_t>(answer[0] << 8 | answer[1]);
  return S_OK;
}

HRESULT CUsb::WriteTable(const uint16_t* words, size_t count,
                         HRESULT (CUsb::*write)(uint16_t, uint16_t)) {
  // `count` is in words, not pairs, and an odd last word is ignored.
  for (size_t i = 0; i + 1 < count; i += 2) {
    // The pair {0xFFFF, 50} waits 50 ms and sends nothing, so 0xFFFF cannot be used as a register
    // address in these tables.
    if (words[i] == kPauseAddress) {
      clk::SleepMs(words[i + 1]);
      continue;
    }
    // The first failing write ends the table; earlier pairs stay written.
    const HRESULT hr = (this->*write)(words[i], words[i + 1]);
    if (Failed(hr)) return hr;
  }
  return S_OK;
}

HRESULT CUsb::WriteRegTable(const uint16_t* words, size_t count) {
  return WriteTable(words, count, &CUsb::WriteReg);
}

HRESULT CUsb::WriteSensorTable(const uint16_t* words, size_t count) {
  return WriteTable(words, count, &CUsb::WriteSensorReg);
}

// `bytes` is a byte count that must fit the 16-bit request length. Pause pairs have no special
// meaning here: 0xFFFF is sent like any other address.
HRESULT CUsb::bWriteRegBulk(uint32_t bytes, const uint16_t* pairs) {
  if (bytes > 0xFFFF || (bytes > 0 && pairs == nullptr)) return E_INVALIDARG;
  if (FlagSet(kLogDebugMask) && FlagSet(kFlagGod))
    for (uint32_t i = 0; i + 1 < bytes / 2; i += 2)
      LogPrintf("%s: 0x%04x, 0x%04x", "bWriteRegBulk", pairs[i], pairs[i + 1]);
  return VenReq({0, kReqWriteRegBulk, 0, 0}, const_cast<uint16_t*>(pairs),
                static_cast<uint16_t>(bytes), nullptr);
}

HRESULT CUsb::bWriteHwBulk(uint32_t bytes, const uint16_t* triples) {
  if (bytes > 0xFFFF || (bytes > 0 && triples == nullptr)) return E_INVALIDARG;
  if (FlagSet(kLogDebugMask) && FlagSet(kFlagGod))
    for (uint32_t i = 0; i + 2 < bytes / 2; i += 3)
      LogPrintf("%s: 0x%04x, 0x%04x, 0x%04x", "bWriteHwBulk", triples[i], triples[i + 1],
                triples[i + 2]);
  return VenReq({0, kReqWriteHwBulk, 0, 0}, const_cast<uint16_t*>(triples),
                static_cast<uint16_t>(bytes), nullptr);
}

// This bypasses ScrambledRequest, so index and value go out as plain zeros.
HRESULT CUsb::SendFlushRequest() { return SendRegRequest(kReqFlush, 0, 0); }

HRESULT CUsb::DdrFlush() {
  ZLOG_DEBUG("%s", "DdrFlush");
  return FlushFrameMemory();
}

// Register 0xB200 is held at 1 around the flush request, with 30 ms for it to act before the
// register returns to 0. Each step needs the previous one to succeed, so a failed flush request
// leaves the register at 1.
HRESULT CUsb::FlushFrameMemory() {
  HRESULT hr = WriteReg(0xB200, 1);
  if (Failed(hr)) return hr;
  clk::SleepMs(1);
  hr = SendFlushRequest();
  if (Failed(hr)) return hr;
  clk::SleepMs(30);
  hr = WriteReg(0xB200, 0);
  if (Failed(hr)) return hr;
  clk::SleepMs(1);
  return S_OK;
}

HRESULT CUsb::DdrRealtime(int on) {
  ZLOG_DEBUG("%s: %s", "DdrRealtime", on ? "true" : "false");
  return WriteReg(0xB000, static_cast<uint16_t>(on & 0xFF));
}

// The argument is ignored. With a trigger mode set, 0xB400 is written 0 and then 1; otherwise it
// is left at 0.
HRESULT CUsb::Reload(int) {
  if (trigger_mode == 0) return WriteReg(0xB400, 0);
  static const uint16_t kTriggerReload[] = {0xB400, 0, 0xB400, 1};
  return WriteRegTable(kTriggerReload, std::size(kTriggerReload));
}

HRESULT CUsb::GetSequencer(uint8_t* on) {
  if (on == nullptr) return E_POINTER;
  uint16_t value = 0;
  const HRESULT hr = ReadReg(0xEA50, &value);
  if (Failed(hr)) return hr;
  *on = value & 1;
  return S_OK;
}

HRESULT CUsb::SetSequencerNumber(uint32_t n) {
  // The register holds the count less one, so 5 is sent as 4. The base class is told only after
  // the camera has accepted the write.
  const HRESULT hr = WriteReg(0xEC51, static_cast<uint16_t>(n - 1));
  if (Failed(hr)) return hr;
  return ICam::SetSequencerNumber(n);
}

HRESULT CUsb::SetTestPattern(int value) { return WriteReg(0x1C00, static_cast<uint16_t>(value)); }

}  // namespace zecam
