// Sensor-board helpers shared by every camera model.

#include "device/sony.h"

#include <iterator>
#include <utility>
#include <vector>

#include "api/clock.h"
#include "api/model_table.h"

namespace zecam {

using namespace usbproto;

// Turns raw sensor words into degrees and drives the cooler, fan and heater of a sensor board
// through register writes. The TEC and fan bodies take a register map: the V4 branch writes
// without pauses, the plain one spaces its writes with sleeps. They share the `cooler` field,
// which the cooler writers set; temperature and voltage reads look at it to decide whether wake-up
// writes must come first. Switching the TEC either way, or the fan off, begins by writing cooler
// level 0.
float TempWordToCelsius(uint16_t word) { return static_cast<int16_t>(word) / 10.0f; }

float BoardTempToCelsius(uint8_t high, uint8_t low) {
  // Bytes 0x19 and 0x20 give 0x1920 >> 5 = 201, which is 25.125 degrees.
  int value = (high << 8 | low) >> 5;
  // Bit 10 is the sign: 0xFF and 0xE0 give 2047, which becomes -1, or -0.125 degrees.
  if (value > 1023) value -= 2048;
  return value * 0.125f;
}

HRESULT CelsiusToTenths(float celsius, int16_t* tenths) {
  if (tenths == nullptr) return E_POINTER;
  // A rejected reading leaves *tenths untouched, so callers must check the result first.
  if (celsius <= -273.0f) return E_FAIL;
  *tenths = static_cast<int16_t>(celsius * 10.0f);
  return S_OK;
}

CSony::~CSony() = default;
CSonyCmos::~CSonyCmos() = default;

bool CSonyCmos::IsUsb2() const { return model == nullptr || !(model->flag & kModelUsb3); }

HRESULT CSonyCmos::SetCoolerReg(uint16_t level, uint16_t address) {
  clk::SleepMs(20);
  // Recorded before the write, so the field holds the requested level even when the write fails.
  cooler = static_cast<uint8_t>(level);
  const HRESULT hr = WriteReg(address, level & 0xFF);
  if (Succeeded(hr)) clk::SleepMs(100);
  return hr;
}

HRESULT CSonyCmos::SetCoolerLevel(uint16_t level) {
  cooler = static_cast<uint8_t>(level);
  return WriteReg(0x4200, level & 0xFF);
}

HRESULT CSonyCmos::WriteRegDelayed(uint16_t address, uint16_t value) {
  clk::SleepMs(20);
  return WriteReg(address, value);
}

float CSonyCmos::ReadBoardTemperature() {
  uint8_t answer[2] = {};
  uint32_t got = 0;
  // A short answer counts as a failure, since the zeroed buffer would otherwise pass for a real
  // temperature.
  if (Failed(VenReq({1, kReqBoardTemperature, 0, 0}, answer, sizeof answer, &got)) ||
      got != sizeof answer)
    return kNoTemperature;
  return BoardTempToCelsius(answer[0], answer[1]);
}

HRESULT CSonyCmos::SetFan(uint16_t speed) { return SwitchFan(speed, 0xB000, 0x2700); }

HRESULT CSonyCmos::SwitchFan(uint16_t speed, uint16_t fan_register, uint16_t cooler_register) {
  clk::SleepMs(20);
  HRESULT hr;
  if (speed != 0) {
    hr = WriteReg(fan_register, 0);
  } else {
    // The cooler goes off before its fan; if that write fails, the fan registers are not touched.
    hr = SetCoolerReg(0, cooler_register);
    if (Failed(hr)) return hr;
    static const uint16_t kFanOff[] = {kPauseAddress, 20, 0xE000, 0, kPauseAddress, 20, 0xF000, 0};
    hr = WriteRegTable(kFanOff, std::size(kFanOff));
  }
  return Failed(hr) ? hr : S_OK;
}

HRESULT CSonyCmos::ReadTemperatureWord(uint16_t reg, const uint16_t* wake, size_t wake_words,
                                       int16_t* tenths) {
  if (tenths == nullptr) return E_POINTER;
  if (cooler == 0) {
    const HRESULT hr = WriteRegTable(wake, wake_words);
    if (Failed(hr)) return hr;
  }
  uint16_t word = 0;
  // A failed read is flattened to E_FAIL, while a failed wake write above keeps its own code.
  if (Failed(ReadReg(reg, &word))) return E_FAIL;
  return CelsiusToTenths(TempWordToCelsius(word), tenths);
}

HRESULT CSonyCmos::WriteHeater(const CoolingMap& map, uint16_t level) {
  if (level == 0) return WriteReg(map.heater_enable, 0);
  // Level 1 and levels above 4 keep 350. The current is written before the switch, so the heater
  // does not come on with an old value.
  uint16_t current = 350;
  if (level == 2) current = 250;
  if (level == 3) current = 150;
  if (level == 4) current = 0;
  const HRESULT hr = WriteReg(map.heater_level, current);
  if (Failed(hr)) return hr;
  return WriteReg(map.heater_enable, 1);
}

HRESULT CSonyCmos::WriteTec(const CoolingMap& map, int on) {
  HRESULT hr = map.v4 ? SetCoolerLevel(0) : SetCoolerReg(0, map.tec_enable);
  if (Failed(hr)) return hr;
  if (!on) {
    if (!map.v4) clk::SleepMs(20);
    hr = WriteReg(map.tec_off, 0);
    return Failed(hr) ? hr : S_OK;
  }
  // The fan runs before the TEC drive is set.  The plain map needs 20 ms
  // between its cooling writes.
  const uint16_t pause = map.v4 ? 0 : 20;
  std::vector<uint16_t> words;
  for (const auto& [address, value] : {std::pair<uint16_t, uint16_t>{map.fan_on, 0},
                                       {map.tec_stage, 0},
                                       {map.tec_drive, 0x30}}) {
    // The plain map gets a pause before each write and one after the last, 14 words in all; V4
    // gets just the 6 words of the three pairs.
    if (pause) words.insert(words.end(), {kPauseAddress, pause});
    words.insert(words.end(), {address, value});
  }
  if (pause) words.insert(words.end(), {kPauseAddress, pause});
  hr = WriteRegTable(words.data(), words.size());
  // Level 1 is written only after the whole table succeeded. If the table fails, `cooler` stays 0
  // and later reads still do their wake writes.
  if (Succeeded(hr)) hr = map.v4 ? SetCoolerLevel(1) : SetCoolerReg(1, map.tec_enable);
  return Failed(hr) ? hr : S_OK;
}

HRESULT CSonyCmos::WriteTecTarget(const CoolingMap& map, uint16_t target) {
  return WriteRegDelayed(map.tec_target, target);
}

HRESULT CSonyCmos::WriteFan(const CoolingMap& map, uint16_t speed) {
  if (!map.v4) return SwitchFan(speed, map.fan_on, map.tec_enable);
  if (speed != 0) return WriteReg(map.fan_on, 0);
  // Each write runs only if the one before succeeded, so hr ends as the first failure.
  HRESULT hr = SetCoolerLevel(0);
  if (Succeeded(hr)) hr = WriteReg(map.fan_off, 0);
  if (Succeeded(hr)) hr = WriteReg(map.tec_off, 0);
  return hr;
}

HRESULT CSonyCmos::ReadCoolingTemperature(const CoolingMap& map, int16_t* tenths) {
  const uint16_t wake[] = {map.temperature, 0, kPauseAddress, 1,
                           map.temperature, 0, kPauseAddress, 1};
  return ReadTemperatureWord(map.temperature, wake, std::size(wake), tenths);
}

int CSonyCmos::GetTECVoltage() {
  const uint16_t reg = NewProtocol() ? 0x4600 : 0x7200;
  if (cooler == 0) {
    // The voltage register reads stale until it has been written twice.
    for (int i = 0; i < 2; ++i) {
      if (Failed(WriteReg(reg, 0))) return -1;
      clk::SleepMs(1);
    }
  }
  uint16_t value = 0;
  if (Failed(ReadReg(reg, &value))) return -1;
  // The 16-bit word is widened to 0 to 65535, so -1 can only mean failure.
  return value;
}

}  // namespace zecam
