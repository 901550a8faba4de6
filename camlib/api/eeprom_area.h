// The camera EEPROM as a caller of the camera instance addresses it.
//
// The first 192 bytes of a USB camera's 64 KiB EEPROM hold the name block
// that set_Name writes; the instance's read_EEPROM and write_EEPROM move a
// caller's address past it, so address 0 is the first byte of the user
// area.  An address with the top bit set is handed to the device unchanged.
#ifndef ZECAM_API_EEPROM_AREA_H
#define ZECAM_API_EEPROM_AREA_H

#include <cstdint>

namespace zecam {

// Bytes of the EEPROM: its address travels as a 16-bit request value.
constexpr uint32_t kEepromBytes = 0x10000;
constexpr uint32_t kEepromNameBlockBytes = 192;
constexpr uint32_t kEepromRawAddressBit = 0x80000000u;

// The device address of a caller's address.
constexpr uint32_t EepromDeviceAddress(uint32_t address) {
  return (address & kEepromRawAddressBit) ? address : address + kEepromNameBlockBytes;
}

// Bytes from a caller's address to the end of the EEPROM; 0 past it.
constexpr uint32_t EepromRoom(uint32_t address) {
  const uint32_t device = EepromDeviceAddress(address);
  return device < kEepromBytes ? kEepromBytes - device : 0;
}

}  // namespace zecam

#endif  // ZECAM_API_EEPROM_AREA_H
