// Camera models QM15 (colour) and QM18 (monochrome): the 4128 x 2808 sensor
// on the V4 FPGA, 8- and 14-bit samples, TEC with target, fan, four-level
// heater, conversion gain, black level, temperature and the frame memory.
//
// Both cameras run one body, `CQM15Family`; the classes differ only in
// their model rows and in the pipeline's colour code.  Sequences travel as
// bulk triples: sensor registers (16-bit addresses, 8-bit values) and FPGA
// registers in one request, which the camera carries out in order.
#ifndef ZECAM_DEVICE_QM15_QM18_H
#define ZECAM_DEVICE_QM15_QM18_H

#include <cstdint>

#include "device/frame_memory.h"
#include "device/model_framework.h"
#include "device/register_words.h"
#include "device/sony.h"
#include "pipeline/plbase.h"

namespace zecam {

constexpr UsbModelSpec Qm15FamilySpec(uint8_t colour) {
  return UsbModelSpec{
      colour,
      4,           // defect lists
      100,         // exposure minimum, us
      1000000000,  // exposure maximum
      10000,       // exposure default
      0xFF00,      // ready register
      0x294A,      // ready value
      100,         // ms before each ready read
      0,           // ms after a miss
      180.0,       // time counter ticks per microsecond
      0x003D003D,  // TEC voltage range 61..61
  };
}

class CQM15Family : public CSonyCmos {
 public:
  // The largest raw frame: 4128 x 2808 wide samples, the trailer and a
  // margin.
  static constexpr uint32_t kFrameBytes = 23192128;

  CQM15Family(const ModelDesc& row, Implcfg* cfg, const char* id);
  // Closes the transport while the cooling bodies still answer.
  ~CQM15Family() override;

  // --- ICam ------------------------------------------------------------------
  HRESULT SetExpoTime(uint32_t microseconds) override;
  HRESULT SetExpoGain(uint16_t percent) override;
  HRESULT SetSpeed(uint16_t level) override;
  void SetPixelFormat(int wide) override;
  void ApplyTriggerMode() override;
  HRESULT Trigger(uint16_t count) override;
  Rect NormalizeRoi(const Rect& roi) override;
  HRESULT SetHeat(uint16_t level) override { return WriteHeater(kV4Cooling, level); }
  HRESULT SetTEC(int on) override { return WriteTec(kV4Cooling, on); }
  HRESULT SetTECTarget(int target, int flag) override;
  HRESULT SetFan(uint16_t speed) override { return WriteFan(kV4Cooling, speed); }
  HRESULT SetCG(int level, int flag) override;
  HRESULT SetBlackLevel(uint16_t level) override;
  HRESULT GetTemperature(int16_t* tenths) override {
    return ReadCoolingTemperature(kV4Cooling, tenths);
  }
  HRESULT DdrFlush() override { return FlushFrameMemory(); }
  HRESULT DdrRealtime(int on) override { return WriteReg(0xB600, on ? 0 : frameMemoryDepth); }

  // --- CUsb ------------------------------------------------------------------
  HRESULT ReadFpgaVersion(uint16_t* version) override;
  HRESULT WriteRoiRegs(const Rect& roi) override;

  // --- Framework hooks -------------------------------------------------------
  uint32_t TrailerBytes() const { return kCountingTrailerBytes; }
  HRESULT AfterFpgaReady() { return S_OK; }
  HRESULT ResolutionSetup(uint32_t index);
  void StopSensor();

  // The readout mode of the current resolution and its full window.
  HRESULT SetupMode();
  // The window registers, the frame memory and the speed for a window.
  HRESULT SetupWindow(uint16_t width, uint16_t height, uint16_t x, uint16_t y);
  // The frame memory for the window (`WriteFrameTiming`).
  HRESULT SetupFrameMemory(uint16_t width, uint16_t height);

  // Horizontal timing in clocks (48 a microsecond), chosen by SetSpeed.
  int32_t lineLength = 2320;
  // The window last set up.
  uint32_t windowWidth = 4128;
  uint32_t windowHeight = 2808;
  // Frames the frame memory holds, as its last set-up computed them.
  uint16_t frameMemoryDepth = 0;

 protected:
  virtual PlBase& Pipeline() = 0;
  bool Wide() { return Pipeline().PlbIsWide(); }
  uint8_t Index() { return Pipeline().resolutionIndex; }
  bool VideoMode() const { return trigger_mode == 0; }
};

class CQM15 : public CQM15Family, public PlUsb<CQM15> {
 public:
  static constexpr UsbModelSpec kSpec = Qm15FamilySpec(1);
  CQM15(const ModelDesc& row, Implcfg* cfg, const char* id);

 protected:
  PlBase& Pipeline() override { return *this; }
};

class CQM18 : public CQM15Family, public PlUsb<CQM18> {
 public:
  static constexpr UsbModelSpec kSpec = Qm15FamilySpec(4);
  CQM18(const ModelDesc& row, Implcfg* cfg, const char* id);

 protected:
  PlBase& Pipeline() override { return *this; }
};

class ImplQM15 : public ImplUsb<CQM15, CQM15::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplQM15() override;
};

class ImplQM18 : public ImplUsb<CQM18, CQM18::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplQM18() override;
};

}  // namespace zecam

#endif  // ZECAM_DEVICE_QM15_QM18_H
