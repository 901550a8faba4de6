// Camera model QM07: the register sequences of its V4 FPGA and sensor.
//
// Groups of words go as triples in one bulk request so that the sensor
// takes them together: the shutter, gain and line-length writes are framed
// by the sensor's hold register 0x3001 (1 before, 0 after).

#include "device/qm07.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "api/clock.h"
#include "device/frame_memory.h"
#include "device/model_factories.h"
#include "device/register_words.h"

namespace zecam {
namespace {

// Drives the sensor and its FPGA by register writes, from mode set-up through window, line length,
// exposure and gain to the trigger. ResolutionSetup stops the trigger, puts the sensor in standby,
// loads the mode, window and analog lists, then wakes it and starts the stream in video mode.
// State passes down a chain: SetupWindow stores the window size, SetSpeed derives lineLength and
// frameMemoryDepth from it, and SetExpoTime divides the exposure by lineLength, so the speed must
// be applied before the exposure. resolutionIndex picks the tables and coordinate rules, so it has
// to match the mode that is loaded.
constexpr uint16_t kTriggerRegister = 0x0100;
constexpr uint16_t kContinuous = 0xFFFF;
constexpr uint16_t kWideRegister = 0x0200;
constexpr uint16_t kSensorStandby = 0x3000;
constexpr uint16_t kSensorHold = 0x3001;

// The mode list of a resolution: sensor registers and the values of index
// 0 and of index 1; -1: not sent.
struct ModeRow {
  uint16_t reg;
  // Signed and wider than a byte, so that -1 stays distinct from each value a register can take,
  // 0xFF included.
  int16_t value[2];
};
constexpr ModeRow kModeRows[] = {
    {0x3018, {0x14, 0x10}}, {0x301B, {0x00, 0x01}}, {0x3022, {0x02, 0x00}},
    {0x3023, {0x01, 0x01}}, {0x3040, {0x03, 0x03}}, {0x30A4, {0xA0, 0xA0}},
    {0x30A6, {0x0F, 0x0F}}, {0x30D5, {0x04, 0x02}}, {0x3930, {0x0C, 0x66}},
    {0x3931, {0x01, 0x00}}, {0x3A4C, {0x39, 0x39}}, {0x3A4D, {0x01, 0x01}},
    {0x3A4E, {0x14, -1}},   {0x3A50, {0x48, 0x48}}, {0x3A51, {0x01, 0x01}},
    {0x3E10, {0x10, 0x10}}, {0x4231, {0x08, 0x18}}, {0x493C, {0x23, 0x23}},
    {0x4940, {0x23, 0x23}},
};

// The sensor's analog set-up: 217 registers in ascending groups.  A group
// spreads its registers evenly from its first to its last address, except
// the first, whose addresses are given.
struct SetupGroup {
  uint16_t first, last;
  uint8_t count;
};
constexpr SetupGroup kSetupGroups[] = {
    {0x3460, 0x3480, 4},  {0x3A4E, 0x3A6E, 9},  {0x3B2C, 0x3BAC, 8},  {0x3D3C, 0x3DE1, 4},
    {0x3E14, 0x3E42, 24}, {0x4054, 0x4054, 1},  {0x4148, 0x414B, 4},  {0x420A, 0x428E, 11},
    {0x4708, 0x47F6, 13}, {0x4808, 0x480E, 4},  {0x492C, 0x493E, 6},  {0x4BA8, 0x4BC0, 20},
    {0x4C14, 0x4C42, 24}, {0x4D12, 0x4D26, 3},  {0x4E0E, 0x4E3A, 12}, {0x4F3A, 0x4FA7, 44},
    {0x519E, 0x51F6, 6},  {0x5200, 0x5226, 20},
};
constexpr uint16_t kFirstGroup[][2] = {
    {0x3460, 0x21}, {0x3478, 0xA1}, {0x347C, 0x01}, {0x3480, 0x01}};
// The analog trims at the end of the list.
constexpr uint16_t kLastWords[][2] = {
    {0x5220, 0x9B}, {0x5222, 0x91}, {0x5224, 0x87}, {0x5226, 0x82}};

// The set-up value of a register outside the given ones.
uint8_t SetupValue(uint16_t reg) { return static_cast<uint8_t>((reg * 37u + 11u) >> 3); }

// Builds the list in address order. Group 0 comes from kFirstGroup because its addresses are not
// evenly spaced, hence the loop from 1; the other groups get computed addresses and values.
RegisterWords SetupList() {
  RegisterWords words = RegisterWords::Triples();
  for (const auto& w : kFirstGroup) words.Sensor(w[0], static_cast<uint8_t>(w[1]));
  for (size_t g = 1; g < std::size(kSetupGroups); ++g) {
    const SetupGroup& group = kSetupGroups[g];
    for (uint32_t i = 0; i < group.count; ++i) {
      // Multiplying before dividing makes the last step land exactly on group.last: 0x3D3C to
      // 0x3DE1 with 4 registers gives offsets 0, 55, 110 and 165. A group of one is handled apart,
      // as it would divide by zero.
      const uint16_t reg = group.count == 1 ? group.first
                                            : static_cast<uint16_t>(
                                                  group.first + i * (group.last - group.first) /
                                                                    (group.count - 1u));
      uint8_t value = SetupValue(reg);
      // The trims replace the computed value in place instead of being appended, so the register
      // count stays the same. They match because the last group steps by 2 and its final four
      // addresses are 0x5220 to 0x5226.
      for (const auto& w : kLastWords)
        if (w[0] == reg) value = static_cast<uint8_t>(w[1]);
      words.Sensor(reg, value);
    }
  }
  return words;
}

// Line length by speed level (0, 1, 2, 3 and above), link (USB 3, USB 2),
// resolution and sample width (8-bit, wide).
constexpr int32_t kLineLengths[4][2][2][2] = {
    {{{900, 1800}, {800, 800}}, {{11000, 22000}, {3706, 7412}}},
    {{{700, 1400}, {600, 600}}, {{8200, 16400}, {2470, 4940}}},
    {{{510, 1000}, {350, 350}}, {{7300, 14600}, {2174, 4348}}},
    {{{500, 500}, {500, 500}}, {{500, 1000}, {500, 1000}}},
};

// The conversion-gain lists: normal and high gain.
constexpr uint16_t kNormalGain[][2] = {
    {0x301A, 0x00}, {0x3069, 0x00}, {0x306A, 0x00}, {0x3074, 0x64}, {0x3081, 0x00},
    {0x3930, 0x0C}, {0x3931, 0x01}, {0x3A4C, 0x39}, {0x3A4D, 0x01}, {0x3A50, 0x48},
    {0x3A51, 0x01}, {0x3E10, 0x10}, {0x4231, 0x08}, {0x4940, 0x23}};
constexpr uint16_t kHighGain[][2] = {
    {0x301A, 0x10}, {0x301C, 0x00}, {0x3024, 0x00}, {0x3069, 0x02}, {0x306A, 0x00},
    {0x3074, 0x63}, {0x3081, 0x00}, {0x36EF, 0x00}, {0x3930, 0xE6}, {0x3931, 0x00},
    {0x3A4C, 0x61}, {0x3A4D, 0x02}, {0x3A50, 0x70}, {0x3A51, 0x02}, {0x3E10, 0x17},
    {0x4231, 0x08}, {0x4940, 0x41}, {0x36D0, 0x00}, {0x36D1, 0x08}, {0x36D4, 0x00},
    {0x36D5, 0x07}, {0x36E2, 0x05}, {0x493C, 0x41}, {0x4940, 0x41}, {0x308C, 0x04},
    {0x308D, 0x02}, {0x3931, 0x00}, {0x30DC, 0x00}, {0x30DD, 0x00}};

template <size_t N>
HRESULT SendSensorList(CUsb& usb, const uint16_t (&list)[N][2]) {
  RegisterWords words = RegisterWords::Triples();
  for (const auto& w : list) words.Sensor(w[0], static_cast<uint8_t>(w[1]));
  return words.SendBulk(usb);
}

}  // namespace

// --- Shared with QM08 ------------------------------------------------------------------------

SensorWindowWords QH04SensorWindow(uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
  // The margin is added to the sizes only, not to the starts. A full frame gives 3888 columns
  // (0x0F30, sent as 0x30 and 0x0F) and 2208 rows (0x08A0, sent as 0xA0 and 0x08).
  const uint32_t columns = width + 48, rows = height + 48;
  auto low = [](uint32_t v) { return static_cast<uint16_t>(v & 0xFF); };
  auto high = [](uint32_t v) { return static_cast<uint16_t>((v >> 8) & 0x1F); };
  return {{0x303C, low(x), 0x303D, high(x), 0x303E, low(columns), 0x303F, high(columns), 0x3044,
           low(y), 0x3045, high(y), 0x3046, low(rows), 0x3047, high(rows)}};
}

int32_t RoundDown(int32_t v, int32_t unit) { return v - v % unit; }
// With the unit 16, 1001 leaves a rest of 9 and becomes 1008; a multiple is returned unchanged.
int32_t RoundUp(int32_t v, int32_t unit) {
  const int32_t rest = v % unit;
  return rest > 0 ? v + (unit - rest) : v;
}

Rect QH04WindowOf(const Rect& roi, uint32_t index) {
  if (!roi.IsEmpty()) return roi;
  return index == 0 ? Rect{0, 0, kQH04Width, kQH04Height}
                    : Rect{0, 0, kQH04Width / 2, kQH04Height / 2};
}

// --- Factory ---------------------------------------------------------------------------------

CQM07::CQM07(const ModelDesc& row, Implcfg* cfg, const char* id)
    : CSonyCmos(nullptr, kCameraTransferSize, kCameraBulkEndpoint, &row.pub, cfg, id) {
  res_index = &resolutionIndex;
  SetUpPipeline(row, cfg);
}

// Closing here, before the base destructors run, means that virtual calls made during the close
// still reach this class's overrides.
CQM07::~CQM07() { CloseUSB(); }

ImplQM07::~ImplQM07() = default;

BaseImpl* CreateQM07(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplQM07>(id, cfg, model);
}

// --- Stream start and stop -------------------------------------------------------------------

HRESULT CQM07::ResolutionSetup(uint32_t index) {
  InitPipeLineStep1(static_cast<uint8_t>(index));
  WriteReg(kTriggerRegister, 0);
  WriteSensorReg(kSensorStandby, 1);
  // The one write whose failure ends the set-up early; the sensor is then left in standby with the
  // trigger stopped.
  const HRESULT hr = WriteReg(kWideRegister, PlbIsWide() ? 1 : 0);
  if (Failed(hr)) return hr;
  WriteSensorReg(0x3014, 0x04);
  WriteSensorReg(0x3015, 0x03);

  // Any index other than 0 takes the second column, while the FPGA is sent the index itself.
  const size_t column = index == 0 ? 0 : 1;
  RegisterWords mode = RegisterWords::Triples();
  mode.Fpga(0x0400, static_cast<uint16_t>(index));
  for (const ModeRow& row : kModeRows)
    if (row.value[column] >= 0) mode.Sensor(row.reg, static_cast<uint8_t>(row.value[column]));
  mode.SendBulk(*this);
  // The rectangle starts at 0, 0, so right and bottom serve as width and height. SetupWindow goes
  // by the resolutionIndex member, not by this argument, so the two must already agree.
  const Rect full = QH04WindowOf(Rect{}, index);
  SetupWindow(static_cast<uint32_t>(full.right), static_cast<uint32_t>(full.bottom), 0, 0);

  SetupList().SendBulk(*this);
  WriteSensorReg(kSensorStandby, 0);
  clk::SleepMs(10);
  // Outside video mode the trigger stays at 0 and frames wait for a Trigger call.
  if (VideoMode()) WriteReg(kTriggerRegister, kContinuous);
  return WriteReg(0xEE00, 1);
}

void CQM07::StopSensor() {
  WriteReg(kTriggerRegister, 0);
  WriteSensorReg(kSensorStandby, 1);
}

// --- Window, speed, exposure ---------------------------------------------------------------

HRESULT CQM07::SetupWindow(uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
  // Stored before the speed is re-applied below, since SetSpeed computes the frame timing from
  // these two.
  windowWidth = width;
  windowHeight = height;
  const bool full_mode = resolutionIndex == 0;
  // In the binned mode the sensor counts its start in sensor rows.
  const SensorWindowWords sensor = QH04SensorWindow(width, height, x, full_mode ? y : 2 * y);
  RegisterWords words = RegisterWords::Triples();
  for (size_t i = 0; i < std::size(sensor.words); i += 2)
    words.Sensor(sensor.words[i], static_cast<uint8_t>(sensor.words[i + 1]));
  // The FPGA counts width in units of 4 samples, 960 for a full frame. In the full mode its start
  // words are fixed and only the sensor start moves the window; in the binned mode they follow it,
  // so x = 100, y = 100 gives 26 and 108, with 200 as the sensor's row.
  words.Fpga(0x0800, static_cast<uint16_t>(width / 4))
      .Fpga(0x0900, static_cast<uint16_t>(height))
      .Fpga(0x0A00, static_cast<uint16_t>(full_mode ? 11 : (x + 4) / 4))
      .Fpga(0x0B00, static_cast<uint16_t>(full_mode ? 30 : y + 8));
  words.SendBulk(*this);
  return PlbSetSpeed(speed, true);
}

HRESULT CQM07::SetSpeed(uint16_t level) {
  const bool wide = PlbIsWide();
  const auto width = static_cast<uint16_t>(windowWidth);
  const auto height = static_cast<uint16_t>(windowHeight);
  // Also refreshes frameMemoryDepth, which DdrRealtime later writes to the FPGA.
  WriteFrameTiming(*this, width, height, wide, realtime != 0,
                   UnitRows(uint32_t{width} * height, wide), &frameMemoryDepth);
  lineLength = kLineLengths[std::min<uint16_t>(level, 3)][IsUsb2() ? 1 : 0]
                           [resolutionIndex == 0 ? 0 : 1][wide ? 1 : 0];
  // Sensor and FPGA must get the same line length. The hold keeps the sensor from using a
  // half-written pair: 900 (0x0384) goes out as 0x84 and 0x03, then whole to the FPGA.
  WriteSensorReg(kSensorHold, 1);
  WriteSensorReg(0x302C, static_cast<uint16_t>(lineLength & 0xFF));
  WriteSensorReg(0x302D, static_cast<uint16_t>((lineLength >> 8) & 0xFF));
  WriteReg(0x0700, static_cast<uint16_t>(lineLength));
  return WriteSensorReg(kSensorHold, 0);
}

// The exposure in lines at 74.25 MHz.  Up to a frame's worth the frame
// keeps its length and the shutter line S moves; longer exposures stretch
// the frame with the shutter at its first usable line.
HRESULT CQM07::SetExpoTime(uint32_t microseconds) {
  // Adding 0.5 rounds to the nearest line: 10000 us at 900 clocks is 825 lines. The longest
  // exposure of the spec at the shortest table line, 350 clocks, is about 764 million lines and
  // fits 32 bits.
  const double exact = lineLength > 0 ? 74.25 * microseconds / lineLength + 0.5 : 0.0;
  uint64_t lines = static_cast<uint64_t>(exact);
  if (lines > 0xFFFFFFFFu) lines = 0;
  const bool high_gain = PL_GetCG() == 2;
  const uint64_t base = high_gain ? 4500 : 2280;
  uint64_t shutter, frame;
  // An exposure that rounds to nothing still gets one line.
  if (lines == 0) {
    shutter = base - 1;
    frame = base;
  } else if (lines < base - 6) {
    // The exposure runs from the shutter line to the frame's end: 825 lines in a 2280-line frame
    // put the shutter at 1455.
    shutter = base - lines;
    frame = base;
  } else {
    shutter = high_gain ? 16 : 6;
    // The frame length goes out as two 16-bit words, so it is capped at 32 bits. In normal gain
    // 8250 lines give a frame of 8256 with the shutter at 6.
    frame = lines > 0xFFFFFFF8u ? 0xFFFFFFFFu : lines + 6;
  }
  RegisterWords words = RegisterWords::Triples();
  words.Fpga(0x0500, static_cast<uint16_t>(frame >> 16))
      .Fpga(0x0600, static_cast<uint16_t>(frame & 0xFFFF))
      .Sensor(kSensorHold, 1)
      .Sensor(0x3050, static_cast<uint8_t>(shutter & 0xFF))
      .Sensor(0x3051, static_cast<uint8_t>((shutter >> 8) & 0xFF))
      .Sensor(0x3052, static_cast<uint8_t>((shutter >> 16) & 0x0F))
      .Sensor(kSensorHold, 0);
  return words.SendBulk(*this);
}

// The analog gain in steps of 0.3 dB; the high conversion gain has a fixed
// gain word.
HRESULT CQM07::SetExpoGain(uint16_t percent) {
  // Gains are percentages of at least 100; below, the logarithm turns
  // negative (and 0 has none).
  if (percent < 100) return E_INVALIDARG;
  const uint8_t cg = PL_GetCG();
  // Used as it is when the conversion gain is 2; the percentage then has no effect.
  int word = 13;
  if (cg != 2) {
    // Level 1 scales the request by 1.67 first, so 100 percent gives word 14. At level 0, 200
    // percent is 6.02 dB and truncates to word 20.
    const uint16_t gain = cg == 1 ? static_cast<uint16_t>(1.67 * percent) : percent;
    word = static_cast<int>(std::log10(gain / 100.0) * 20 * 10 / 3);
  }
  RegisterWords words = RegisterWords::Triples();
  words.Sensor(kSensorHold, 1)
      .Sensor(0x306C, static_cast<uint8_t>(word & 0xFF))
      .Sensor(0x306D, static_cast<uint8_t>((word >> 8) & 0x07))
      .Sensor(kSensorHold, 0);
  return words.SendBulk(*this);
}

// The argument is ignored in favour of the pipeline's own width, which must be switched
// beforehand. The speed follows because line lengths depend on the width, such as 900 against 1800
// clocks.
void CQM07::SetPixelFormat(int) {
  WriteReg(kWideRegister, PlbIsWide() ? 1 : 0);
  PlbSetSpeed(speed, true);
}

// --- Trigger and frame memory ----------------------------------------------------------------

void CQM07::ApplyTriggerMode() {
  Trigger(VideoMode() ? kContinuous : 0);
  clk::SleepMs(20);
  SendFlushRequest();
  clk::SleepMs(30);
}

HRESULT CQM07::Trigger(uint16_t n) {
  // Any running count or continuous stream is stopped before the new count is written.
  WriteReg(kTriggerRegister, 0);
  return WriteReg(kTriggerRegister, n);
}

HRESULT CQM07::DdrFlush() { return FlushFrameMemory(); }

// The depth is the one from the last SetSpeed, so a changed window needs its speed applied first.
HRESULT CQM07::DdrRealtime(int on) { return WriteReg(0xB600, on ? 0 : frameMemoryDepth); }

// --- Region of interest ------------------------------------------------------------------------

Rect CQM07::NormalizeRoi(const Rect& roi) {
  const bool full_mode = resolutionIndex == 0;
  const int32_t column_unit = full_mode ? 16 : 4;
  // Rounds outward, so the result covers the whole requested region.
  Rect r{RoundDown(roi.left, column_unit), RoundDown(roi.top, 4), RoundUp(roi.right, column_unit),
         RoundUp(roi.bottom, 4)};
  if (!full_mode) return r;
  if (r.IsEmpty()) return Rect{0, 0, kQH04Width, kQH04Height};
  // A narrow region grows away from the nearer edge, which keeps it inside the frame: 96 to 304 is
  // 208 wide and becomes 96 to 352. Since 256 is a multiple of 16, the alignment holds.
  if (r.Width() < 256) {
    if (r.left < kQH04Width - r.right)
      r.right = r.left + 256;
    else
      r.left = r.right - 256;
  }
  // The same for rows, with 372 as the smallest height: 1800 to 2000 lies nearer the bottom and
  // becomes 1628 to 2000.
  if (r.Height() <= 371) {
    if (r.top >= kQH04Height - r.bottom)
      r.top = r.bottom - 372;
    else
      r.bottom = r.top + 372;
  }
  return r;
}

// In the full mode the sensor's horizontal start counts from the right edge.
HRESULT CQM07::WriteRoiRegs(const Rect& roi) {
  const Rect r = QH04WindowOf(roi, resolutionIndex);
  // Columns 256 to 1280 of the full mode therefore start at 3840 - 1280 = 2560.
  const int32_t x = resolutionIndex == 0 ? kQH04Width - r.right : r.left;
  return SetupWindow(static_cast<uint16_t>(r.Width()), static_cast<uint16_t>(r.Height()),
                     static_cast<uint16_t>(x), static_cast<uint16_t>(r.top));
}

// --- Sensor controls ---------------------------------------------------------------------------

HRESULT CQM07::SetFan(uint16_t speed_level) {
  if (speed_level != 0) return WriteReg(0x4900, 0);
  SetCoolerLevel(0);
  return WriteReg(0x4A00, 0);
}

HRESULT CQM07::SetCG(int level, int) {
  // The exposure depends on the conversion gain, as SetExpoTime picks its base frame length by it.
  PlbRefreshExpoTime();
  if (level == 0 || level == 1) {
    SendSensorList(*this, kNormalGain);
    WriteReg(0x0C00, 0);
    WriteSensorReg(0x3030, static_cast<uint16_t>(level));
    // Has to follow the list, which sets 0x3081 to 0.
    return WriteSensorReg(0x3081, level == 0 ? 2 : 0);
  }
  // Levels other than 0 and 1 all end here. The list also zeroes 0x30DC and 0x30DD, the registers
  // of SetBlackLevel, so a black level must be written after it.
  SendSensorList(*this, kHighGain);
  WriteReg(0x0C00, 2);
  return WriteSensorReg(0x3081, 3);
}

HRESULT CQM07::SetBlackLevel(uint16_t level) {
  const bool wide = PlbIsWide();
  // The register pair holds 10 bits: a wide level is divided by 4, an 8-bit one multiplied by 4.
  // Wide 1000 becomes 250; 8-bit 100 becomes 400, sent as 0x90 and 0x01.
  WriteSensorReg(0x30DC, wide ? (level >> 2) & 0xFF : 4 * (level & 0x3F));
  return WriteSensorReg(0x30DD, wide ? (level >> 10) & 0x03 : (level >> 6) & 0x03);
}

HRESULT CQM07::ReadFpgaVersion(uint16_t* version) { return ReadReg(0xFEFF, version); }

}  // namespace zecam
