// The network camera's memories and lines: EEPROM, flash areas with the
// defect table, the UART and the I/O lines.
//
// Transfers go in pieces of 1024 bytes.  A read answers the bytes it
// placed, never more than the caller asked for, and a reply shorter than
// its piece fails the read: the caller's buffer would otherwise hold stale
// bytes that look like data.  Flash operations stay inside their area.

#include <algorithm>
#include <cstring>

#include "api/io_table.h"
#include "api/log.h"
#include "device/gige_device.h"
#include "device/gige_protocol.h"

namespace zecam::gige {
namespace {

// Moves bytes between a caller's buffer and the camera's EEPROM, flash and serial port, and reads
// or sets its I/O lines. The transfers and IoControl take the current camera from Cam() and hold
// it as a shared pointer until they return. ReadDefect is built on RwcFlash, and the 16-bit UART
// overloads forward to the 32-bit ones. No progress is kept between calls, so a transfer that
// fails part way leaves its earlier pieces done.
constexpr uint32_t kPiece = 1024;
constexpr uint32_t kDefectArea = 1;
constexpr uint32_t kDefectTableMax = 131072;
constexpr uint32_t kCodeUartCapability = 8300;
constexpr uint32_t kCodeIo8286 = 8286;

enum FlashAction : uint32_t {
  kFlashLength = 0,
  kFlashBlock = 1,
  kFlashUnit = 2,
  kFlashBusy = 3,
  kFlashRead = 4,
  kFlashWrite = 5,
  kFlashErase = 6,
};

// The code of I/O type `type`, or 0 for a type without one.
uint32_t IoCode(uint32_t type) {
  // Types pair up, odd to read and even to write, and a pair shares one code: 13 and 14 both give
  // 8286. From 47 on the base is two higher, so 46 gives 8302 and 47 gives 8305.
  if (type == 0 || type > 54 || type == 23 || type == 2) return 0;
  return type <= 46 ? 8280 + (type - 1) / 2 : 8282 + (type - 1) / 2;
}

}  // namespace

int32_t GImpl::ReadEEPROM(uint32_t address, uint8_t* buffer, uint32_t length) {
  const std::shared_ptr<GCam> cam = Cam();
  // A camera without EEPROM is refused first, even for a zero length. A missing camera is reported
  // last, so a zero length gives 0 without one.
  if (cam && cam->info().eeprom == 0) return E_NOTIMPL;
  if (length == 0) return 0;
  if (!buffer) return E_INVALIDARG;
  if (!cam) return E_UNEXPECTED;
  // Summed in 64 bits: in 32 bits, address 0xFFFFFF00 plus 512 would wrap to 256 and pass.
  if (uint64_t{address} + length > UINT32_MAX) return E_INVALIDARG;
  // A length of 2500 goes as pieces of 1024, 1024 and 452 bytes.
  for (uint32_t done = 0; done < length; done += kPiece) {
    const uint32_t piece = std::min(kPiece, length - done);
    std::vector<uint8_t> reply;
    HRESULT hr = cam->QueryParams(kCodeEepromRead, {piece, address + done, 0, 0}, &reply);
    if (Succeeded(hr) && reply.size() < piece) hr = E_DEVICE_IO;
    if (Failed(hr)) {
      ZLOG_ERROR("%s, hr = 0x%08x", "ReadEEPROM", static_cast<unsigned>(hr));
      return hr;
    }
    std::memcpy(buffer + done, reply.data(), piece);
  }
  return static_cast<int32_t>(length);
}

int32_t GImpl::WriteEEPROM(uint32_t address, const uint8_t* buffer, uint32_t length) {
  const std::shared_ptr<GCam> cam = Cam();
  if (cam && cam->info().eeprom == 0) return E_NOTIMPL;
  if (length == 0) return 0;
  if (!buffer) return E_INVALIDARG;
  if (!cam) return E_UNEXPECTED;
  if (uint64_t{address} + length > UINT32_MAX) return E_INVALIDARG;
  for (uint32_t done = 0; done < length; done += kPiece) {
    const uint32_t piece = std::min(kPiece, length - done);
    const HRESULT hr = cam->PutData(kCodeEepromWrite, address + done, buffer + done, piece, true);
    // The error replaces the count of bytes already written, so the caller must take the range as
    // partly changed.
    if (Failed(hr)) return hr;
  }
  return static_cast<int32_t>(length);
}

// The top byte of action is the area and the low 24 bits are a FlashAction: 0x01000004 reads from
// area 1. Sizes and byte counts come back in the same HRESULT as errors.
HRESULT GImpl::RwcFlash(uint32_t action, uint32_t address, uint32_t length, void* buffer) {
  const std::shared_ptr<GCam> cam = Cam();
  if (!cam) return E_UNEXPECTED;
  const GCamInfo& info = cam->info();
  const uint32_t area = action >> 24;
  const uint32_t step = area * kFlashAreaStep;
  // An area past flashlen gets length 0, so the range checks below refuse its reads, writes and
  // erases.
  const bool exists = area < info.flashlen.size();
  const uint64_t area_length = exists ? info.flashlen[area] : 0;
  switch (action & 0xFFFFFF) {
    case kFlashLength:
      return exists ? static_cast<HRESULT>(area_length) : E_INVALIDARG;
    case kFlashBlock:
      return static_cast<HRESULT>(info.flashblock);
    case kFlashUnit:
      return static_cast<HRESULT>(kPiece);
    case kFlashBusy: {
      int32_t busy = 0;
      const HRESULT hr = cam->GetCached(kCodeFlashBusy + step, &busy);
      if (Failed(hr)) return hr;
      return busy != 0 ? E_PENDING : S_OK;
    }
    case kFlashRead:
    case kFlashWrite: {
      // An aligned start and at most one piece keep a transfer inside one 1024-byte unit: address
      // 2048 with length 100 passes, address 2100 does not.
      if (!buffer || address % kPiece != 0 || length < 1 || length > kPiece ||
          uint64_t{address} + length > area_length)
        return E_INVALIDARG;
      if ((action & 0xFFFFFF) == kFlashWrite)
        return cam->PutData(kCodeFlashWrite + step, address, buffer, length, true);
      std::vector<uint8_t> reply;
      // The request names no length, so the reply may hold more than was asked; the copy stops at
      // length.
      HRESULT hr = cam->QueryParams(kCodeFlashRead + step, {address, 0, 0, 0}, &reply);
      if (Succeeded(hr) && reply.size() < length) hr = E_DEVICE_IO;
      if (Failed(hr)) return hr;
      std::memcpy(buffer, reply.data(), length);
      return static_cast<HRESULT>(length);
    }
    // A zero flashblock must be caught before the modulo, which would divide by it.
    case kFlashErase:
      // Whole erase blocks, inside the area.
      if (area_length == 0 || info.flashblock == 0 || length == 0 ||
          address % info.flashblock != 0 || length % info.flashblock != 0 ||
          uint64_t{address} + length > area_length)
        return E_INVALIDARG;
      return cam->PutParams(kCodeFlashErase + step, {address, length, 0, 0}, true);
    default:
      return E_INVALIDARG;
  }
}

// The table begins with its own size in bytes, counted from its start. Whole pieces are written,
// so a size of 1500 fills 2048 bytes of the buffer; room for kDefectTableMax, exactly 128 pieces,
// covers the largest table. A failure at any step gives 0.
uint32_t GImpl::ReadDefect(uint8_t* buffer) {
  if (!buffer) return 0;
  const uint32_t action = kDefectArea << 24 | kFlashRead;
  if (RwcFlash(action, 0, kPiece, buffer) != static_cast<HRESULT>(kPiece)) return 0;
  uint32_t size = 0;
  std::memcpy(&size, buffer, sizeof size);
  if (size < 1 || size > kDefectTableMax) return 0;
  for (uint32_t address = 0; address < size; address += kPiece)
    if (RwcFlash(action, address, kPiece, buffer + address) != static_cast<HRESULT>(kPiece))
      return 0;
  return size;
}

HRESULT GImpl::ReadUART(uint8_t* buffer, int32_t length) {
  const std::shared_ptr<GCam> cam = Cam();
  if (!cam) return E_UNEXPECTED;
  if (!cam->info().FindPara(kCodeUartCapability)) return E_NOTIMPL;
  const auto asked = static_cast<uint16_t>(length);
  if (!buffer || asked == 0) return E_INVALIDARG;
  std::vector<uint8_t> reply;
  const HRESULT hr = cam->QueryParams(kCodeUartRead, {}, &reply);
  if (Failed(hr)) return hr;
  // Unlike in ReadEEPROM, a short reply is a success: the result is the count placed, 0 for an
  // empty reply.
  const size_t placed = std::min<size_t>(reply.size(), asked);
  std::memcpy(buffer, reply.data(), placed);
  return static_cast<HRESULT>(placed);
}

HRESULT GImpl::WriteUART(const uint8_t* buffer, int32_t length) {
  const std::shared_ptr<GCam> cam = Cam();
  if (!cam) return E_UNEXPECTED;
  if (!cam->info().FindPara(kCodeUartCapability)) return E_NOTIMPL;
  return cam->PutBytes(kCodeUartWrite, buffer, static_cast<uint16_t>(length));
}

int32_t GImpl::WriteUART(const uint8_t* buffer, uint16_t length) {
  // The cast picks the 32-bit overload; without it the call would resolve to this method and
  // recurse without end.
  return WriteUART(buffer, static_cast<int32_t>(length));
}

int32_t GImpl::ReadUART(uint8_t* buffer, uint16_t length) {
  return ReadUART(buffer, static_cast<int32_t>(length));
}

HRESULT GImpl::SetIoCmd8286(uint8_t value) { return Put(kCodeIo8286, value); }

bool GImpl::HasIoControl(uint32_t, uint32_t, int32_t, int32_t*) { return OptFlag(5); }

HRESULT GImpl::IoControl(uint32_t line, uint32_t type, int32_t value, int32_t* result) {
  const uint32_t code = IoCode(type);
  if (code == 0) return E_INVALIDARG;
  const std::shared_ptr<GCam> cam = Cam();
  if (!cam) return E_UNEXPECTED;
  const bool whole = IsIoGetCode(type);
  if (type & 1) {
    // The output pointer matters for the odd types alone, so a write may pass null.
    if (!result) return E_POINTER;
    return whole ? cam->GetCached(code, result) : cam->GetU32(code, line, result);
  }
  const auto v = static_cast<uint32_t>(value);
  return whole ? cam->put(code, v) : cam->PutParams(code, {line, v, 0, 0}, false);
}

}  // namespace zecam::gige
