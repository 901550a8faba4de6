// Camera models QM07 and QM08: colour, 3840 x 2160 and its 2 x 2 binning,
// one Sony CMOS sensor on two generations of FPGA firmware.
//
// QM07 (V4 firmware) takes sensor and FPGA words as triples in one bulk
// request and has an on-camera frame memory; its single sensor writes go
// by the sensor write request.  QM08 (plain firmware, qm08.h) writes FPGA
// registers one by one and sensor lists through the sensor write request,
// and starts its frames in firstpush.  The two share their window words,
// region rules and frame read; each has its own register sequences.
#ifndef ZECAM_DEVICE_QM07_H
#define ZECAM_DEVICE_QM07_H

#include <cstdint>

#include "device/model_framework.h"
#include "device/sony.h"

namespace zecam {

// The constants of both models: 3840 x 2160 at 8 or 16 (QM08: 12) bits.
constexpr UsbModelSpec QH04Spec(uint16_t ready_register, uint16_t ready_value, double divisor) {
  return UsbModelSpec{
      1,              // colour
      2,              // defect lists: one per resolution
      100,            // exposure minimum, us
      3600000000u,    // exposure maximum
      10000,          // exposure default
      ready_register,
      ready_value,
      100,            // ms before each ready read
      0,              // ms after a miss
      divisor,        // time counter ticks per microsecond
      0,              // no TEC
  };
}

// The full frame, and the sizes of the resolutions.
constexpr int32_t kQH04Width = 3840;
constexpr int32_t kQH04Height = 2160;

// The sensor's window words: horizontal start and size, vertical start and
// size, each a low byte and five high bits, the sizes with 48 lines and
// columns of margin.  Pairs {sensor register, value}.
struct SensorWindowWords {
  uint16_t words[16];
};
SensorWindowWords QH04SensorWindow(uint32_t width, uint32_t height, uint32_t x, uint32_t y);

// Rounds `v` down or up to a multiple of `unit` (toward zero, as the C
// division does).
int32_t RoundDown(int32_t v, int32_t unit);
int32_t RoundUp(int32_t v, int32_t unit);

// The rectangle to program for a region: the full size of the resolution
// for the all-zero one.
Rect QH04WindowOf(const Rect& roi, uint32_t index);

class CQM07 : public CSonyCmos, public PlUsb<CQM07> {
 public:
  static constexpr uint32_t kFrameBytes = 16597504;
  static constexpr UsbModelSpec kSpec = QH04Spec(0xFF00, 0x585C, 180.0);

  CQM07(const ModelDesc& row, Implcfg* cfg, const char* id);
  ~CQM07() override;

  // --- ICam ------------------------------------------------------------------
  HRESULT SetExpoTime(uint32_t microseconds) override;
  HRESULT SetExpoGain(uint16_t percent) override;
  HRESULT SetSpeed(uint16_t level) override;
  void SetPixelFormat(int wide) override;
  void ApplyTriggerMode() override;
  HRESULT Trigger(uint16_t n) override;
  Rect NormalizeRoi(const Rect& roi) override;
  HRESULT SetFan(uint16_t speed) override;
  HRESULT SetCG(int level, int flag) override;
  HRESULT SetBlackLevel(uint16_t level) override;
  HRESULT DdrFlush() override;
  HRESULT DdrRealtime(int on) override;
  bool HasReload() override { return true; }

  // --- CUsb ------------------------------------------------------------------
  HRESULT ReadFpgaVersion(uint16_t* version) override;
  HRESULT WriteRoiRegs(const Rect& roi) override;

  // --- Framework hooks -------------------------------------------------------
  uint32_t TrailerBytes() const { return kCountingTrailerBytes; }
  HRESULT AfterFpgaReady() { return S_OK; }
  HRESULT ResolutionSetup(uint32_t index);
  void StopSensor();

  // Programs the readout window and with it the line length and exposure.
  HRESULT SetupWindow(uint32_t width, uint32_t height, uint32_t x, uint32_t y);

  // Pixel clocks per line, chosen by SetSpeed.
  int32_t lineLength = 1000;
  uint32_t windowWidth = kQH04Width;
  uint32_t windowHeight = kQH04Height;
  // Frames the frame memory holds at the current window, from SetSpeed.
  uint16_t frameMemoryDepth = 0;

 private:
  bool VideoMode() const { return trigger_mode == 0; }
};

class ImplQM07 : public ImplUsb<CQM07, CQM07::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplQM07() override;
};

}  // namespace zecam

#endif  // ZECAM_DEVICE_QM07_H
