// Device storage of the camera instance: the EEPROM user area.
//
// A caller's EEPROM address counts from the end of the name block
// (api/eeprom_area.h).  Arguments are checked before the device is touched;
// the device answers the bytes it moved or its failure.

#include "api/baseimpl.h"
#include "api/eeprom_area.h"

namespace zecam {

HRESULT BaseImpl::read_EEPROM(uint32_t address, uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr) return E_POINTER;
  if (length == 0) return E_INVALIDARG;
  if (const HRESULT open = EnsureDeviceOpen(); Failed(open)) return open;
  return dev->ReadEEPROM(EepromDeviceAddress(address), buffer, length);
}

HRESULT BaseImpl::write_EEPROM(uint32_t address, const uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr) return E_POINTER;
  if (length == 0) return E_INVALIDARG;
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

}  // namespace zecam
