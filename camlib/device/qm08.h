// Camera model QM08: the 3840 x 2160 sensor of QM07 (qm07.h) on the plain
// FPGA firmware.
//
// It learns its FPGA version at open: firmware below version 259 runs the
// sensor at another line length and pixel clock.  Its mode set-up leaves
// the sensor running without frames; firstpush starts them.
#ifndef ZECAM_DEVICE_QM08_H
#define ZECAM_DEVICE_QM08_H

#include <cstdint>

#include "device/model_framework.h"
#include "device/qm07.h"
#include "device/sony.h"

namespace zecam {

class CQM08 : public CSonyCmos, public PlUsb<CQM08> {
 public:
  static constexpr uint32_t kFrameBytes = 16597504;
  static constexpr UsbModelSpec kSpec = QH04Spec(0xFFFF, 0x485A, 100.0);
  // Firmware from this version on has the faster sensor timing.
  static constexpr uint16_t kFastTimingVersion = 259;

  CQM08(const ModelDesc& row, Implcfg* cfg, const char* id);
  ~CQM08() override;

  // --- ICam ------------------------------------------------------------------
  HRESULT SetExpoTime(uint32_t microseconds) override;
  HRESULT SetExpoGain(uint16_t percent) override;
  HRESULT SetSpeed(uint16_t level) override;
  HRESULT firstpush() override;
  void SetPixelFormat(int wide) override;
  void ApplyTriggerMode() override;
  HRESULT Trigger(uint16_t n) override;
  Rect NormalizeRoi(const Rect& roi) override;
  HRESULT SetFan(uint16_t speed) override;
  HRESULT SetCG(int level, int flag) override;
  HRESULT SetBlackLevel(uint16_t level) override;
  HRESULT GetTemperature(int16_t* tenths) override;
  HRESULT DdrRealtime(int on) override;
  bool HasReload() override { return true; }

  // --- CUsb ------------------------------------------------------------------
  // The version read at open; no device access.
  HRESULT ReadFpgaVersion(uint16_t* version) override;
  HRESULT WriteRoiRegs(const Rect& roi) override;

  // --- Framework hooks -------------------------------------------------------
  uint32_t TrailerBytes() const { return kCountingTrailerBytes; }
  // The hardware generation (request 16) and the FPGA version.
  HRESULT AfterFpgaReady();
  HRESULT ResolutionSetup(uint32_t index);
  void StopSensor();

  HRESULT SetupWindow(uint32_t width, uint32_t height, uint32_t x, uint32_t y);

  int32_t lineLength = 1000;
  uint32_t windowWidth = kQH04Width;
  uint32_t windowHeight = kQH04Height;
  // 0xFFFF until the open reads it: the newer timing.
  uint16_t fpgaVersion = 0xFFFF;

 private:
  bool VideoMode() const { return trigger_mode == 0; }
  bool FastTiming() const { return fpgaVersion >= kFastTimingVersion; }
};

class ImplQM08 : public ImplUsb<CQM08, CQM08::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplQM08() override;
};

}  // namespace zecam

#endif  // ZECAM_DEVICE_QM08_H
