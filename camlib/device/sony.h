// Sensor-board helpers shared by every camera model.
//
// All camera models derive from `CSonyCmos` (the filter wheel does not): it
// adds the timed cooler writes, the USB-link test that picks sensor
// timings, the board temperature sensor, the conversion of the FPGA's
// temperature word, and the default fan and TEC-voltage bodies.  `CSony`
// sits between it and the transport and adds nothing but its place in the
// chain.
#ifndef ZECAM_DEVICE_SONY_H
#define ZECAM_DEVICE_SONY_H

#include "device/usb.h"

namespace zecam {

// Degrees Celsius from the FPGA's temperature word (signed, 0.1 degree).
float TempWordToCelsius(uint16_t word);

// Degrees Celsius from the two bytes of the board sensor (high byte first):
// the top 11 bits, two's complement, in units of 0.125 degree.
float BoardTempToCelsius(uint8_t high, uint8_t low);

// Degrees as the temperature getters report them: tenths of a degree,
// truncated; E_FAIL for readings at or below -273.0 degrees (the failure
// value of the board sensor and the device's word for a missing reading).
HRESULT CelsiusToTenths(float celsius, int16_t* tenths);

// What ReadBoardTemperature answers when the request fails.
constexpr float kNoTemperature = -2732.0f;

class CSony : public CUsb {
 public:
  using CUsb::CUsb;
  ~CSony() override;
};

class CSonyCmos : public CSony {
 public:
  using CSony::CSony;
  ~CSonyCmos() override;

  // True when the camera was found through its model's USB 2.0 row (or has
  // no model description).
  bool IsUsb2() const;
  // Stores the cooler level and writes it to `address`, with the settling
  // pauses the cooler needs (20 ms before, 100 ms after a good write).
  HRESULT SetCoolerReg(uint16_t level, uint16_t address);
  // The same on register 0x4200, without pauses.
  HRESULT SetCoolerLevel(uint16_t level);
  // A register write 20 ms late (the TEC target).
  HRESULT WriteRegDelayed(uint16_t address, uint16_t value);
  // The board sensor (request 40) in degrees, kNoTemperature on failure.
  float ReadBoardTemperature();

  HRESULT SetFan(uint16_t speed) override;
  int GetTECVoltage() override;

 protected:
  // The fan switch of the sensor boards: a non-zero speed writes 0 to
  // `fan_register`; speed 0 turns the cooler at `cooler_register` off first
  // and then both fan stages.
  HRESULT SwitchFan(uint16_t speed, uint16_t fan_register, uint16_t cooler_register);
  // The FPGA's temperature word at `reg` in 0.1 degree.  The word reads
  // stale while no cooler level has been written, so the `wake` pairs are
  // written first then.
  HRESULT ReadTemperatureWord(uint16_t reg, const uint16_t* wake, size_t wake_words,
                              int16_t* tenths);
};

}  // namespace zecam

#endif  // ZECAM_DEVICE_SONY_H
