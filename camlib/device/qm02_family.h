// The 5440 x 3648 sensor of camera models QM02 to QM06.
//
// Five cameras carry one 12-bit Sony CMOS sensor and differ in colour and in
// the generation of their FPGA firmware: V3 (QM02 colour, QM05 monochrome;
// qm02.h), V2 (QM03 colour, QM06 monochrome; qm03.h) and the plain register
// map (QM04; qm04.h).  `CQM02Family` is what all five send alike: the gain
// code, the black level, the trigger-mode switch, the sensor's start-up
// pairs and readout-mode words, the exposure words and, for V3 and V2, the
// fan word and the board temperature.  Each generation adds its speed,
// exposure, window and trigger sequences.
//
// Sensor registers are reached through the relay register 0x1000: the value
// (n << 8) | v sets sensor register n to v.  Single writes and lists go as
// scrambled register requests, one request per pair.
#ifndef ZECAM_DEVICE_QM02_FAMILY_H
#define ZECAM_DEVICE_QM02_FAMILY_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/model_framework.h"
#include "device/sony.h"
#include "pipeline/plbase.h"

namespace zecam {

// The constants of a model of the family: colour code (1 colour, 4
// monochrome), resolution count, ready value and the pauses of its ready
// poll.
constexpr UsbModelSpec QM02FamilySpec(uint8_t colour, int resolutions, uint16_t ready,
                                      int64_t pre_read_ms, int64_t after_read_ms) {
  return UsbModelSpec{
      colour,
      resolutions,    // defect lists: one per resolution
      264,            // exposure minimum, us
      1000000000,     // exposure maximum
      10000,          // exposure default
      0xFFFF,         // ready register
      ready,          // ready value
      pre_read_ms,    // ms before each ready read
      after_read_ms,  // ms after a miss
      0.0,            // the trailer is not interpreted
      0,              // no TEC
  };
}

// The FPGA registers the family's sequences write.
namespace qm02reg {
constexpr uint16_t kRelay = 0x1000;         // sensor relay of bank 0
constexpr uint16_t kWideRegister = 0x0200;  // sample width: 1 wide, 0 8-bit
constexpr uint16_t kTriggerRegister = 0x0A00;
constexpr uint16_t kFanRegister = 0x0C00;
constexpr uint16_t kModeRegister = 0x2000;  // readout mode
// Trigger counts: stopped, and running continuously.
constexpr uint16_t kStopped = 0;
constexpr uint16_t kContinuous = 0xFFFF;
}  // namespace qm02reg

// The relay word that sets sensor register `reg` to `value`.
constexpr uint16_t SensorWord(uint8_t reg, uint8_t value) {
  return static_cast<uint16_t>(reg << 8 | value);
}

// A register list built at run time: (address, value) pairs, where address
// 0xFFFF is a pause of value milliseconds, written with WriteRegTable.
class RegisterList {
 public:
  RegisterList& Fpga(uint16_t address, uint16_t value);
  RegisterList& Sensor(uint8_t reg, uint8_t value);
  RegisterList& Pause(uint16_t ms);
  const uint16_t* data() const { return words_.data(); }
  size_t size() const { return words_.size(); }

 private:
  std::vector<uint16_t> words_;
};

// The sensor's readout-mode registers 0x03 to 0x07.
struct ReadoutMode {
  uint8_t value[5];
};
// Full frame as V3 reads it (8-bit, wide), as V2 and the plain map read it.
constexpr ReadoutMode FullFrameModeV3(bool wide) {
  return ReadoutMode{{0x00, 0x00, static_cast<uint8_t>(wide ? 0x03 : 0x01),
                      static_cast<uint8_t>(wide ? 0x30 : 0x20), 0x50}};
}
constexpr ReadoutMode FullFrameModeV2(bool wide) {
  return ReadoutMode{{0x00, 0x00, static_cast<uint8_t>(wide ? 0x03 : 0x01),
                      static_cast<uint8_t>(wide ? 0x10 : 0x20),
                      static_cast<uint8_t>(wide ? 0x00 : 0x50)}};
}
// The centred crop (4096 or 4080 x 2160) and the two binned modes.
constexpr ReadoutMode kCropMode{{0x00, 0x54, 0x41, 0x00, 0x00}};
constexpr ReadoutMode kBinned2Mode{{0x22, 0x19, 0x11, 0x50, 0x00}};
constexpr ReadoutMode kBinned3Mode{{0x33, 0x2E, 0x18, 0x10, 0x00}};

// Readout window of a resolution of the family.
struct WindowSize {
  uint16_t width;
  uint16_t height;
};

// The line length of a speed table [level][link: USB 3, USB 2][resolution]
// [8-bit, wide]; its last level holds for every level above.
template <size_t Levels, size_t Resolutions>
int32_t LineLengthFrom(const uint16_t (&table)[Levels][2][Resolutions][2], uint16_t level,
                       bool usb2, uint8_t index, bool wide) {
  const size_t row = level < Levels ? level : Levels - 1;
  const size_t column = index < Resolutions ? index : Resolutions - 1;
  return table[row][usb2 ? 1 : 0][column][wide ? 1 : 0];
}

class CQM02Family : public CSonyCmos {
 public:
  // The largest raw frame: 3649 lines of 5440 wide samples and a margin.
  static constexpr uint32_t kFrameBytes = 39702144;
  // Frame trailers of the V3 generation and of the others; not interpreted.
  static constexpr uint32_t kTrailerV3 = 20;
  static constexpr uint32_t kTrailerV2 = 4;

  CQM02Family(const ModelDesc& row, Implcfg* cfg, const char* id);
  // Closes the transport while the family's fan body still answers: closing
  // switches the fan off.
  ~CQM02Family() override;

  // --- ICam ------------------------------------------------------------------
  HRESULT SetExpoGain(uint16_t percent) override;
  HRESULT SetBlackLevel(uint16_t level) override;
  void ApplyTriggerMode() override;
  // The fan's speed word (V3 and V2; the plain map switches it).
  HRESULT SetFan(uint16_t speed) override;

  // --- CUsb ------------------------------------------------------------------
  HRESULT ReadFpgaVersion(uint16_t* version) override;

  // --- Framework hooks -------------------------------------------------------
  // Nothing is written once the FPGA is ready.
  HRESULT AfterFpgaReady() { return S_OK; }

  // Horizontal timing in sensor clocks (48 per microsecond), chosen by
  // SetSpeed and written to 0x8000.
  int32_t lineLength = 2320;

 protected:
  // The pipeline controller of the camera (the model's PlUsb part).
  virtual PlBase& Pipeline() = 0;
  bool Wide() { return Pipeline().PlbIsWide(); }
  uint8_t Index() { return Pipeline().resolutionIndex; }
  bool VideoMode() const { return trigger_mode == 0; }

  // The sensor's 27 start-up pairs.
  HRESULT WriteStartupPairs();
  // The start-up list: standby, then the 27 pairs.
  HRESULT WriteStartupList();
  // The sample width (0x0200) and the sensor's trigger and standby bytes
  // 0x02, 0x08 and 0x1A cleared; nothing checked.
  void WriteSampleWidthAndClearTriggers();
  // The sensor's start: out of standby, running.
  HRESULT WriteStartList();
  // Appends the readout-mode words of `mode` to `list`.
  static void AddReadoutMode(RegisterList& list, const ReadoutMode& mode);
  // The readout-mode list of resolution `index` (0 to 3) of the V3 and V2
  // models: the sensor's mode words (`full` in the full mode) and the mode
  // register.
  static RegisterList ModeList(uint8_t index, const ReadoutMode& full);
  // Appends the sensor's vertical window of the full mode: `height` lines
  // from line `top`, centred by the blanking (3648 - height) / 2.
  static void AddVerticalWindow(RegisterList& list, uint16_t height, uint16_t top);

  // Exposure of `microseconds` in lines of the line length, rounded, at least
  // 4; a frame of `full_frame_lines` at resolution 0 and the sensor's own
  // lengths at the others (V3 and V2).
  HRESULT WriteRoundedExposure(uint32_t microseconds, uint32_t full_frame_lines);
  // Shutter line and frame length for `lines` of exposure in a frame of
  // `frame_lines`: a longer exposure stretches the frame.
  HRESULT WriteExposure(uint64_t lines, uint32_t frame_lines);
  HRESULT WriteShutter(uint32_t shutter, uint32_t frame_lines);

  // The trigger count of V2 and the plain map: stopped, then `count`.
  HRESULT WriteTriggerCount(uint16_t count);
  // Fan off, then stopped; what a stream stop does on V3 and V2.
  void StopSensorAndFan();
  // Tenths of a degree from the board sensor (V3 and V2).
  HRESULT BoardTemperature(int16_t* tenths);

  // Aligns a region to rows of 4 and columns of `column_unit`; at resolution
  // 0 the all-zero region is the full frame and a region is at least 240
  // wide and `min_height` high (V3 and V2).
  Rect NormalizeRegion(const Rect& roi, int32_t column_unit, int32_t min_height);
};

}  // namespace zecam

#endif  // ZECAM_DEVICE_QM02_FAMILY_H
