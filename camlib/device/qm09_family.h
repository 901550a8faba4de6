// Camera models QM09 to QM12: one 6224 x 4168 Sony CMOS sensor with 8-bit
// and 16-bit samples, in colour (QM09, QM10) and monochrome (QM11, QM12),
// on two generations of FPGA firmware: V4 (QM09, QM11) and plain (QM10,
// QM12).
//
// The generations share the sensor, every formula, line length and sensor
// word; they differ in the FPGA register addresses (`QM09FamilyMap`) and in
// how words travel: V4 sends groups as bulk triples {0x02BA, address,
// value} and has an on-camera frame memory, plain sends bulk pairs and
// register lists.  Sensor registers are reached through the relay
// addresses 0x1000 to 0x100A: the value's high byte is the register in the
// bank the address selects, its low byte the value.
//
// `CQM09Family<Model>` is the device class of all four; a model gives its
// constants (`kSpec`, `kMember`).  The colour and monochrome member of one
// generation are equal; QM10 and QM12 differ in two points of their
// sequences (`QM09FamilyMember`).
#ifndef ZECAM_DEVICE_QM09_FAMILY_H
#define ZECAM_DEVICE_QM09_FAMILY_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/model_framework.h"
#include "device/register_words.h"
#include "device/sony.h"

namespace zecam {

// The FPGA registers of a generation by role.
struct QM09FamilyMap {
  bool v4;
  uint16_t trigger;        // 0 stop, 0xFFFF continuous, n frames
  uint16_t mode;           // readout mode (the resolution index)
  uint16_t readout;        // full-resolution readout: 3 wide, 1 8-bit
  uint16_t line_length;
  uint16_t line_companion;
  uint16_t frame_high, frame_low;
  uint16_t count[3];       // long-exposure count, bits 32-47, 16-31, 0-15
  uint16_t window[4];      // width / 4, height, x term, y-end term
  uint16_t gate;           // the frame-memory gate of the trigger lists
  uint16_t markers[3];     // set-up markers (plain: two)
  const CoolingMap* cooling;
};
inline constexpr QM09FamilyMap kQM09V4Map{
    true,   0x0100, 0x0400, 0x1F02, 0x0700,           0x1A00,           0x0500,
    0x0600, {0x1F05, 0x1F06, 0x1F07}, {0x0800, 0x0900, 0x0A00, 0x0B00}, 0x1F03,
    {0x1F08, 0x1F09, 0x1F04},         &kV4Cooling};
inline constexpr QM09FamilyMap kQM09PlainMap{
    false,  0x0A00, 0x2000, 0x0300, 0x8000,           0x1D00,           0x4000,
    0x5000, {0x4400, 0x4500, 0x4600}, {0xA200, 0xA400, 0xA600, 0xA800}, 0xB600,
    {0xBD00, 0xBF00, 0},              &kPlainCooling};

// What sets one member apart.
struct QM09FamilyMember {
  const QM09FamilyMap* map;
  uint16_t heater;  // the heater level the camera starts with
  // The video-mode start at the end of SetupResolution: does its failure
  // end the set-up?
  bool start_failure_ends;
  // Pause between the two trigger pulses of a long single exposure.
  uint16_t long_pulse_ms;
};

// The model constants: colour code 1 or 4, ready register.
constexpr UsbModelSpec QM09FamilySpec(uint8_t colour, uint16_t ready_register) {
  return UsbModelSpec{
      colour,
      3,              // defect lists: one per resolution
      100,            // exposure minimum, us
      3600000000u,    // exposure maximum
      10000,          // exposure default
      ready_register,
      0x1291,         // ready value
      100,            // ms before each ready read
      30,             // ms after a miss
      180.0,          // time counter ticks per microsecond
      0x003D003D,     // TEC voltage range 61..61
  };
}

// The sensor tables of the readout modes: 125 relay words each, the same
// registers in the same order.
enum class QM09SensorTable { kFull8, kFull8LowNoise, kFullWide, kFullWideLowNoise, kBinned2, kBinned3 };
constexpr size_t kQM09SensorWords = 125;
// The table as (relay address, value) pairs.
std::vector<uint16_t> QM09SensorPairs(QM09SensorTable table);

// The sensor's exposure: frame length V, shutter line S and the
// long-exposure count C for `lines` of exposure in a window of `height`
// lines; `one_line` for the modes that count the shutter in single lines.
struct QM09Exposure {
  uint32_t frame;
  uint32_t shutter;
  int64_t count;
};
QM09Exposure QM09ExposureFor(uint64_t lines, uint32_t height, bool one_line, uint32_t line_length);

// The sensor's gain code for a gain in percent (at least 100).
uint16_t QM09GainCode(uint16_t percent);

template <class Model>
class CQM09Family : public CSonyCmos, public PlUsb<Model> {
 public:
  static constexpr uint32_t kFrameBytes = 51896736;
  static constexpr int32_t kWidths[3] = {6224, 3104, 2064};
  static constexpr int32_t kHeights[3] = {4168, 2084, 1386};

  CQM09Family(const ModelDesc& row, Implcfg* cfg, const char* id);
  ~CQM09Family() override;

  // --- ICam ------------------------------------------------------------------
  HRESULT SetExpoTime(uint32_t microseconds) override;
  HRESULT SetExpoGain(uint16_t percent) override;
  HRESULT SetSpeed(uint16_t level) override;
  HRESULT firstpush() override;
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
  HRESULT DdrRealtime(int on) override;
  bool HasReload() override { return true; }

  // --- CUsb ------------------------------------------------------------------
  HRESULT ReadFpgaVersion(uint16_t* version) override;
  HRESULT WriteRoiRegs(const Rect& roi) override;

  // --- Framework hooks -------------------------------------------------------
  uint32_t TrailerBytes() const { return kCountingTrailerBytes; }
  HRESULT AfterFpgaReady();
  HRESULT ResolutionSetup(uint32_t index);
  void StopSensor();

  // The mode of the current resolution: mode register, sensor table and
  // the full window.
  void SetupMode();
  HRESULT SetupWindow(uint32_t width, uint32_t height, uint32_t x, uint32_t y);
  // The frame memory (V4) or the packetiser's row blocks (plain).
  void SetupFrameMemory(uint32_t width, uint32_t height);

  int32_t lineLength = 1200;
  uint32_t windowWidth = 6224;
  uint32_t windowHeight = 4168;
  // Frames the frame memory holds at the current window (V4).
  uint16_t frameMemoryDepth = 0;

 private:
  static constexpr const QM09FamilyMap& Map() { return *Model::kMember.map; }
  static constexpr bool V4() { return Model::kMember.map->v4; }
  bool VideoMode() const { return trigger_mode == 0; }
  bool LowNoise() { return this->PL_GetLowNoise() != 0; }
  bool Wide() { return this->PlbIsWide(); }
  uint8_t Index() const { return this->resolutionIndex; }
  RegisterWords Words() const { return V4() ? RegisterWords::Triples() : RegisterWords::Pairs(); }
  QM09SensorTable FullTable();
  HRESULT WriteSensorTableOf(QM09SensorTable table, bool mode_first);
};

class CQM09 : public CQM09Family<CQM09> {
 public:
  static constexpr UsbModelSpec kSpec = QM09FamilySpec(1, 0xFF00);
  static constexpr QM09FamilyMember kMember{&kQM09V4Map, 2, false, 10};
  using CQM09Family::CQM09Family;
};
class CQM10 : public CQM09Family<CQM10> {
 public:
  static constexpr UsbModelSpec kSpec = QM09FamilySpec(1, 0xFFFF);
  static constexpr QM09FamilyMember kMember{&kQM09PlainMap, 4, true, 1};
  using CQM09Family::CQM09Family;
};
class CQM11 : public CQM09Family<CQM11> {
 public:
  static constexpr UsbModelSpec kSpec = QM09FamilySpec(4, 0xFF00);
  static constexpr QM09FamilyMember kMember{&kQM09V4Map, 2, false, 10};
  using CQM09Family::CQM09Family;
};
class CQM12 : public CQM09Family<CQM12> {
 public:
  static constexpr UsbModelSpec kSpec = QM09FamilySpec(4, 0xFFFF);
  static constexpr QM09FamilyMember kMember{&kQM09PlainMap, 4, false, 10};
  using CQM09Family::CQM09Family;
};

extern template class CQM09Family<CQM09>;
extern template class CQM09Family<CQM10>;
extern template class CQM09Family<CQM11>;
extern template class CQM09Family<CQM12>;

class ImplQM09 : public ImplUsb<CQM09, CQM09::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplQM09() override;
};
class ImplQM10 : public ImplUsb<CQM10, CQM10::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplQM10() override;
};
class ImplQM11 : public ImplUsb<CQM11, CQM11::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplQM11() override;
};
class ImplQM12 : public ImplUsb<CQM12, CQM12::kFrameBytes> {
 public:
  using ImplUsb::ImplUsb;
  ~ImplQM12() override;
};

}  // namespace zecam

#endif  // ZECAM_DEVICE_QM09_FAMILY_H
