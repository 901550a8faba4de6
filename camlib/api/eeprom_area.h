// The camera EEPROM as a caller of the camera instance addresses it.
//
// The first 192 bytes of a USB camera's 64 KiB EEPROM hold the name block
// that set_Name writes; the instance's read_EEPROM and write_EEPROM move a
// caller's address past it, so address 0 is the first byte of the user
// area.  An address with the top bit set is a raw address: its low 31 bits
// are the device address, so 0x80000000 is the name block itself.  The
// device address travels as a 16-bit request value; a range that does not
// lie inside the 64 KiB is refused, never wrapped.
#ifndef ZECAM_API_EEPROM_AREA_H
#define ZECAM_API_EEPROM_AREA_H

#include <cstdint>

namespace zecam {

// Bytes of the EEPROM: its address travels as a 16-bit request value.
constexpr uint32_t kEepromBytes = 0x10000;
constexpr uint32_t kEepromNameBlockBytes = 192;
constexpr uint32_t kEepromRawAddressBit = 0x80000000u;

// The device address of a caller's address (it may lie past the EEPROM).
constexpr uint32_t EepromDeviceAddress(uint32_t address) {
  return (address & kEepromRawAddressBit) ? address & ~kEepromRawAddressBit
                                          : address + kEepromNameBlockBytes;
}

// Whether `length` bytes from a caller's address lie inside the EEPROM.
constexpr bool EepromRangeFits(uint32_t address, uint32_t length) {
  return uint64_t{EepromDeviceAddress(address)} + length <= kEepromBytes;
}

// Bytes of the user area from a caller's address to the end of the
// EEPROM; 0 past it and for raw addresses, which reach the name block: the
// stored configuration lives in the user area only.
constexpr uint32_t EepromRoom(uint32_t address) {
  if (address & kEepromRawAddressBit) return 0;
  const uint32_t device = EepromDeviceAddress(address);
  return device < kEepromBytes ? kEepromBytes - device : 0;
}

}  // namespace zecam

#endif  // ZECAM_API_EEPROM_AREA_H
