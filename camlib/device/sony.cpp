// Sensor-board helpers shared by every camera model.

#include "device/sony.h"

#include "api/clock.h"
#include "api/model_table.h"

namespace zecam {

using namespace usbproto;

float TempWordToCelsius(uint16_t word) { return static_cast<int16_t>(word) / 10.0f; }

float BoardTempToCelsius(uint8_t high, uint8_t low) {
  int value = (high << 8 | low) >> 5;
  if (value > 1023) value -= 2048;
  return value * 0.125f;
}

HRESULT CelsiusToTenths(float celsius, int16_t* tenths) {
  if (tenths == nullptr) return E_POINTER;
  if (celsius <= -273.0f) return E_FAIL;
  *tenths = static_cast<int16_t>(celsius * 10.0f);
  return S_OK;
}

CSony::~CSony() = default;
CSonyCmos::~CSonyCmos() = default;

bool CSonyCmos::IsUsb2() const { return model == nullptr || !(model->flag & kModelUsb3); }

HRESULT CSonyCmos::SetCoolerReg(uint16_t level, uint16_t address) {
  clk::SleepMs(20);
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
  if (Failed(ReadReg(reg, &word))) return E_FAIL;
  return CelsiusToTenths(TempWordToCelsius(word), tenths);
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
  return value;
}

}  // namespace zecam
