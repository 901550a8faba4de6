// Camera models QM02 (colour) and QM05 (monochrome): the 5440 x 3648 sensor
// on the V3 FPGA.
//
// The V3 FPGA reads a window the host places anywhere on the sensor and
// packs its lines into transfer blocks half as long as the plain map's; a
// window change stops the sensor, latches the new window (0xE800) and starts
// it again.  Single frames longer than five seconds run with the sensor's
// own long-exposure start, which the next short trigger undoes first.  QM05
// differs from QM02 in one branch: its full-frame window always goes out as
// the 8-bit list.
#ifndef ZECAM_DEVICE_QM02_H
#define ZECAM_DEVICE_QM02_H

#include <cstdint>

#include "device/qm02_family.h"

namespace zecam {

class CQM02FamilyV3 : public CQM02Family {
 public:
  // `wide_full_window`: the full-frame window of wide samples goes out as
  // single writes with the top in the FPGA's word (QM02), not as the 8-bit
  // list (QM05).
  CQM02FamilyV3(const ModelDesc& row, Implcfg* cfg, const char* id, bool wide_full_window);

  // --- ICam ------------------------------------------------------------------
  HRESULT SetExpoTime(uint32_t microseconds) override;
  HRESULT SetSpeed(uint16_t level) override;
  void SetPixelFormat(int wide) override;
  HRESULT Trigger(uint16_t count) override;
  Rect NormalizeRoi(const Rect& roi) override;
  HRESULT GetTemperature(int16_t* tenths) override;

  // --- CUsb ------------------------------------------------------------------
  HRESULT WriteRoiRegs(const Rect& roi) override;

  // --- Framework hooks -------------------------------------------------------
  uint32_t TrailerBytes() const { return kTrailerV3; }
  HRESULT ResolutionSetup(uint32_t index);
  void StopSensor() { StopSensorAndFan(); }
  // Switches the sensor to the mode of resolution `index` in place: for a
  // still at a resolution of its own, and back to the preview's after it.
  void SwitchStillMode(uint32_t index);

  // Places a window of `width` x `height` at `left`, `top` of the current
  // mode: stops the sensor, writes the window, the speed for it and the
  // transfer geometry, and starts the sensor again in video mode.
  HRESULT SetupWindow(uint16_t width, uint16_t height, uint16_t left, uint16_t top);

  // The window last given to SetupWindow.
  uint16_t windowWidth = 5440;
  uint16_t windowHeight = 3648;
  uint16_t windowLeft = 0;
  uint16_t windowTop = 0;
  // Lines of the window last placed in the full mode; the full mode's
  // frame is 80 lines longer.
  uint16_t fullFrameHeight = 3728;
  // Set while a single long exposure is armed.
  bool longExposure = false;

 private:
  // The readout mode of the current resolution with its window and speed,
  // the sensor's start and, in video mode, the continuous trigger.
  HRESULT StartMode();
  // The FPGA's window words of the current mode.
  void WriteWindowWords(uint16_t width, uint16_t height, uint16_t left, uint16_t top);

  const bool wideFullWindow_;
};

class CQM02 : public CQM02FamilyV3, public PlUsb<CQM02> {
 public:
  static constexpr UsbModelSpec kSpec = QM02FamilySpec(1, 4, 0x183C, 100, 0);
  CQM02(const ModelDesc& row, Implcfg* cfg, const char* id);

 protected:
  PlBase& Pipeline() override { return *this; }
};

class CQM05 : public CQM02FamilyV3, public PlUsb<CQM05> {
 public:
  static constexpr UsbModelSpec kSpec = QM02FamilySpec(4, 4, 0x183C, 100, 0);
  CQM05(const ModelDesc& row, Implcfg* cfg, const char* id);

 protected:
  PlBase& Pipeline() override { return *this; }
};

class ImplQM02 : public ImplUsb<CQM02, CQM02::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplQM02() override;
};

class ImplQM05 : public ImplUsb<CQM05, CQM05::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplQM05() override;
};

}  // namespace zecam

#endif  // ZECAM_DEVICE_QM02_H
