// Camera models QM20 and QM21: one colour 3008 x 3008 sensor, 14-bit
// readout, TEC with target, fan, four-level heater, conversion gain, low
// noise and high full well.
//
// Both send the same sensor sequences with the same timing; they differ in
// the FPGA behind the sensor.  QM21 has the plain register map (as QM01):
// bulk lists are register pairs and the packetiser geometry is the
// transport's.  QM20 has the "V4" map: other addresses for the exposure,
// line, window, trigger, heater and cooler registers, bulk lists as
// hardware triples, and the V4 frame memory, whose depth doubles as the
// real-time word.  `CQM20Family` holds the bodies once; a `QM2xRegisters`
// table per model holds what differs.
//
// Sensor registers go through the relay registers 0x1000 + bank: the value
// (n << 8) | v sets sensor register (bank << 8) | n to v.
#ifndef ZECAM_DEVICE_QM20_QM21_H
#define ZECAM_DEVICE_QM20_QM21_H

#include <cstddef>
#include <cstdint>

#include "device/model_framework.h"
#include "device/sony.h"
#include "pipeline/plbase.h"

namespace zecam {

// What tells the two FPGA maps apart.
struct QM2xRegisters {
  bool v4;                   // the V4 map (QM20), else the plain one (QM21)
  uint16_t vmax[2];          // frame length, bits 16..31 and 0..15
  uint16_t timer[3];         // frame timer, bits 32..47, 16..31, 0..15
  uint16_t line_length;      // line length in pixel clocks
  uint16_t window[4];        // width / 4, height, column term, last value
  uint16_t trigger;          // 0 stopped, 0xFFFF continuous, n frames
  uint16_t frame_control;    // held at 1 by a long single exposure
  uint16_t resolution;       // the readout mode's index
  uint16_t full_format;      // 2 wide, 1 8-bit, at resolution 0
  uint16_t setup_last;       // the set-up list's last register (written 0x9E)
  const CoolingMap* cooling;  // heater, TEC, fan and temperature
};

class CQM20Family : public CSonyCmos {
 public:
  // The largest raw frame with its trailer.
  static constexpr uint32_t kFrameBytes = 18102144;
  static constexpr UsbModelSpec Spec(uint16_t ready_register) {
    return UsbModelSpec{
        1,              // colour
        3,              // defect lists
        100,            // exposure minimum, us
        3600000000u,    // exposure maximum
        10000,          // exposure default
        ready_register,  //
        0x1291,         // ready value
        100,            // ms before each ready read
        0,              // ms after it
        180.0,          // time counter ticks per microsecond
        0x003D003D,     // TEC voltage range 61..61
    };
  }

  CQM20Family(const ModelDesc& row, Implcfg* cfg, const char* id, const QM2xRegisters& map);
  // Closes the transport while the cooling overrides still exist: closing
  // switches TEC and fan off.
  ~CQM20Family() override;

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
  HRESULT SetHighFullwell(int on) override;
  HRESULT DdrFlush() override;
  bool HasReload() override { return true; }

  // --- CUsb ------------------------------------------------------------------
  HRESULT ReadFpgaVersion(uint16_t* version) override;
  HRESULT WriteRoiRegs(const Rect& roi) override;

  // --- Framework hooks -------------------------------------------------------
  uint32_t TrailerBytes() const { return kCountingTrailerBytes; }
  HRESULT ResolutionSetup(uint32_t index);
  void StopSensor();

  // Horizontal timing in pixel clocks (72 per microsecond), chosen by
  // SetSpeed.
  uint32_t lineLength = 1000;
  // The readout window the sensor is programmed for.
  uint32_t windowWidth = 0;
  uint32_t windowHeight = 0;
  // V4 only: the frame-memory depth of the last geometry write, which
  // paces frames unless the memory runs in real time.
  uint16_t frameDivider = 0;

 protected:
  // The pipeline controller of the camera (the model's PlUsb part).
  virtual PlBase& Pipeline() = 0;
  // The packetiser geometry for a window of `width` x `height`.
  HRESULT WriteGeometry(uint32_t width, uint32_t height);

 private:
  // A list of (register, value) pairs as one bulk request: pairs on the
  // plain map, triples to the FPGA on V4.
  HRESULT WriteList(const uint16_t* pairs, size_t words);
  template <size_t N>
  HRESULT WriteList(const uint16_t (&pairs)[N]) {
    return WriteList(pairs, N);
  }
  HRESULT WriteWindow(uint32_t width, uint32_t height, uint32_t left, uint32_t top);
  HRESULT WriteMode();
  HRESULT WriteFullModeList();
  HRESULT WriteSetupStart();
  bool Wide() { return Pipeline().PlbIsWide(); }
  bool LowNoise() { return Pipeline().PL_GetLowNoise() != 0; }
  uint8_t Index() { return Pipeline().resolutionIndex; }
  bool VideoMode() const { return trigger_mode == 0; }

  const QM2xRegisters& map_;
};

class CQM21 : public CQM20Family, public PlUsb<CQM21> {
 public:
  static constexpr UsbModelSpec kSpec = Spec(0xFFFF);
  CQM21(const ModelDesc& row, Implcfg* cfg, const char* id);
  // Selects the FPGA's readout path once it is ready.
  HRESULT AfterFpgaReady();

 protected:
  PlBase& Pipeline() override { return *this; }
};

class CQM20 : public CQM20Family, public PlUsb<CQM20> {
 public:
  static constexpr UsbModelSpec kSpec = Spec(0xFF00);
  CQM20(const ModelDesc& row, Implcfg* cfg, const char* id);
  HRESULT AfterFpgaReady() { return S_OK; }
  // On: the frame memory passes frames at once (0xB600 = 0); off: frames
  // are paced by the divider of the last geometry write.
  HRESULT DdrRealtime(int on) override;

 protected:
  PlBase& Pipeline() override { return *this; }
};

class ImplQM21 : public ImplUsb<CQM21, CQM20Family::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplQM21() override;
};

class ImplQM20 : public ImplUsb<CQM20, CQM20Family::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplQM20() override;
};

}  // namespace zecam

#endif  // ZECAM_DEVICE_QM20_QM21_H
