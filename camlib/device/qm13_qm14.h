// Camera models QM13 and QM14: monochrome, the 5440 x 3648 sensor with 8-
// and 12-bit samples, TEC with target, fan, black level, temperature and the
// frame memory; QM13 adds a four-level heater.
//
// The two cameras run one design (resolutions, line lengths, exposure and
// gain formulas, the trigger's long-exposure states) on two FPGA
// generations: QM13 is a V4 camera, QM14 has the plain register map.  They
// differ in where each register sits, which `Qm13FamilyRegisters` gives as
// one constant row per model, and in how register groups travel: QM13
// sends them as bulk triples, QM14 as register tables and bulk pairs.
// Every operation is written once in `CQM13Family` over the row; the few
// sequences that really differ (the window set-up, the resolution set-up,
// the frame memory) are the models' own.
#ifndef ZECAM_DEVICE_QM13_QM14_H
#define ZECAM_DEVICE_QM13_QM14_H

#include <cstdint>

#include "device/frame_memory.h"
#include "device/model_framework.h"
#include "device/register_words.h"
#include "device/sony.h"
#include "pipeline/plbase.h"

namespace zecam {

// The FPGA registers of a model of the family, by role.
struct Qm13FamilyRegisters {
  bool triples;      // groups as bulk triples (V4), else tables and bulk pairs
  uint16_t trigger;  // 0 stop, 0xFFFF continuous, n frames
  uint16_t line_length;
  uint16_t frame_high, frame_low;  // frame length in lines
  uint16_t gate;                   // frame-memory gate of the trigger sequences
  uint16_t second_gate;            // second gate of the long single trigger
  uint16_t hold;                   // frame-memory hold
  uint16_t hold_active;            // its active value (the other is 1 - active)
  uint16_t version;                // FPGA version (read)
  // The resolution (QM13: 1) or the first of the resolutions (QM14: 3)
  // whose exposures of up to 7 lines keep the shutter 8 lines before the
  // frame's end.
  uint8_t short_exposure_index;
  bool short_exposure_from_index_on;
  uint32_t line_clocks;       // sensor clocks in a microsecond of exposure
  const CoolingMap* cooling;  // TEC, fan and temperature word
};

// Model constants of the family: monochrome, one defect list per
// resolution, exposure 100 us to one hour, ready poll with 30 ms between
// the rounds.
constexpr UsbModelSpec Qm13FamilySpec(uint16_t ready_register, uint16_t ready_value,
                                      double timestamp_divisor) {
  return UsbModelSpec{
      4,            // monochrome
      4,            // defect lists
      100,          // exposure minimum, us
      3600000000u,  // exposure maximum
      10000,        // exposure default
      ready_register,
      ready_value,
      100,  // ms before each ready read
      30,   // ms after a miss
      timestamp_divisor,
      0x003D003D,  // TEC voltage range 61..61
  };
}

class CQM13Family : public CSonyCmos {
 public:
  // The largest raw frame: 5440 x 3648 wide samples, the trailer and a
  // margin.
  static constexpr uint32_t kFrameBytes = 39702144;
  // Exposure above which a single trigger takes the long-exposure states.
  static constexpr uint32_t kLongExposureUs = 5000000;

  CQM13Family(const ModelDesc& row, Implcfg* cfg, const char* id, const Qm13FamilyRegisters& regs);
  ~CQM13Family() override;

  // --- ICam ------------------------------------------------------------------
  HRESULT SetExpoTime(uint32_t microseconds) override;
  HRESULT SetExpoGain(uint16_t percent) override;
  HRESULT SetSpeed(uint16_t level) override;
  void ApplyTriggerMode() override;
  HRESULT Trigger(uint16_t count) override;
  HRESULT SetTEC(int on) override;
  HRESULT SetTECTarget(int target, int flag) override;
  HRESULT SetBlackLevel(uint16_t level) override;
  HRESULT GetTemperature(int16_t* tenths) override;

  // --- CUsb ------------------------------------------------------------------
  HRESULT WriteRoiRegs(const Rect& roi) override;

  // Horizontal timing, chosen by SetSpeed (2320 until then).
  int32_t lineLength = 2320;
  // The window last given to the window set-up.
  uint16_t windowWidth = 5440;
  uint16_t windowHeight = 3648;
  uint16_t windowX = 0;
  uint16_t windowY = 0;
  // Set while a single trigger armed for a long exposure waits.
  bool longExposure = false;

 protected:
  virtual PlBase& Pipeline() = 0;
  // The model's window registers for a window at the current resolution.
  virtual HRESULT WriteWindowRegisters(uint16_t width, uint16_t height, uint16_t x, uint16_t y) = 0;
  // Lines of a frame at resolution 0.
  virtual uint32_t FullFrameLines() const = 0;
  // The model's frame-memory step of SetSpeed (QM13), nothing on QM14.
  virtual void SpeedFrameMemory() {}

  bool Wide() { return Pipeline().PlbIsWide(); }
  uint8_t Index() { return Pipeline().resolutionIndex; }
  bool VideoMode() const { return trigger_mode == 0; }
  // A group in the model's form: triples (V4) or pairs.  Short groups go
  // as one bulk request (`SendBulk`), trigger sequences as triples or a
  // register table (`Send`).
  RegisterWords Group() const {
    return regs_.triples ? RegisterWords::Triples() : RegisterWords::Pairs();
  }
  // The window set-up: stores it, stops frames, flushes, writes the
  // model's registers.
  HRESULT SetupWindow(uint16_t width, uint16_t height, uint16_t x, uint16_t y);
  // Adds the three sensor words of the full frame at a sample width.
  static void AddFullFrameWords(RegisterWords& words, bool wide);
  // The line length for a speed level at the current resolution.
  int32_t LineLengthFor(uint16_t level);

  const Qm13FamilyRegisters& regs_;

 private:
  RegisterWords HoldPulse() const;
  HRESULT CommonTriggerTail(uint16_t count);
};

class CQM13 : public CQM13Family, public PlUsb<CQM13> {
 public:
  static constexpr UsbModelSpec kSpec = Qm13FamilySpec(0xFF00, 0x183A, 180.0);
  static const Qm13FamilyRegisters kRegisters;

  CQM13(const ModelDesc& row, Implcfg* cfg, const char* id);
  // Closes the transport while the model's cooling bodies still answer:
  // closing switches TEC and fan off.
  ~CQM13() override;

  // --- ICam ------------------------------------------------------------------
  void SetPixelFormat(int wide) override;
  Rect NormalizeRoi(const Rect& roi) override;
  HRESULT WriteRoiRegs(const Rect& roi) override;
  HRESULT SetHeat(uint16_t level) override { return WriteHeater(kV4Cooling, level); }
  HRESULT SetFan(uint16_t speed) override { return WriteFan(kV4Cooling, speed); }
  HRESULT DdrRealtime(int on) override { return WriteReg(0xB600, on ? 0 : frameMemoryDepth); }

  // --- CUsb ------------------------------------------------------------------
  HRESULT ReadFpgaVersion(uint16_t* version) override;

  // --- Framework hooks -------------------------------------------------------
  uint32_t TrailerBytes() const { return kCountingTrailerBytes; }
  HRESULT AfterFpgaReady();
  HRESULT ResolutionSetup(uint32_t index);
  void StopSensor();

  // The mode set-up: the sensor's start table, the mode words of the
  // current resolution, its full window, the start and, in video mode,
  // continuous frames.
  HRESULT SetupMode();

  // Frames the frame memory holds, as SetSpeed last computed them.
  uint16_t frameMemoryDepth = 0;

 protected:
  PlBase& Pipeline() override { return *this; }
  HRESULT WriteWindowRegisters(uint16_t width, uint16_t height, uint16_t x, uint16_t y) override;
  uint32_t FullFrameLines() const override { return windowHeight + 80u; }
  void SpeedFrameMemory() override;
};

class CQM14 : public CQM13Family, public PlUsb<CQM14> {
 public:
  static constexpr UsbModelSpec kSpec = Qm13FamilySpec(0xFFFF, 0x230B, 118.8);
  static const Qm13FamilyRegisters kRegisters;
  // FPGA versions from this one on end frames with the counting trailer.
  static constexpr uint16_t kCountingTrailerVersion = 0x0300;
  static constexpr uint32_t kShortTrailerBytes = 20;

  CQM14(const ModelDesc& row, Implcfg* cfg, const char* id);
  // Closes the transport while the model's TEC body still answers.
  ~CQM14() override;

  // --- ICam ------------------------------------------------------------------
  void SetPixelFormat(int wide) override;
  Rect NormalizeRoi(const Rect& roi) override;
  HRESULT DdrFlush() override;
  HRESULT DdrRealtime(int on) override;

  // --- CUsb ------------------------------------------------------------------
  HRESULT ReadFpgaVersion(uint16_t* version) override;

  // --- Framework hooks -------------------------------------------------------
  uint32_t TrailerBytes() const {
    return fpgaVersion < kCountingTrailerVersion ? kShortTrailerBytes : kCountingTrailerBytes;
  }
  HRESULT AfterFpgaReady();
  HRESULT ResolutionSetup(uint32_t index);
  void StopSensor();

  // The FPGA version read at open.
  uint16_t fpgaVersion = 0;
  // Height of the window last set up at resolution 0.
  uint16_t fullFrameHeight = 3728;

 protected:
  PlBase& Pipeline() override { return *this; }
  HRESULT WriteWindowRegisters(uint16_t width, uint16_t height, uint16_t x, uint16_t y) override;
  uint32_t FullFrameLines() const override { return fullFrameHeight + 80u; }
};

class ImplQM13 : public ImplUsb<CQM13, CQM13::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplQM13() override;
};

class ImplQM14 : public ImplUsb<CQM14, CQM14::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplQM14() override;
};

}  // namespace zecam

#endif  // ZECAM_DEVICE_QM13_QM14_H
