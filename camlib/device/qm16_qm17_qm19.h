// Camera models QM16 (colour), QM17 (colour) and QM19 (monochrome): the
// 4128 x 2808 sensor family on the older FPGA interfaces, 8- and 14-bit
// samples, TEC with target, fan, heater (not QM17), conversion gain, black
// level, temperature, frame memory and its real-time switch.
//
// Unlike the V4 cameras these keep frame length and exposure in the sensor
// and run the whole sensor initialisation (about half a second of pauses,
// up to two on USB 2) for every start, pixel-format change, return to video
// mode and software trigger.  In trigger mode every complete frame stops
// the stream again until the next trigger.
//
// The three are one body, `CQM16Family`; what differs is data
// (`Qm16Variant`): QM17 always drives its FPGA the older way and reads a
// 3704 x 2778 window; QM19 reads the sensor's full 8176 x 5616 grid at
// index 0 and the 4128 x 2808 one at index 1, with its own mode register
// values, the longer common table and its own exposure frame.  QM16 and
// QM19 tell their FPGA revision by the version read at open (0x400 and
// above: the newer one).
#ifndef ZECAM_DEVICE_QM16_QM17_QM19_H
#define ZECAM_DEVICE_QM16_QM17_QM19_H

#include <cstdint>

#include "device/model_framework.h"
#include "device/sony.h"
#include "pipeline/plbase.h"

namespace zecam {

// What tells the three cameras apart.
struct Qm16Variant {
  // QM17: the older FPGA whatever its version, no version read at open,
  // the set-up's first FPGA writes as one checked pair list.
  bool always_old_fpga;
  // QM19: index 0 is the 8176 x 5616 readout and index 1 the 4128 x 2808
  // one; the mode register counts 1, 0, 2, 3; the common table runs to 227
  // pairs; 0xEE00 follows the window height, not the FPGA revision.
  bool full_grid;
  // A gain step on top of the analog gain (QM17, QM19).
  bool gain_step;
  bool heater;
  // The window of each resolution index.
  struct Size {
    uint16_t width, height;
  } windows[4];
};

constexpr UsbModelSpec Qm16FamilySpec(uint8_t colour, double timestamp_divisor) {
  return UsbModelSpec{
      colour,
      4,                  // defect lists
      100,                // exposure minimum, us
      1000000000,         // exposure maximum
      10000,              // exposure default
      0xFFFF,             // ready register
      0x294A,             // ready value
      100,                // ms before each ready read
      0,                  // ms after a miss
      timestamp_divisor,  // 0: the trailer is not read
      0x003D003D,         // TEC voltage range 61..61
  };
}

class CQM16Family : public CSonyCmos {
 public:
  CQM16Family(const ModelDesc& row, Implcfg* cfg, const char* id, const Qm16Variant& variant);
  // Closes the transport while the cooling bodies still answer.
  ~CQM16Family() override;

  // --- ICam ------------------------------------------------------------------
  HRESULT SetExpoTime(uint32_t microseconds) override;
  HRESULT SetExpoGain(uint16_t percent) override;
  HRESULT SetSpeed(uint16_t level) override;
  void SetPixelFormat(int wide) override;
  void ApplyTriggerMode() override;
  HRESULT Trigger(uint16_t count) override;
  Rect NormalizeRoi(const Rect& roi) override;
  HRESULT SetHeat(uint16_t level) override;
  HRESULT SetTEC(int on) override;
  HRESULT SetTECTarget(int target, int flag) override;
  HRESULT SetCG(int level, int flag) override;
  HRESULT SetBlackLevel(uint16_t level) override;
  HRESULT GetTemperature(int16_t* tenths) override;
  HRESULT DdrFlush() override;
  HRESULT DdrRealtime(int on) override { return WriteReg(0xB600, on ? 1 : 0); }

  // --- CUsb ------------------------------------------------------------------
  HRESULT ReadFpgaVersion(uint16_t* version) override;
  HRESULT WriteRoiRegs(const Rect& roi) override;

  // --- Framework hooks -------------------------------------------------------
  uint32_t TrailerBytes() const { return NewFpga() ? kCountingTrailerBytes : 12; }
  // QM16 and QM19 keep the FPGA version, which is the open's result; QM17
  // has nothing to do.
  HRESULT AfterFpgaReady();
  HRESULT ResolutionSetup(uint32_t index);
  void StopSensor();
  // In trigger mode the stream stops after each frame until the next
  // trigger re-initialises the sensor.
  void AfterCompleteFrame();

  // The sensor initialisation for the current resolution and sample width.
  HRESULT SetupMode();
  // The sensor crop, the FPGA window, the frame memory and the speed.
  HRESULT SetupWindow(uint16_t width, uint16_t height, uint16_t x, uint16_t y);
  // The frame-memory geometry of a `width` x `height` window.
  HRESULT SetupFrameMemory(uint16_t width, uint16_t height);

  // The newer FPGA: a kept version of 0x400 or more (never on QM17).
  bool NewFpga() const { return !variant_.always_old_fpga && fpgaVersion >= 0x400; }

  // Horizontal timing in clocks (60 a microsecond), chosen by SetSpeed.
  int32_t lineLength = 2320;
  // The window height of the last window set-up.
  uint16_t windowHeight;
  // Set while a software trigger re-initialises the sensor.
  uint8_t reinitialising = 0;
  // The FPGA version read at open (QM16, QM19).
  uint16_t fpgaVersion = 0;

 protected:
  virtual PlBase& Pipeline() = 0;
  bool Wide() { return Pipeline().PlbIsWide(); }
  uint8_t Index() { return Pipeline().resolutionIndex; }
  bool VideoMode() const { return trigger_mode == 0; }

 private:
  HRESULT SendModePairs(uint8_t index);
  uint32_t SettleMs(uint8_t index);
  // What follows a new initialisation before frames start again: the
  // region rewritten and the frame memory flushed (the flush's result).
  HRESULT RestartAfterSetup();

  const Qm16Variant& variant_;
};

class CQM16 : public CQM16Family, public PlUsb<CQM16> {
 public:
  static constexpr UsbModelSpec kSpec = Qm16FamilySpec(1, 0);
  // The largest raw frame: 4128 x 2808 wide samples, the trailer and a
  // margin.
  static constexpr uint32_t kFrameBytes = 23192128;
  CQM16(const ModelDesc& row, Implcfg* cfg, const char* id);

 protected:
  PlBase& Pipeline() override { return *this; }
};

class CQM17 : public CQM16Family, public PlUsb<CQM17> {
 public:
  static constexpr UsbModelSpec kSpec = Qm16FamilySpec(1, 0);
  static constexpr uint32_t kFrameBytes = 22766592;
  CQM17(const ModelDesc& row, Implcfg* cfg, const char* id);

 protected:
  PlBase& Pipeline() override { return *this; }
};

class CQM19 : public CQM16Family, public PlUsb<CQM19> {
 public:
  // The counting trailer's time counter runs at 100 ticks a microsecond.
  static constexpr UsbModelSpec kSpec = Qm16FamilySpec(4, 100.0);
  static constexpr uint32_t kFrameBytes = 91850208;
  CQM19(const ModelDesc& row, Implcfg* cfg, const char* id);

 protected:
  PlBase& Pipeline() override { return *this; }
};

class ImplQM16 : public ImplUsb<CQM16, CQM16::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplQM16() override;
};

class ImplQM17 : public ImplUsb<CQM17, CQM17::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplQM17() override;
};

class ImplQM19 : public ImplUsb<CQM19, CQM19::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplQM19() override;
};

}  // namespace zecam

#endif  // ZECAM_DEVICE_QM16_QM17_QM19_H
