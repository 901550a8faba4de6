// Camera model QM04: the 5440 x 3648 sensor on the plain register map.
//
// The plain FPGA has no window of its own: each of the three resolutions
// (full, binned 2 x 2, binned 3 x 3) is one fixed table of readout-mode and
// window words, and frames always come at the resolution's full size.  A
// still at another resolution switches that table in place, without the
// sensor's start-up.  The camera has a fan that is on or off, and no
// temperature sensor.
#ifndef ZECAM_DEVICE_QM04_H
#define ZECAM_DEVICE_QM04_H

#include <cstdint>

#include "device/qm02_family.h"

namespace zecam {

class CQM04 : public CQM02Family, public PlUsb<CQM04> {
 public:
  // Read first, 30 ms between reads.
  static constexpr UsbModelSpec kSpec = QM02FamilySpec(1, 3, 0x183A, 0, 30);

  CQM04(const ModelDesc& row, Implcfg* cfg, const char* id);

  // --- ICam ------------------------------------------------------------------
  HRESULT SetExpoTime(uint32_t microseconds) override;
  HRESULT SetSpeed(uint16_t level) override;
  void SetPixelFormat(int wide) override;
  HRESULT Trigger(uint16_t count) override { return WriteTriggerCount(count); }
  HRESULT SetFan(uint16_t speed) override;

  // --- PlBase ----------------------------------------------------------------
  // Frames are the resolution's full size whatever region is asked for.
  int PlbReadFrame(RawFrame& frame, int width, int height, const Rect* roi,
                   const RunFlag* running) override;

  // --- Framework hooks -------------------------------------------------------
  uint32_t TrailerBytes() const { return kTrailerV2; }
  HRESULT ResolutionSetup(uint32_t index);
  // The fan is left as it is.
  void StopSensor() { Trigger(qm02reg::kStopped); }
  // Switches the mode to resolution `index` in place: for a still at a
  // resolution of its own, and back to the preview's after it.
  void SwitchStillMode(uint32_t index);

  // The mode table of the current resolution, then the speed for it.
  HRESULT SetupMode();

 protected:
  PlBase& Pipeline() override { return *this; }
};

class ImplQM04 : public ImplUsb<CQM04, CQM04::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplQM04() override;
};

}  // namespace zecam

#endif  // ZECAM_DEVICE_QM04_H
