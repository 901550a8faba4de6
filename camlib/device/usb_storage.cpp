// Byte storage and byte streams of the camera through the USB transport:
// the EEPROM (with the name block at its start and the defect-table area),
// the serial port and the data pipes.

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "api/clock.h"
#include "api/eeprom_area.h"
#include "api/log.h"
#include "device/usb.h"
#include "device/usb_error.h"
#include "device/usb_events.h"

namespace zecam {

using namespace usbproto;

namespace {

constexpr uint32_t kDefectChunk = 4096;
constexpr int64_t kPipeWriteTimeoutMs = 5000;
// What EepromReadRequest / EepromWriteRequest answer unless overridden.
constexpr int kBuiltinReadRequest = -17;
constexpr int kBuiltinWriteRequest = -18;

uint32_t Le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The completion may run on any thread that handles the context's events
// (the grab thread's frame read does): the flag is the last thing it
// touches, and publishes the transfer's status and length with it.
void LIBUSB_CALL PipeDone(libusb_transfer* transfer) {
  static_cast<std::atomic<int>*>(transfer->user_data)->store(1, std::memory_order_release);
}

}  // namespace

int CUsb::EepromReadRequest() { return kBuiltinReadRequest; }
int CUsb::EepromWriteRequest() { return kBuiltinWriteRequest; }

// One request for the whole range.  A range outside the EEPROM's 16-bit
// address space is refused before anything is sent, and a transfer that
// moved fewer bytes than asked is a failure, not a count.
int32_t CUsb::EepromTransfer(bool write, uint32_t address, uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr) return E_POINTER;
  if (address >= kEepromBytes || length > 0xFFFF || length > kEepromBytes - address)
    return E_INVALIDARG;
  const int hook = write ? EepromWriteRequest() : EepromReadRequest();
  uint8_t request = static_cast<uint8_t>(hook);
  if (hook == (write ? kBuiltinWriteRequest : kBuiltinReadRequest))
    request = write ? kReqEepromWrite : kReqEepromRead;
  uint32_t moved = 0;
  const HRESULT hr =
      VenReq({static_cast<uint8_t>(write ? 0 : 1), request, static_cast<uint16_t>(address), 0},
             buffer, static_cast<uint16_t>(length), &moved);
  if (Failed(hr)) return hr;
  if (moved != length) {
    ZLOG_ERROR("%s: short, addr = %u, %u of %u", write ? "WriteEEPROM" : "ReadEEPROM", address,
               moved, length);
    return E_FAIL;
  }
  return static_cast<int32_t>(moved);
}

int32_t CUsb::ReadEEPROM(uint32_t address, uint8_t* buffer, uint32_t length) {
  return EepromTransfer(false, address, buffer, length);
}

int32_t CUsb::WriteEEPROM(uint32_t address, const uint8_t* buffer, uint32_t length) {
  return EepromTransfer(true, address, const_cast<uint8_t*>(buffer), length);
}

HRESULT CUsb::SetName(const char* name) {
  if (name == nullptr) return E_POINTER;
  uint8_t block[kNameBlockBytes] = {};
  const size_t marker = strlen(kNameMarker);
  memcpy(block, kNameMarker, marker);
  memcpy(block + marker, name, strnlen(name, kNameMax));
  const int32_t written = WriteEEPROM(0, block, sizeof block);
  return written < 0 ? written : S_OK;
}

HRESULT CUsb::QueryName(char* name) {
  if (name == nullptr) return E_POINTER;
  uint8_t block[kNameBlockBytes] = {};
  if (ReadEEPROM(0, block, sizeof block) != static_cast<int32_t>(sizeof block)) return E_NOTIMPL;
  const size_t marker = strlen(kNameMarker);
  if (memcmp(block, kNameMarker, marker) != 0) return E_UNEXPECTED;
  if (block[marker] == 0) {
    name[0] = '\0';
    return S_FALSE;
  }
  memcpy(name, block + marker, kNameMax);
  name[kNameMax] = '\0';
  return S_OK;
}

uint32_t CUsb::bEEPROMRead(uint8_t* buffer, uint32_t size, uint32_t address) {
  if (buffer == nullptr || size > 0xFFFF) return 0;
  uint32_t got = 0;
  const HRESULT hr = VenReq({1, kReqDefectBlock, static_cast<uint16_t>(address & 0xFFFF),
                             static_cast<uint16_t>(address >> 16)},
                            buffer, static_cast<uint16_t>(size), &got);
  if (Failed(hr) || got > size) return 0;
  ZLOG_DEBUG("%s: addr = %u, size = %u, return = %u", "bEEPROMRead", address, size, got);
  return got;
}

uint32_t CUsb::ReadDefect(uint8_t* buffer) {
  if (buffer == nullptr) return 0;
  if (bEEPROMRead(buffer, 4, 0) != 4) return 0;
  const uint32_t stored = Le32(buffer);
  ZLOG_DEBUG("%s: %u", "ReadDefect", stored);
  if (stored == 0 || stored > kDefectBlockMax) return 0;
  uint32_t length = stored + 32;
  if (length > kDefectBlockMax) {
    length = kDefectBlockMax;
    ZLOG_DEBUG("%s: %u", "ReadDefect", length);
  }
  for (uint32_t offset = 0; offset < length; offset += kDefectChunk) {
    const uint32_t chunk = std::min(kDefectChunk, length - offset);
    if (bEEPROMRead(buffer + offset, chunk, offset) != chunk) return 0;
  }
  return length;
}

int32_t CUsb::ReadUART(uint8_t* buffer, uint16_t length) {
  if (buffer == nullptr) return E_POINTER;
  uint32_t got = 0;
  const HRESULT hr = VenReq({1, kReqUartRead, 0, 0}, buffer, length, &got);
  return Failed(hr) ? hr : static_cast<int32_t>(got);
}

int32_t CUsb::WriteUART(const uint8_t* buffer, uint16_t length) {
  if (buffer == nullptr) return E_POINTER;
  uint32_t sent = 0;
  const HRESULT hr = VenReq({0, kReqUartWrite, 0, 0}, const_cast<uint8_t*>(buffer), length, &sent);
  return Failed(hr) ? hr : static_cast<int32_t>(sent);
}

HRESULT CUsb::FeedPipe(uint32_t pipe) {
  ZLOG_VERBOSE("%s: %u", "FeedPipe", pipe);
  return VenReq({0, kReqFeedPipe, static_cast<uint16_t>(pipe), 0}, nullptr, 0, nullptr);
}

int32_t CUsb::WritePipe(uint32_t pipe, const void* buffer, uint32_t length) {
  ZLOG_VERBOSE("%s: %u, %p, %u", "WritePipe", pipe, buffer, length);
  if (handle_ == nullptr) return E_UNEXPECTED;
  if (buffer == nullptr) return E_POINTER;
  if (length > INT_MAX) return E_INVALIDARG;
  int sent = 0;
  const int ret = libusb_bulk_transfer(handle_, static_cast<unsigned char>(pipe & 0x7F),
                                       static_cast<unsigned char*>(const_cast<void*>(buffer)),
                                       static_cast<int>(length), &sent,
                                       static_cast<unsigned>(clk::RealMs(kPipeWriteTimeoutMs)));
  return ret < 0 ? UsbErrorToHr(ret) : sent;
}

int32_t CUsb::ReadPipe(uint32_t pipe, void* buffer, uint32_t length, const RunFlag* keep_waiting) {
  if (handle_ == nullptr) return E_UNEXPECTED;
  MutexLock lock(pipe_mutex_);
  // Only models with hardware events have the pipe transfer; without it the
  // answer ends the caller's event loop cleanly.
  if (pipe_xfer_ == nullptr) return E_INVALIDARG;
  if (buffer == nullptr) return E_POINTER;
  if (length > INT_MAX) return E_INVALIDARG;

  std::atomic<int> completed{0};
  const auto done = [&completed] { return completed.load(std::memory_order_acquire) != 0; };
  const unsigned char endpoint = static_cast<unsigned char>(pipe | 0x80);
  libusb_fill_bulk_transfer(pipe_xfer_, handle_, endpoint, static_cast<unsigned char*>(buffer),
                            static_cast<int>(length), PipeDone, &completed, 0);
  const int ret = libusb_submit_transfer(pipe_xfer_);
  if (ret < 0) return UsbErrorToHr(ret);

  // The flag is not handed to libusb, which would read it as a plain int
  // while another thread's completion writes it; a slice ends after each
  // round of handling anyway, here or on the thread that holds the events.
  bool cancelled = false;
  while (!done()) {
    HandleUsbEventSlice(ctx_, nullptr);
    if (!done() && !cancelled && keep_waiting != nullptr && *keep_waiting == 0) {
      ZLOG_DEBUG("%s: cancel", "ReadPipe");
      libusb_cancel_transfer(pipe_xfer_);
      cancelled = true;
    }
  }
  switch (pipe_xfer_->status) {
    case LIBUSB_TRANSFER_COMPLETED:
      return pipe_xfer_->actual_length;
    case LIBUSB_TRANSFER_STALL:
      if (keep_waiting == nullptr || *keep_waiting != 0) {
        ZLOG_DEBUG("%s: clear halt = %u", "ReadPipe", endpoint);
        libusb_clear_halt(handle_, endpoint);
      }
      return E_UNEXPECTED;
    default:
      return E_UNEXPECTED;
  }
}

}  // namespace zecam
