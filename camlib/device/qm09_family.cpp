// Camera models QM09 to QM12: the register sequences of both generations.

#include "device/qm09_family.h"

#include <algorithm>
#include <iterator>

#include "api/clock.h"
#include "device/frame_memory.h"
#include "device/model_factories.h"
#include "device/usb_protocol.h"

namespace zecam {
namespace {

// Sensor registers are reached through the FPGA: the address is 0x1000 plus the bank, and the word
// holds the register number in its high byte and the value in its low byte. Writing 0xEE01 to
// kRelay + 1 thus puts 0x01 into register 0xEE of bank 1.
constexpr uint16_t kRelay = 0x1000;
constexpr uint16_t kContinuous = 0xFFFF;
constexpr uint16_t kWideRegister = 0x0200;
constexpr uint16_t kStartLatch = 0xEE00;
// A single frame longer than this runs with the sensor's own shutter.
constexpr uint32_t kLongExposureUs = 5000000;
// The readout clocks of a frame, taken off the long-exposure count.
constexpr int64_t kReadoutClocks = 21600000;

// How a word of the sensor tables changes between the tables.
enum Role : uint8_t {
  kSame,              // the 8-bit or the wide value
  kReadout,           // the readout mode: full, low noise, 2 x 2, 3 x 3
  kBinning,           // the binned modes' own value (0x04)
  kLowNoise,          // 1 in the low-noise tables
  kLowNoiseWide,      // 0x33 in the wide low-noise table
  kNarrowInLowNoise,  // the 8-bit value in the wide low-noise table
};

// One row serves all six sensor tables: the two values cover the sample widths, and the role tells
// QM09SensorPairs when another value replaces them. A changed register value therefore has to be
// checked against each table that uses the row.
struct SensorRow {
  uint8_t bank;  // relay address 0x1000 + bank
  uint8_t reg;
  uint8_t narrow;  // value in the 8-bit tables
  uint8_t wide;    // value in the wide tables
  Role role;
};

// The sensor's mode settings, in the order they are sent.
constexpr SensorRow kSensorRows[] = {
    {0x0, 0x01, 0x00, 0x00, kReadout},
    {0x0, 0x02, 0x54, 0x80, kSame},
    {0x0, 0x0C, 0x43, 0x43, kSame},
    {0x0, 0x0D, 0x94, 0x94, kSame},
    {0x0, 0x0E, 0x42, 0x42, kSame},
    {0x0, 0x2A, 0x0A, 0x0A, kBinning},
    {0x0, 0x1A, 0x85, 0x85, kSame},
    {0x0, 0x1B, 0x45, 0xA6, kSame},
    {0x0, 0x1C, 0xF0, 0xF0, kSame},
    {0x0, 0x1D, 0xA9, 0x4B, kSame},
    {0x0, 0x1E, 0xCE, 0x3D, kSame},
    {0x0, 0x20, 0xF8, 0xFB, kSame},
    {0x0, 0x21, 0xCE, 0x34, kSame},
    {0x0, 0x22, 0x92, 0x25, kSame},
    {0x0, 0x23, 0xD1, 0xD2, kSame},
    {0x0, 0x24, 0xBC, 0x12, kSame},
    {0x0, 0x25, 0x75, 0x75, kSame},
    {0x0, 0x26, 0x0E, 0x0E, kSame},
    {0x0, 0x27, 0x6D, 0x6D, kSame},
    {0x0, 0x28, 0x6B, 0x12, kSame},
    {0x0, 0x29, 0x4B, 0x45, kSame},
    {0x0, 0x34, 0x72, 0x95, kSame},
    {0x0, 0x35, 0x50, 0x50, kSame},
    {0x0, 0x36, 0x20, 0x20, kSame},
    {0x0, 0x37, 0xA9, 0xA9, kSame},
    {0x0, 0x38, 0x43, 0x43, kSame},
    {0x1, 0x10, 0x03, 0x03, kSame},
    {0x1, 0x11, 0x89, 0x89, kSame},
    {0x2, 0xD3, 0x00, 0x00, kLowNoise},
    {0x4, 0x60, 0xBA, 0xBA, kSame},
    {0x4, 0x61, 0x51, 0x51, kSame},
    {0x4, 0x62, 0x2F, 0x2F, kSame},
    {0x4, 0x63, 0xD7, 0xD7, kSame},
    {0x4, 0x64, 0x6F, 0x6F, kSame},
    {0x4, 0x65, 0xA0, 0xA0, kSame},
    {0x4, 0x66, 0x2D, 0x2D, kSame},
    {0x4, 0x67, 0x22, 0x22, kSame},
    {0x5, 0x00, 0x5D, 0x5D, kSame},
    {0x5, 0x01, 0xAF, 0xAF, kSame},
    {0x5, 0x02, 0x2E, 0x2E, kSame},
    {0x5, 0x03, 0x79, 0x45, kSame},
    {0x5, 0x04, 0xBC, 0x88, kSame},
    {0x5, 0x05, 0x7F, 0x6E, kSame},
    {0x5, 0x06, 0x78, 0x4B, kSame},
    {0x5, 0x07, 0xCB, 0xCB, kSame},
    {0x5, 0x08, 0xAD, 0xAD, kSame},
    {0x5, 0x09, 0xF4, 0xF4, kSame},
    {0x5, 0x0A, 0xD1, 0x78, kSame},
    {0x5, 0x0B, 0x19, 0x19, kSame},
    {0x5, 0x0C, 0x26, 0x26, kSame},
    {0x5, 0x0D, 0x5A, 0x5A, kSame},
    {0x5, 0x0E, 0xF6, 0xF6, kSame},
    {0x5, 0x0F, 0x9C, 0x9C, kSame},
    {0x5, 0x10, 0xD1, 0xD1, kSame},
    {0x5, 0x11, 0xB6, 0xB6, kSame},
    {0x5, 0x12, 0xDF, 0xDF, kSame},
    {0x5, 0x13, 0xC4, 0xC4, kSame},
    {0x5, 0x14, 0xA4, 0xA4, kSame},
    {0x5, 0x15, 0xF5, 0x5C, kSame},
    {0x5, 0x16, 0x2D, 0xAA, kSame},
    {0x5, 0x17, 0xC0, 0xA7, kSame},
    {0x5, 0x18, 0x9C, 0x9C, kSame},
    {0x5, 0x19, 0xEB, 0xEB, kSame},
    {0x5, 0x1A, 0xC9, 0x5F, kSame},
    {0x5, 0x1B, 0xAA, 0xAA, kSame},
    {0x5, 0x1C, 0xFF, 0xFF, kSame},
    {0x5, 0x1D, 0xFA, 0x63, kSame},
    {0x5, 0x1E, 0xF8, 0x10, kSame},
    {0x5, 0x1F, 0x06, 0xED, kSame},
    {0x5, 0x20, 0x50, 0x50, kSame},
    {0x5, 0x21, 0xD3, 0xD3, kSame},
    {0x5, 0x22, 0x33, 0x29, kSame},
    {0x5, 0x23, 0x79, 0x51, kSame},
    {0x5, 0x24, 0x3E, 0x9E, kSame},
    {0x5, 0x25, 0x5F, 0x5F, kSame},
    {0x5, 0x26, 0xC8, 0x35, kSame},
    {0x5, 0x27, 0xA9, 0x45, kSame},
    {0x5, 0x28, 0x92, 0x92, kSame},
    {0x5, 0x29, 0xEA, 0xC2, kSame},
    {0x6, 0x77, 0x11, 0x11, kLowNoiseWide},
    {0x6, 0x40, 0xF3, 0xF3, kSame},
    {0x6, 0x41, 0xA7, 0xAB, kSame},
    {0x6, 0x42, 0xE7, 0xE7, kSame},
    {0x6, 0x43, 0xD2, 0xD2, kSame},
    {0x6, 0x44, 0x50, 0x50, kSame},
    {0x6, 0x45, 0x2A, 0xF2, kSame},
    {0x6, 0x46, 0xBB, 0xBB, kSame},
    {0x6, 0x47, 0xBF, 0x3F, kSame},
    {0x6, 0x48, 0x0C, 0x0C, kSame},
    {0x6, 0x49, 0xDD, 0xDD, kSame},
    {0x6, 0x4A, 0x6A, 0x6A, kSame},
    {0x6, 0x4B, 0x64, 0x72, kSame},
    {0x6, 0x4C, 0x61, 0x61, kSame},
    {0x6, 0x4D, 0xE1, 0x56, kSame},
    {0x6, 0x4E, 0x29, 0x29, kSame},
    {0x6, 0x4F, 0x49, 0x49, kSame},
    {0x6, 0x50, 0xAC, 0xAC, kSame},
    {0x6, 0x51, 0x1E, 0xAE, kSame},
    {0x6, 0x52, 0xAC, 0x84, kSame},
    {0x6, 0x53, 0xBA, 0xBA, kSame},
    {0x6, 0x54, 0x5F, 0x5F, kSame},
    {0x6, 0x55, 0x80, 0x0C, kSame},
    {0x6, 0x56, 0x00, 0x33, kSame},
    {0x6, 0x57, 0xC7, 0x8D, kSame},
    {0x6, 0x58, 0x15, 0x15, kSame},
    {0x6, 0x59, 0x2B, 0x2B, kSame},
    {0x6, 0x5A, 0x4D, 0xF5, kSame},
    {0x6, 0x5B, 0x21, 0x21, kSame},
    {0x6, 0x5C, 0x9D, 0x5E, kSame},
    {0x6, 0x5D, 0x75, 0x75, kSame},
    {0x7, 0x20, 0xA4, 0xA4, kSame},
    {0xA, 0x6E, 0x5F, 0xE1, kNarrowInLowNoise},
    {0xA, 0x6F, 0xCC, 0x67, kNarrowInLowNoise},
    {0xA, 0x70, 0x4C, 0xF0, kNarrowInLowNoise},
    {0xA, 0x71, 0xBA, 0x85, kNarrowInLowNoise},
    {0xA, 0x72, 0xD0, 0x68, kNarrowInLowNoise},
    {0xA, 0x73, 0xDC, 0x03, kNarrowInLowNoise},
    {0xA, 0x74, 0x7D, 0x7D, kSame},
    {0xA, 0x75, 0x00, 0x00, kSame},
    {0xA, 0x76, 0x00, 0x00, kSame},
    {0xA, 0x77, 0x00, 0x00, kSame},
    {0xA, 0x78, 0x00, 0x00, kSame},
    {0xA, 0x79, 0x00, 0x00, kSame},
    {0xA, 0x7A, 0x00, 0x00, kSame},
    {0xA, 0x7B, 0x00, 0x00, kSame},
};
// The constant counts rows, not 16-bit words of output; QM09SensorPairs produces two words for a
// row.
static_assert(std::size(kSensorRows) == kQM09SensorWords, "125 words per table");

// Line length by speed level (0, 1, 2 and above), resolution and column:
// USB 3 8-bit, USB 3 wide, USB 3 wide low noise, USB 2 8-bit, USB 2 wide.
constexpr uint16_t kLineLengths[3][3][5] = {
    {{2400, 5000, 10000, 29500, 59000}, {1812, 4800, 4800, 9600, 19200},
     {908, 1580, 1580, 6250, 12500}},
    {{1606, 3346, 6692, 19000, 38000}, {1212, 1606, 1606, 6400, 12800},
     {608, 1058, 1058, 4150, 8300}},
    {{1200, 2500, 5000, 14400, 28800}, {906, 1200, 1200, 4712, 9424},
     {454, 790, 790, 2952, 5904}},
};

// Packs a relay word: register 0x08 with value 0x19 becomes 0x0819.
uint16_t Sensor(uint8_t reg, uint8_t value) { return static_cast<uint16_t>(reg << 8 | value); }

}  // namespace

std::vector<uint16_t> QM09SensorPairs(QM09SensorTable table) {
  using T = QM09SensorTable;
  // Only the two wide full tables use the wide column. The binned tables are built from the 8-bit
  // column whatever the sample width is.
  const bool wide = table == T::kFullWide || table == T::kFullWideLowNoise;
  const bool low_noise = table == T::kFull8LowNoise || table == T::kFullWideLowNoise;
  const bool binned = table == T::kBinned2 || table == T::kBinned3;
  uint8_t readout = low_noise ? 0x01 : 0x00;
  if (table == T::kBinned2) readout = 0x05;
  if (table == T::kBinned3) readout = 0x07;
  std::vector<uint16_t> pairs;
  pairs.reserve(2 * kQM09SensorWords);
  for (const SensorRow& row : kSensorRows) {
    // The row's own value is the default, and the role may replace it. For register 0x6E of bank
    // 0xA the wide table gets 0x100A, 0x6EE1, but the wide low-noise table gets 0x100A, 0x6E5F.
    uint8_t value = wide ? row.wide : row.narrow;
    switch (row.role) {
      case kSame:
        break;
      case kReadout:
        value = readout;
        break;
      case kBinning:
        if (binned) value = 0x04;
        break;
      case kLowNoise:
        if (low_noise) value = 0x01;
        break;
      case kLowNoiseWide:
        if (wide && low_noise) value = 0x33;
        break;
      case kNarrowInLowNoise:
        if (wide && low_noise) value = row.narrow;
        break;
    }
    // Address and word are pushed together, so the result has an even length, and
    // WriteSensorTableOf can walk it in steps of two.
    pairs.push_back(static_cast<uint16_t>(kRelay + row.bank));
    pairs.push_back(Sensor(row.reg, value));
  }
  return pairs;
}

// The exposure in lines of the frame.  Up to a frame's worth the frame
// keeps its length (the window and 56 lines) and the shutter line moves;
// longer exposures stretch the frame with the shutter at line 1.  The
// two-line modes count the shutter in pairs of lines.
QM09Exposure QM09ExposureFor(uint64_t lines, uint32_t height, bool one_line,
                             uint32_t line_length) {
  // For a height of 1000 the base is 1056. In one-line mode 300 lines give shutter 756 in a frame
  // of 1056, and 2000 lines give shutter 1 in a frame of 2001.
  const uint64_t base = uint64_t{height} + 56;
  uint64_t frame, shutter;
  if (one_line) {
    if (lines == 0) lines = 1;
    // The limit joins both branches without a jump: 1054 lines at height 1000 give shutter 2, and
    // 1055 lines give shutter 1 with the frame still 1056 long.
    if (lines < uint64_t{height} + 55) {
      frame = base;
      shutter = base - lines;
    } else {
      frame = lines + 1;
      shutter = 1;
    }
  } else if (lines < 2) {
    frame = base;
    shutter = (base - 2) >> 1;
  } else if (lines < uint64_t{height} + 54) {
    frame = base;
    shutter = (base - lines) >> 1;
  } else {
    frame = lines + 2;
    shutter = 1;
  }
  // Very large counts are capped so that the frame length survives the narrowing to 32 bits.
  if (lines > 0xFFFFFFFCu) frame = 0xFFFFFFFDu;
  const auto frame32 = static_cast<uint32_t>(frame);
  // The product is formed in 64 bits, as a line length times a 32-bit frame can exceed 32. The
  // count is signed because a short frame has fewer clocks than the readout: 2400 * 5000 -
  // 21600000 is -9600000.
  return {frame32, static_cast<uint32_t>(shutter),
          static_cast<int64_t>(uint64_t{line_length} * frame32) - kReadoutClocks};
}

// Maps gain to 4095 * (1 - 100 / percent) with an integer division: 100 percent gives 0, 200 gives
// 2048 and 800 gives 3584. The lower bound of 1 only prevents a division by zero; codes within 12
// bits need at least 100 percent.
uint16_t QM09GainCode(uint16_t percent) {
  return static_cast<uint16_t>(4095 - 409500 / std::max<uint16_t>(percent, 1));
}

// --- Factory ---------------------------------------------------------------------------------

template <class Model>
CQM09Family<Model>::CQM09Family(const ModelDesc& row, Implcfg* cfg, const char* id)
    : CSonyCmos(nullptr, kCameraTransferSize, kCameraBulkEndpoint, &row.pub, cfg, id) {
  // The pointer lets its readers follow the current resolution index. What differs between the
  // models, such as the heater here, comes from Model::kMember.
  res_index = &this->resolutionIndex;
  this->SetUpPipeline(row, cfg);
  this->heat = Model::kMember.heater;
}

template <class Model>
CQM09Family<Model>::~CQM09Family() {
  CloseUSB();
}

ImplQM09::~ImplQM09() = default;
ImplQM10::~ImplQM10() = default;
ImplQM11::~ImplQM11() = default;
ImplQM12::~ImplQM12() = default;

BaseImpl* CreateQM09(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplQM09>(id, cfg, model);
}
BaseImpl* CreateQM10(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplQM10>(id, cfg, model);
}
BaseImpl* CreateQM11(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplQM11>(id, cfg, model);
}
BaseImpl* CreateQM12(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplQM12>(id, cfg, model);
}

// --- Open, stream start and stop ---------------------------------------------------------------

template <class Model>
HRESULT CQM09Family<Model>::AfterFpgaReady() {
  // Only the plain generation needs this write, and it gets 100 ms to take effect before the open
  // continues. The result is S_OK in both cases.
  if (!V4()) {
    WriteReg(0x0400, 1);
    clk::SleepMs(100);
  }
  return S_OK;
}

template <class Model>
HRESULT CQM09Family<Model>::ResolutionSetup(uint32_t index) {
  this->InitPipeLineStep1(static_cast<uint8_t>(index));
  // Black level 0, the sensor in standby with its readout defaults.
  constexpr uint16_t kStandby[][2] = {{kRelay, 0x4200},     {kRelay, 0x4300}, {kRelay, 0x4400},
                                      {kRelay, 0x4500},     {kRelay + 1, 0xEE01}, {kRelay, 0x0004},
                                      {kRelay, 0x0310},     {kRelay, 0x0701}, {kRelay, 0x5108},
                                      {kRelay + 1, 0x1300}};
  // The words are collected first and go out at Send. The direct marker write of the V4 branch
  // therefore reaches the device before the list, while the plain branch puts its pause inside the
  // list.
  RegisterWords words = Words();
  if (V4()) {
    clk::SleepMs(50);
    WriteReg(Map().markers[0], 1);
    clk::SleepMs(50);
  } else {
    words.Pause(100);
  }
  for (const auto& w : kStandby) words.Fpga(w[0], w[1]);
  // The marker indexes differ between the maps: V4 has used entry 0 above and continues with 1 and
  // 2, while the plain map starts at 0.
  if (V4()) {
    words.Fpga(Map().markers[1], 0).Fpga(Map().markers[2], 0x00EE);
  } else {
    words.Fpga(Map().markers[0], 0).Fpga(Map().markers[1], 0x00EE);
  }
  HRESULT hr = words.Send(*this);
  if (Failed(hr)) return hr;
  SetHighFullwell(this->highFullwell);
  // V4 sets the mode before the sample width and returns without starting frames, which is left to
  // firstpush. The plain generation sets the width first and starts the stream itself further
  // down.
  if (V4()) {
    SetupMode();
    hr = WriteReg(kWideRegister, Wide() ? 1 : 0);
    if (Failed(hr)) return hr;
    clk::SleepMs(10);
    return S_OK;
  }
  hr = WriteReg(kWideRegister, Wide() ? 1 : 0);
  if (Failed(hr)) return hr;
  SetupMode();
  clk::SleepMs(10);
  if (VideoMode()) {
    hr = WriteReg(Map().trigger, kContinuous);
    // Whether a failed trigger write ends the set-up depends on the model; otherwise the start
    // latch is still written, and its result is returned.
    if (Failed(hr) && Model::kMember.start_failure_ends) return hr;
  }
  return WriteReg(kStartLatch, 1);
}

template <class Model>
HRESULT CQM09Family<Model>::firstpush() {
  // V4 starts frames here because its ResolutionSetup stops short of that. In trigger mode only
  // the latch is written, and frames wait for Trigger.
  if (!V4()) return ICam::firstpush();
  if (VideoMode()) {
    const HRESULT hr = WriteReg(Map().trigger, kContinuous);
    if (Failed(hr)) return hr;
  }
  return WriteReg(kStartLatch, 1);
}

template <class Model>
void CQM09Family<Model>::StopSensor() {
  // The trigger is cleared before the sensor is stopped through register 0x00 of bank 0. The plain
  // generation also switches its fan off.
  WriteReg(Map().trigger, 0);
  WriteReg(kRelay, 0x0001);
  if (!V4()) SetFan(0);
}

// --- Mode and window ------------------------------------------------------------------------

template <class Model>
QM09SensorTable CQM09Family<Model>::FullTable() {
  using T = QM09SensorTable;
  // The choice follows the current settings, not an argument, so callers must have stored a new
  // sample width or low-noise state before they ask.
  if (Wide()) return LowNoise() ? T::kFullWideLowNoise : T::kFullWide;
  return LowNoise() ? T::kFull8LowNoise : T::kFull8;
}

template <class Model>
HRESULT CQM09Family<Model>::WriteSensorTableOf(QM09SensorTable table, bool mode_first) {
  const std::vector<uint16_t> pairs = QM09SensorPairs(table);
  RegisterWords words = Words();
  // The plain map's 3 x 3 table selects its mode once more first.
  if (mode_first) words.Fpga(Map().mode, 2);
  // The whole table goes into one list in its own order, behind the optional mode word.
  for (size_t i = 0; i < pairs.size(); i += 2) words.Fpga(pairs[i], pairs[i + 1]);
  return words.Send(*this);
}

template <class Model>
void CQM09Family<Model>::SetupMode() {
  const uint8_t index = Index();
  // The readout register is written only in the full mode, with a value that depends on the sample
  // width. An index above 2 is treated as full resolution, here and in the window size below.
  if (index == 1 || index == 2) {
    WriteReg(Map().mode, index);
    WriteSensorTableOf(index == 1 ? QM09SensorTable::kBinned2 : QM09SensorTable::kBinned3,
                       !V4() && index == 2);
  } else {
    WriteReg(Map().mode, 0);
    WriteReg(Map().readout, Wide() ? 3 : 1);
    WriteSensorTableOf(FullTable(), false);
  }
  const size_t mode = index <= 2 ? index : 0;
  SetupWindow(static_cast<uint32_t>(kWidths[mode]), static_cast<uint32_t>(kHeights[mode]), 0, 0);
}

template <class Model>
void CQM09Family<Model>::SetupFrameMemory(uint32_t width, uint32_t height) {
  const bool wide = Wide();
  if (V4()) {
    // Widening w before the multiplication matters: two 16-bit values would be multiplied as int,
    // which large ones could overflow.
    const auto w = static_cast<uint16_t>(width), h = static_cast<uint16_t>(height);
    // The call also fills frameMemoryDepth, which DdrRealtime writes back when real-time mode is
    // switched off.
    WriteFrameTiming(*this, w, h, wide, realtime != 0, PacketRows(uint32_t{w} * h, wide),
                     &frameMemoryDepth);
  } else {
    WriteFrameGeometry(width & 0xFFFF, height & 0xFFFF, PlainFrameBlock(wide));
  }
}

template <class Model>
HRESULT CQM09Family<Model>::SetupWindow(uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
  width &= 0xFFFF;
  height &= 0xFFFF;
  x &= 0xFFFF;
  SetupFrameMemory(width, height);
  // SetExpoTime takes the frame length from the stored height, and SetPixelFormat sets up the
  // frame memory again from both fields.
  windowWidth = width;
  windowHeight = height;
  const uint8_t index = Index();
  const bool binned = index == 1 || index == 2;
  // The first row is counted in sensor rows, so the binned modes scale y by 2 or 3 before adding
  // their offset. In the 2 x 2 mode y = 100 gives 225, sent as 0x08E1 and 0x0900.
  uint32_t start, x_term, y_end;
  if (index == 1) {
    start = 2 * y + 25;
    x_term = (x + 32) / 4;
    y_end = 23;
  } else if (index == 2) {
    start = 3 * y + 27;
    x_term = (x + 24) / 4;
    y_end = 23;
  } else {
    start = y + 25;
    // V4 cuts the columns in the sensor, so its FPGA offset stays at 6, the value that x = 0 gives
    // on the plain map. There the FPGA cuts and the offset follows x.
    x_term = V4() ? 6 : (x + 24) / 4;
    y_end = LowNoise() ? 43 : 45;
  }
  // The row count is split over two registers as 8 and 6 bits: a height of 1386 gives 1426, sent
  // as 0x0A92 and 0x0B05.
  const uint32_t rows = height + 40;
  RegisterWords words = Words();
  if (V4()) {
    words.Fpga(kRelay, binned ? 0xA700 : 0xA701).Fpga(kRelay + 1, binned ? 0xD800 : 0xD804);
  }
  words.Fpga(kRelay, Sensor(0x08, start & 0xFF))
      .Fpga(kRelay, Sensor(0x09, (start >> 8) & 0x3F))
      .Fpga(kRelay, Sensor(0x0A, rows & 0xFF))
      .Fpga(kRelay, Sensor(0x0B, (rows >> 8) & 0x3F));
  if (V4() && !binned) {
    // The horizontal window of the full mode is cut in the sensor.
    const uint32_t columns = width + 40;
    words.Fpga(kRelay, Sensor(0xA8, (x >> 4) & 0xFF))
        .Fpga(kRelay, Sensor(0xA9, (x >> 12) & 1))
        .Fpga(kRelay + 1, Sensor(0xDD, columns & 0xFF))
        .Fpga(kRelay + 1, Sensor(0xDE, (columns >> 8) & 0x7F));
  }
  words.Fpga(Map().window[0], static_cast<uint16_t>(width / 4))
      .Fpga(Map().window[1], static_cast<uint16_t>(height))
      .Fpga(Map().window[2], static_cast<uint16_t>(x_term))
      .Fpga(Map().window[3], static_cast<uint16_t>(y_end));
  words.Send(*this);
  // This comes last, when the registers and the stored window size are those of the new window.
  return this->PlbSetSpeed(this->speed, true);
}

// --- Speed, exposure, gain ---------------------------------------------------------------------

template <class Model>
HRESULT CQM09Family<Model>::SetSpeed(uint16_t level) {
  const bool wide = Wide();
  // Low noise has a column of its own only for wide samples on USB 3; in the binned rows that
  // column equals the normal wide one.
  size_t column = wide ? 1 : 0;
  if (IsUsb2())
    column = wide ? 4 : 3;
  else if (wide && LowNoise())
    column = 2;
  // Levels above 2 use the last row. Level 1 in the 3 x 3 mode with wide samples on USB 3 gives
  // 1058. The value is kept because SetExpoTime converts microseconds with it.
  lineLength = kLineLengths[std::min<uint16_t>(level, 2)][std::min<uint8_t>(Index(), 2)][column];
  WriteReg(Map().line_length, static_cast<uint16_t>(lineLength));
  const uint16_t companion = V4() || wide ? 2000 : 400;
  return WriteReg(Map().line_companion, companion);
}

template <class Model>
HRESULT CQM09Family<Model>::SetExpoTime(uint32_t microseconds) {
  const uint64_t line = static_cast<uint32_t>(lineLength);
  // The sensor runs 72 clocks per microsecond, and adding half a line rounds to the nearest. At a
  // line length of 2400, 10000 us are 720000 clocks or 300 lines. The 64-bit factor keeps long
  // exposures from overflowing.
  uint64_t lines = line == 0 ? 0 : (line / 2 + 72 * uint64_t{microseconds}) / line;
  if (lines > 0xFFFFFFFFu) lines = 0;
  const uint8_t index = Index();
  // The 2 x 2 mode and the low-noise full mode count single lines; the normal full mode and the 3
  // x 3 mode count pairs.
  const bool one_line = index == 1 || (index == 0 && LowNoise());
  const QM09Exposure e =
      QM09ExposureFor(lines, windowHeight, one_line, static_cast<uint32_t>(lineLength));
  // As an unsigned value the count can be shifted and cut into three 16-bit words, high word
  // first. A negative count keeps its two's complement pattern in those 48 bits.
  const auto count = static_cast<uint64_t>(e.count);
  RegisterWords words = Words();
  words.Fpga(kRelay, static_cast<uint16_t>(0x1800 + (e.shutter & 0xFF)))
      .Fpga(kRelay, static_cast<uint16_t>(0x1900 + ((e.shutter >> 8) & 0x7F)))
      .Fpga(Map().frame_high, static_cast<uint16_t>(e.frame >> 16))
      .Fpga(Map().frame_low, static_cast<uint16_t>(e.frame & 0xFFFF))
      .Fpga(Map().count[0], static_cast<uint16_t>(count >> 32))
      .Fpga(Map().count[1], static_cast<uint16_t>(count >> 16))
      .Fpga(Map().count[2], static_cast<uint16_t>(count));
  return words.SendBulk(*this);
}

// From code 3580 on the sensor switches to its high-gain amplifier; from
// 2043 to its middle one.
template <class Model>
HRESULT CQM09Family<Model>::SetExpoGain(uint16_t percent) {
  // Gains are percentages of at least 100; 0 would divide by zero.
  if (percent < 100) return E_INVALIDARG;
  const uint16_t code = QM09GainCode(percent);
  // Register 0x2F carries the conversion gain in bit 0 and the high-gain switch in bit 4, so both
  // are rebuilt whenever either changes; SetCG does the same from its side.
  const uint16_t k = this->PL_GetCG() != 0 ? 1 : 0;
  uint16_t amplifier = 0x2F00 + k, stage = 0x4F00;
  // In percent, code 3580 is reached at 794 and code 2043 at 200. The latter gives code 2048, sent
  // as 0x3000 and 0x3108, again as 0x3200 and 0x3308, with stage 0x4F02.
  if (code >= 3580) {
    amplifier = 0x2F10 + k;
    stage = 0x4F04;
  } else if (code >= 2043) {
    stage = 0x4F02;
  }
  RegisterWords words = Words();
  words.Fpga(kRelay, static_cast<uint16_t>(0x3000 + (code & 0xFF)))
      .Fpga(kRelay, static_cast<uint16_t>(0x3100 + ((code >> 8) & 0x0F)))
      .Fpga(kRelay, static_cast<uint16_t>(0x3200 + (code & 0xFF)))
      .Fpga(kRelay, static_cast<uint16_t>(0x3300 + ((code >> 8) & 0x0F)))
      .Fpga(kRelay, amplifier)
      .Fpga(kRelay, stage);
  return words.SendBulk(*this);
}

template <class Model>
HRESULT CQM09Family<Model>::SetCG(int level, int) {
  // The current gain is needed because the amplifier bit shares the register with the conversion
  // gain; writing the level alone would clear it at high gain. 100 percent is the starting value
  // for the query.
  uint16_t gain = 100;
  this->get_ExpoAGain(&gain);
  const uint16_t code = QM09GainCode(gain);
  return WriteReg(kRelay, static_cast<uint16_t>(0x2F00 + (code >= 3580 ? 0x10 : 0) +
                                                (level != 0 ? 1 : 0)));
}

template <class Model>
void CQM09Family<Model>::SetPixelFormat(int) {
  // Only the full mode has separate tables for the sample widths. SetupMode also puts the window
  // back to the whole resolution, so the frame memory below is then sized for that.
  if (Index() == 0) SetupMode();
  WriteReg(kWideRegister, Wide() ? 1 : 0);
  SetupFrameMemory(windowWidth, windowHeight);
  this->PlbSetSpeed(this->speed, true);
}

// Low noise halves the sensor's pixel rate in the full mode only.
template <class Model>
HRESULT CQM09Family<Model>::SetLowNoise(int) {
  // The binned tables have no low-noise variant, so there is nothing to send. The argument is not
  // used: LowNoise() must already give the new state.
  if (Index() != 0) return S_OK;
  HRESULT hr = WriteSensorTableOf(FullTable(), false);
  // These are the values SetupWindow uses for the full mode; both places must change together. The
  // speed follows because the line length may depend on low noise.
  if (Succeeded(hr)) hr = WriteReg(Map().window[3], LowNoise() ? 43 : 45);
  if (Succeeded(hr)) hr = this->PlbSetSpeed(this->speed, true);
  return Failed(hr) ? hr : S_OK;
}

template <class Model>
HRESULT CQM09Family<Model>::SetHighFullwell(int) {
  // Register 0x7F of bank 6 is set from the stored setting, not from the argument, so the member
  // has to be updated before the call.
  return WriteReg(kRelay + 6, this->highFullwell ? 0x7F22 : 0x7F00);
}

template <class Model>
HRESULT CQM09Family<Model>::SetBlackLevel(uint16_t level) {
  const uint16_t low = level & 0xFF, high = level >> 8;
  RegisterWords words = Words();
  // Two register pairs receive the same 16-bit number, low byte first. A wide level of 300 is sent
  // as 0x422C and 0x4301. An 8-bit level moves to the high byte over a fixed 0x80, so 10 gives
  // 0x4280 and 0x430A, and its bits above 8 are ignored.
  if (Wide()) {
    words.Fpga(kRelay, 0x4200 + low)
        .Fpga(kRelay, 0x4300 + high)
        .Fpga(kRelay, 0x4400 + low)
        .Fpga(kRelay, 0x4500 + high);
  } else {
    words.Fpga(kRelay, 0x4280).Fpga(kRelay, 0x4300 + low).Fpga(kRelay, 0x4480).Fpga(kRelay, 0x4500 + low);
  }
  return words.SendBulk(*this);
}

// --- Trigger and frame memory ----------------------------------------------------------------

template <class Model>
void CQM09Family<Model>::ApplyTriggerMode() {
  // Neither count is 1, so Trigger takes its re-arm path and flushes once itself. The flush
  // request after the pause deals with what has arrived since.
  Trigger(VideoMode() ? kContinuous : 0);
  clk::SleepMs(20);
  SendFlushRequest();
  clk::SleepMs(30);
}

// A long single exposure runs with the sensor's own shutter: armed and
// pulsed (list C), the frame memory emptied, then released (list B).
// Otherwise the sensor is re-armed (list A), the memory emptied and the
// trigger count written.
template <class Model>
HRESULT CQM09Family<Model>::Trigger(uint16_t n) {
  const uint16_t trigger = Map().trigger, gate = Map().gate;
  RegisterWords a = RegisterWords::Pairs(), b = RegisterWords::Pairs(), c = RegisterWords::Pairs();
  // V4 also needs register 0x00 of bank 0 set to 0, which undoes the 0x01 written by StopSensor.
  if (V4()) {
    a.Fpga(kRelay + 1, 0xEE01).Fpga(kRelay, 0x0000).Fpga(gate, 0).Fpga(kRelay, 0x0310);
    c.Fpga(kRelay + 1, 0xEE01).Fpga(kRelay, 0x0000).Fpga(kRelay, 0x0310);
  } else {
    a.Fpga(kRelay + 1, 0xEE01).Fpga(gate, 0).Fpga(kRelay, 0x0310);
    c.Fpga(kRelay + 1, 0xEE01).Fpga(kRelay, 0x0310);
  }
  a.Fpga(kRelay + 1, 0xEE01).Fpga(trigger, 0).Pause(1);
  c.Fpga(trigger, 0)
      .Fpga(trigger, 1)
      .Pause(Model::kMember.long_pulse_ms)
      .Fpga(trigger, 0)
      .Fpga(kRelay, 0x0311)
      .Fpga(gate, 1)
      .Pause(1);
  // The order and the pauses carry the release: the trigger goes up after 10 ms, register 0xEE
  // changes 5 ms later, and the gate opens 100 ms after that.
  b.Pause(10).Fpga(trigger, 1).Pause(5).Fpga(kRelay + 1, 0xEE05).Pause(100).Fpga(gate, 1);

  // Only a single frame of more than 5 s comes here; one of exactly 5 s, a burst or continuous
  // mode takes the path below.
  if (n == 1 && this->PlbExpoTime() > kLongExposureUs) {
    HRESULT hr = c.Send(*this);
    // Each step runs only if the one before it succeeded, so a failed flush leaves the exposure
    // unreleased. Any success code is returned as S_OK.
    if (Succeeded(hr)) hr = DdrFlush();
    if (Succeeded(hr)) hr = b.Send(*this);
    return Failed(hr) ? hr : S_OK;
  }
  a.Send(*this);
  // Flushing before the count is written keeps the frames of this trigger from being thrown away
  // with the old ones.
  DdrFlush();
  clk::SleepMs(10);
  const HRESULT hr = WriteReg(trigger, n);
  return Failed(hr) ? hr : S_OK;
}

template <class Model>
HRESULT CQM09Family<Model>::DdrFlush() {
  return FlushFrameMemory();
}

template <class Model>
HRESULT CQM09Family<Model>::DdrRealtime(int on) {
  if (!V4()) return CUsb::DdrRealtime(on);
  // On V4 the register holds a depth: 0 stands for real time, and otherwise the depth found by the
  // last SetupFrameMemory is restored.
  return WriteReg(0xB600, on ? 0 : frameMemoryDepth);
}

// --- Region of interest ------------------------------------------------------------------------

// Rows in fours and columns in sixteens, at least 96 x 32; the edges stay
// within the resolution (the 3 x 3 mode's 1386 rows are no multiple of 4).
template <class Model>
Rect CQM09Family<Model>::NormalizeRoi(const Rect& roi) {
  const size_t mode = Index() <= 2 ? Index() : 0;
  const int32_t width = kWidths[mode], height = kHeights[mode];
  // The remainder takes the sign of v, so a negative edge moves towards zero: with a unit of 16,
  // -5 becomes 0 and -20 becomes -16.
  auto down = [](int32_t v, int32_t unit) { return v - v % unit; };
  auto up = [](int32_t v, int32_t unit) {
    const int32_t rest = v % unit;
    return rest > 0 ? v + (unit - rest) : v;
  };
  Rect r{down(roi.left, 16), down(roi.top, 4), up(roi.right, 16), up(roi.bottom, 4)};
  if (r.IsEmpty()) return Rect{0, 0, width, height};
  // Rounding up can pass the border, so the edges are cut back before the size is tested. In the 3
  // x 3 mode, rows 1380 to 1386 round to 1388, are cut to 1386 and then grow upwards to start at
  // 1354.
  r.right = std::min(r.right, width);
  r.bottom = std::min(r.bottom, height);
  if (r.Width() < 96) {
    // The window grows towards the side with more room, which keeps a small window at the right
    // border from being pushed out of the image.
    if (r.left < width - r.right)
      r.right = r.left + 96;
    else
      r.left = r.right - 96;
  }
  if (r.Height() < 32) {
    if (r.top < height - r.bottom)
      r.bottom = r.top + 32;
    else
      r.top = r.bottom - 32;
  }
  r.right = std::min(r.right, width);
  r.bottom = std::min(r.bottom, height);
  return r;
}

template <class Model>
HRESULT CQM09Family<Model>::WriteRoiRegs(const Rect& roi) {
  Rect r = roi;
  // An empty rectangle selects the whole current resolution, the same meaning NormalizeRoi gives
  // it.
  if (r.IsEmpty()) {
    const size_t mode = Index() <= 2 ? Index() : 0;
    r = Rect{0, 0, kWidths[mode], kHeights[mode]};
  }
  return SetupWindow(static_cast<uint16_t>(r.Width()), static_cast<uint16_t>(r.Height()),
                     static_cast<uint16_t>(r.left), static_cast<uint16_t>(r.top));
}

// --- Cooling and temperature -----------------------------------------------------------------

template <class Model>
HRESULT CQM09Family<Model>::SetHeat(uint16_t level) {
  // The cooling functions differ between the generations only in the register description that the
  // map points to.
  return WriteHeater(*Map().cooling, level);
}

template <class Model>
HRESULT CQM09Family<Model>::SetTEC(int on) {
  return WriteTec(*Map().cooling, on);
}

template <class Model>
HRESULT CQM09Family<Model>::SetTECTarget(int target, int) {
  // A negative target is passed on as its 16-bit two's complement, -100 as 0xFF9C.
  return WriteTecTarget(*Map().cooling, static_cast<uint16_t>(target));
}

template <class Model>
HRESULT CQM09Family<Model>::SetFan(uint16_t speed_level) {
  return WriteFan(*Map().cooling, speed_level);
}

template <class Model>
HRESULT CQM09Family<Model>::GetTemperature(int16_t* tenths) {
  return ReadCoolingTemperature(*Map().cooling, tenths);
}

template <class Model>
HRESULT CQM09Family<Model>::ReadFpgaVersion(uint16_t* version) {
  // The register is read from the device on each call; no copy is kept here.
  return ReadReg(0xFEFF, version);
}

// The member functions are defined in this source file, so each model needs its instantiation
// here; without it, code elsewhere that uses the class would fail to link.
template class CQM09Family<CQM09>;
template class CQM09Family<CQM10>;
template class CQM09Family<CQM11>;
template class CQM09Family<CQM12>;

}  // namespace zecam
