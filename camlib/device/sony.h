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

// Where a sensor board's cooling and heater live in the two FPGA register
// maps (V4 and plain).  The TEC and fan controls are the same roles on
// both: the TEC stage, the TEC switch, its drive, and the fan's two stages.
struct CoolingMap {
  bool v4;
  uint16_t heater_enable, heater_level;
  uint16_t tec_enable;  // written with the cooler level
  uint16_t tec_target;
  uint16_t tec_stage, tec_off, tec_drive;
  uint16_t fan_on, fan_off;
  uint16_t temperature;  // the FPGA's temperature word (read)
};
inline constexpr CoolingMap kV4Cooling{true,   0x4D00, 0x4E00, 0x4200, 0x4300, 0x4400,
                                0x4500, 0x4800, 0x4900, 0x4A00, 0x4000};
inline constexpr CoolingMap kPlainCooling{false,  0x2500, 0x2700, 0x4700, 0x4800, 0xD000,
                                   0xF000, 0xA000, 0xB100, 0xE000, 0x8800};
// The plain boards that switch their TEC at 0x2700 and keep the target at
// 0x2600 and the temperature word at 0x6000 (QM14, the QM16 family); their
// heaters, where they have one, have bodies of their own.
inline constexpr CoolingMap kTec2700Cooling{false,  0,      0,      0x2700, 0x2600, 0xD000,
                                     0xF000, 0xA000, 0xB000, 0xE000, 0x6000};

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

  // The cooling bodies of the boards with a TEC, by register map.  Each
  // answers the first failing write.
  // Heater: level 0 switches it off; otherwise the heater current (the
  // higher the level, the lower the word) and the switch on.
  HRESULT WriteHeater(const CoolingMap& map, uint16_t level);
  // TEC on or off; the cooler level is recorded.
  HRESULT WriteTec(const CoolingMap& map, int on);
  HRESULT WriteTecTarget(const CoolingMap& map, uint16_t target);
  // A non-zero speed runs the fan; 0 stops the cooler and the fan.
  HRESULT WriteFan(const CoolingMap& map, uint16_t speed);
  // The FPGA's temperature word in tenths of a degree.
  HRESULT ReadCoolingTemperature(const CoolingMap& map, int16_t* tenths);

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
