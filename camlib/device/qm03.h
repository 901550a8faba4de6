// Camera models QM03 (colour) and QM06 (monochrome): the 5440 x 3648 sensor
// on the V2 FPGA.
//
// The V2 FPGA counts the window's width in units that depend on the mode
// (10 samples in the full and crop modes, 6 binned 2 x 2, 4 binned 3 x 3)
// and needs no latch or transfer geometry: a window is a few words and the
// speed for it.  Every mode change runs the whole mode set-up (start-up
// list, readout mode, window, sensor start), which the pixel-format switch
// and stills at a resolution of their own use too.  QM06 is QM03 in every
// register.
#ifndef ZECAM_DEVICE_QM03_H
#define ZECAM_DEVICE_QM03_H

#include <cstdint>

#include "device/qm02_family.h"

namespace zecam {

class CQM02FamilyV2 : public CQM02Family {
 public:
  using CQM02Family::CQM02Family;

  // --- ICam ------------------------------------------------------------------
  HRESULT SetExpoTime(uint32_t microseconds) override;
  HRESULT SetSpeed(uint16_t level) override;
  // Re-runs the mode set-up for the pipeline's sample width: the window
  // returns to the full size of the current resolution.
  void SetPixelFormat(int wide) override;
  HRESULT Trigger(uint16_t count) override { return WriteTriggerCount(count); }
  Rect NormalizeRoi(const Rect& roi) override;
  HRESULT GetTemperature(int16_t* tenths) override;

  // --- CUsb ------------------------------------------------------------------
  HRESULT WriteRoiRegs(const Rect& roi) override;

  // --- Framework hooks -------------------------------------------------------
  uint32_t TrailerBytes() const { return kTrailerV2; }
  HRESULT ResolutionSetup(uint32_t index);
  void StopSensor() { StopSensorAndFan(); }
  // Switches the sensor to the mode of resolution `index`: for a still at a
  // resolution of its own, and back to the preview's after it.
  void SwitchStillMode(uint32_t index);

  // The mode of the current resolution from the sensor's start-up on, with
  // its full window, the sensor's start, the continuous trigger in video
  // mode and the fan.
  HRESULT SetupMode();
  // Places a window of `width` x `height` at `left`, `top` of the current
  // mode, then re-applies the speed.
  HRESULT SetupWindow(uint16_t width, uint16_t height, uint16_t left, uint16_t top);

  // Lines of the window last placed in the full mode; the full mode's
  // 8-bit frame is 80 lines longer.
  uint16_t fullFrameHeight = 3648;
};

class CQM03 : public CQM02FamilyV2, public PlUsb<CQM03> {
 public:
  static constexpr UsbModelSpec kSpec = QM02FamilySpec(1, 4, 0x183A, 100, 0);
  CQM03(const ModelDesc& row, Implcfg* cfg, const char* id);

 protected:
  PlBase& Pipeline() override { return *this; }
};

class CQM06 : public CQM02FamilyV2, public PlUsb<CQM06> {
 public:
  static constexpr UsbModelSpec kSpec = QM02FamilySpec(4, 4, 0x183A, 100, 0);
  CQM06(const ModelDesc& row, Implcfg* cfg, const char* id);

 protected:
  PlBase& Pipeline() override { return *this; }
};

class ImplQM03 : public ImplUsb<CQM03, CQM03::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplQM03() override;
};

class ImplQM06 : public ImplUsb<CQM06, CQM06::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplQM06() override;
};

}  // namespace zecam

#endif  // ZECAM_DEVICE_QM03_H
