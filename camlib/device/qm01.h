// Camera model QM01: colour, 6064 x 4040, 8- or 14-bit readout, TEC with
// target, fan, four-level heater, conversion gain and a low-noise mode.
//
// The FPGA uses the plain register map (ready 0xFFFF, version 0xFEFF,
// temperature 0x8800); the sensor is reached through the relay registers
// 0x1000 (bank 0) to 0x1008.  The readout window and the line length the
// speed setting chose are kept here, because the exposure, the window and
// the packetiser geometry are computed from them.
#ifndef ZECAM_DEVICE_QM01_H
#define ZECAM_DEVICE_QM01_H

#include <cstdint>

#include "device/model_framework.h"
#include "device/sony.h"

namespace zecam {

class CQM01 : public CSonyCmos, public PlUsb<CQM01> {
 public:
  // The largest raw frame with its trailer.
  static constexpr uint32_t kFrameBytes = 49010272;
  static constexpr UsbModelSpec kSpec{
      1,            // colour
      3,            // defect lists
      100,          // exposure minimum, us
      3600000000u,  // exposure maximum
      10000,        // exposure default
      0xFFFF,       // ready register
      0x1291,       // ready value
      100,          // ms before each ready read
      0,            // ms after it
      180.0,        // time counter ticks per microsecond
      0x003D003D,   // TEC voltage range 61..61
  };

  CQM01(const ModelDesc& row, Implcfg* cfg, const char* id);
  // Closes the transport while the cooling overrides still exist: closing
  // switches TEC and fan off.
  ~CQM01() override;

  // --- ICam ------------------------------------------------------------------
  HRESULT SetExpoTime(uint32_t microseconds) override;
  HRESULT SetExpoGain(uint16_t percent) override;
  HRESULT SetSpeed(uint16_t level) override;
  void SetPixelFormat(int wide) override;
  void ApplyTriggerMode() override;
  HRESULT Trigger(uint16_t n) override;
  Rect NormalizeRoi(const Rect& roi) override;
  HRESULT SetHeat(uint16_t level) override;
  HRESULT SetTEC(int on) override;
  HRESULT SetTECTarget(int target, int flag) override;
  HRESULT SetFan(uint16_t speed) override;
  HRESULT SetCG(int level, int flag) override;
  HRESULT SetBlackLevel(uint16_t level) override;
  HRESULT GetTemperature(int16_t* tenths) override;
  HRESULT SetLowNoise(int on) override;
  HRESULT DdrFlush() override;
  bool HasReload() override { return true; }

  // --- CUsb ------------------------------------------------------------------
  HRESULT ReadFpgaVersion(uint16_t* version) override;
  HRESULT WriteRoiRegs(const Rect& roi) override;

  // --- Framework hooks -------------------------------------------------------
  uint32_t TrailerBytes() const { return kCountingTrailerBytes; }
  HRESULT AfterFpgaReady();
  HRESULT ResolutionSetup(uint32_t index);
  void StopSensor();

  // Horizontal timing in pixel clocks, chosen by SetSpeed.
  uint32_t lineLength = 1000;
  // The readout window the sensor is programmed for.
  uint32_t windowWidth = 6064;
  uint32_t windowHeight = 4040;

 private:
  HRESULT WriteWindow(uint32_t width, uint32_t height, uint32_t left, uint32_t top);
  HRESULT WriteMode();
  HRESULT ModeSetup();
  bool VideoMode() const { return trigger_mode == 0; }
};

class ImplQM01 : public ImplUsb<CQM01, CQM01::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplQM01() override;
};

}  // namespace zecam

#endif  // ZECAM_DEVICE_QM01_H
