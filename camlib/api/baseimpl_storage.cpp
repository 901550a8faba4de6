// Device storage and byte streams of the camera instance: the EEPROM user
// area, the serial port, the data pipes and the flash.
//
// Every operation checks its arguments before the device is touched (null
// pointers E_POINTER, then lengths and ranges E_INVALIDARG), then makes
// sure the device is open and hands back a failed open unchanged; the
// device then answers the bytes it moved or its failure.  The flash-page
// operations of the firmware update speak to the USB transport directly
// and do not open the device: a camera without one does not have them.

#include "api/baseimpl.h"
#include "api/eeprom_area.h"
#include "device/cio.h"
#include "device/usb.h"

namespace zecam {

namespace {

// The largest transfer a 16-bit request length carries.
constexpr int32_t kMaxRequestBytes = 0xFFFF;

HRESULT CheckEepromRange(uint32_t address, const uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr) return E_POINTER;
  if (length == 0 || !EepromRangeFits(address, length)) return E_INVALIDARG;
  return S_OK;
}

bool RequestLengthValid(int32_t length) { return length >= 0 && length <= kMaxRequestBytes; }

// A flash page index travels as the request's 16-bit index.
bool FlashPageArgumentsValid(int32_t length, int32_t page) {
  return RequestLengthValid(length) && page >= 0 && page <= 0xFFFF;
}

// rwc_Flash actions: the low 24 bits select the operation.
constexpr uint32_t kFlashActionMask = 0xFFFFFF;
constexpr uint32_t kFlashActionLast = 6;

}  // namespace

// --- EEPROM ------------------------------------------------------------------------------------

HRESULT BaseImpl::read_EEPROM(uint32_t address, uint8_t* buffer, uint32_t length) {
  if (const HRESULT hr = CheckEepromRange(address, buffer, length); Failed(hr)) return hr;
  if (const HRESULT open = EnsureDeviceOpen(); Failed(open)) return open;
  return dev->ReadEEPROM(EepromDeviceAddress(address), buffer, length);
}

HRESULT BaseImpl::write_EEPROM(uint32_t address, const uint8_t* buffer, uint32_t length) {
  if (const HRESULT hr = CheckEepromRange(address, buffer, length); Failed(hr)) return hr;
  if (const HRESULT open = EnsureDeviceOpen(); Failed(open)) return open;
  return dev->WriteEEPROM(EepromDeviceAddress(address), buffer, length);
}

EepromReader BaseImpl::EepromReaderOf() {
  return [this](uint32_t address, uint8_t* data, uint32_t length) {
    return read_EEPROM(address, data, length);
  };
}

EepromWriter BaseImpl::EepromWriterOf() {
  return [this](uint32_t address, const uint8_t* data, uint32_t length) {
    return write_EEPROM(address, data, length);
  };
}

// --- Serial port ---------------------------------------------------------------------------------

// Cameras with I/O lines reach their serial port through the I/O object,
// and only when the device has the extended controls; the others through
// the device's own requests.
template <typename Buffer>
HRESULT BaseImpl::UartTransfer(Buffer* buffer, int32_t length,
                               int32_t (ICam::*device)(Buffer*, uint16_t),
                               HRESULT (CIo::*lines)(Buffer*, int32_t)) {
  if (buffer == nullptr) return E_POINTER;
  if (!RequestLengthValid(length)) return E_INVALIDARG;
  if (const HRESULT open = EnsureDeviceOpen(); Failed(open)) return open;
  if (modelDesc.pub.ioctrol == 0) return (dev->*device)(buffer, static_cast<uint16_t>(length));
  if (io == nullptr || !dev->HasExtControl()) return E_NOTIMPL;
  return (io->*lines)(buffer, length);
}

HRESULT BaseImpl::read_UART(uint8_t* buffer, int32_t length) {
  return UartTransfer(buffer, length, &ICam::ReadUART, &CIo::ReadUART);
}

HRESULT BaseImpl::write_UART(const uint8_t* buffer, int32_t length) {
  return UartTransfer(buffer, length, &ICam::WriteUART, &CIo::WriteUART);
}

// --- Pipes ---------------------------------------------------------------------------------------

HRESULT BaseImpl::read_Pipe(uint32_t pipe, void* buffer, uint32_t length) {
  if (buffer == nullptr) return E_POINTER;
  if (length == 0) return E_INVALIDARG;
  if (const HRESULT open = EnsureDeviceOpen(); Failed(open)) return open;
  const PipeReads::Read read(pipeReads);
  if (!read.Admitted()) return E_UNEXPECTED;
  return dev->ReadPipe(pipe, buffer, length, read.KeepWaiting());
}

HRESULT BaseImpl::write_Pipe(uint32_t pipe, const void* buffer, uint32_t length) {
  if (buffer == nullptr) return E_POINTER;
  if (length == 0) return E_INVALIDARG;
  if (const HRESULT open = EnsureDeviceOpen(); Failed(open)) return open;
  return dev->WritePipe(pipe, buffer, length);
}

HRESULT BaseImpl::feed_Pipe(uint32_t pipe) {
  if (modelFlags & kModelGige) return E_NOTIMPL;
  if (const HRESULT open = EnsureDeviceOpen(); Failed(open)) return open;
  return dev->FeedPipe(pipe);
}

// --- Flash ---------------------------------------------------------------------------------------

HRESULT BaseImpl::rwc_Flash(uint32_t action, uint32_t address, uint32_t length, void* buffer) {
  const uint32_t operation = action & kFlashActionMask;
  if (operation > kFlashActionLast) return E_INVALIDARG;
  if ((operation == 4 || operation == 5) && (buffer == nullptr || length == 0)) return E_INVALIDARG;
  if (operation == 6 && length == 0) return E_INVALIDARG;
  if (const HRESULT open = EnsureDeviceOpen(); Failed(open)) return open;
  return dev->RwcFlash(action, address, length, buffer);
}

HRESULT BaseImpl::write_FlashPage(const void* data, int32_t length, int32_t page) {
  if (usb == nullptr) return E_NOTIMPL;
  if (data == nullptr) return E_POINTER;
  if (!FlashPageArgumentsValid(length, page)) return E_INVALIDARG;
  return usb->FlashWritePage(data, static_cast<uint32_t>(length), static_cast<uint16_t>(page));
}

HRESULT BaseImpl::read_FlashPage(void* buffer, int32_t length, int32_t page) {
  if (usb == nullptr) return E_NOTIMPL;
  if (buffer == nullptr) return E_POINTER;
  if (!FlashPageArgumentsValid(length, page)) return E_INVALIDARG;
  // The transport counts a failed read as 0 bytes: anything short of the
  // page asked for is a failure, not a count.
  const int32_t got =
      usb->FlashReadPage(buffer, static_cast<uint32_t>(length), static_cast<uint16_t>(page));
  return got == length ? got : E_FAIL;
}

HRESULT BaseImpl::erase_FlashSector(uint32_t sector) {
  if (usb == nullptr) return E_NOTIMPL;
  // The request carries the sector in one byte.
  if (sector > 0xFF) return E_INVALIDARG;
  return usb->FlashEraseSector(sector);
}

HRESULT BaseImpl::query_FlashBusy() {
  if (usb == nullptr) return E_NOTIMPL;
  return usb->FlashQueryBusy();
}

HRESULT BaseImpl::put_FlashMode(int32_t mode) {
  if (usb == nullptr) return E_NOTIMPL;
  return usb->FlashSetMode(static_cast<uint8_t>(mode));
}

}  // namespace zecam
