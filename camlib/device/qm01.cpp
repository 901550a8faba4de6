// Camera model QM01: the register sequences of its FPGA and sensor.
//
// Sensor registers go through the relay registers: writing (n << 8) | v to
// 0x1000 + bank sets sensor register (bank << 8) | n to v.  Single writes
// are scrambled register requests; the exposure, gain and black-level words
// go as one bulk list each so that the sensor takes them in one frame.

#include "device/qm01.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "api/clock.h"
#include "device/model_factories.h"

namespace zecam {
namespace {

using usbproto::kPauseAddress;

constexpr uint16_t kRelay0 = 0x1000;
constexpr uint16_t kRelay4 = 0x1004;
constexpr uint16_t kRelay5 = 0x1005;
constexpr uint16_t kTriggerRegister = 0x0A00;
constexpr uint16_t kContinuous = 0xFFFF;
constexpr uint16_t kWideRegister = 0x0200;
// A single frame longer than this is exposed with the long-exposure start.
constexpr uint32_t kLongExposureUs = 5000000;

// The relay value that sets sensor register `reg` of a bank to `value`.
constexpr uint16_t Sensor(uint8_t reg, uint8_t value) {
  return static_cast<uint16_t>(reg << 8 | value);
}

// Written before every mode: black level 0, the sensor's standby and
// readout defaults.
constexpr uint16_t kInitTable[] = {
    kRelay0, Sensor(0x5C, 0x00), kRelay0, Sensor(0x5D, 0x00), kRelay0, Sensor(0xE9, 0x80),
    kRelay0, Sensor(0xD9, 0x60), kRelay4, Sensor(0xE6, 0x00), kRelay0, Sensor(0xC5, 0x00),
    kRelay0, Sensor(0xC6, 0x00), kRelay0, Sensor(0x00, 0x04), kRelay0, Sensor(0xCA, 0x01),
    kRelay0, Sensor(0x02, 0x00), kRelay0, Sensor(0x03, 0x01), kRelay0, Sensor(0x43, 0x02),
    kRelay0, Sensor(0xCE, 0x00)};

// The three sensor modes (full, 2x2, 3x3): the same 153 registers of banks
// 0, 2, 4, 5, 6, 7 and 8, in this order, with a value per mode.
struct ModeRow {
  uint8_t bank;
  uint8_t reg;
  uint8_t value[3];
};

constexpr ModeRow kModeRows[] = {
    {0, 0x01, {0x29, 0x39, 0x2F}}, {0, 0x07, {0x1C, 0x1C, 0x1C}}, {0, 0x08, {0xCC, 0xCC, 0xCC}},
    {0, 0x09, {0x03, 0x03, 0x03}}, {0, 0x0A, {0xA0, 0xA0, 0xA0}}, {0, 0x0B, {0x5D, 0x5D, 0x5D}},
    {0, 0x0C, {0xD0, 0xD0, 0xD0}}, {0, 0x0D, {0x96, 0x96, 0x96}}, {0, 0x0E, {0xD1, 0x51, 0x51}},
    {0, 0x0F, {0x3B, 0x3B, 0x3B}}, {0, 0x10, {0xF8, 0xF8, 0xF8}}, {0, 0x11, {0x76, 0x76, 0x76}},
    {0, 0x12, {0x40, 0x40, 0x40}}, {0, 0x13, {0x02, 0x02, 0x02}}, {0, 0x14, {0xE5, 0xE5, 0xE5}},
    {0, 0x15, {0xB1, 0xB1, 0xB1}}, {0, 0x16, {0x02, 0x07, 0x07}}, {0, 0x17, {0x9F, 0x9F, 0x9F}},
    {0, 0x18, {0xFA, 0xFA, 0xFA}}, {0, 0x19, {0x9A, 0x9A, 0x9A}}, {0, 0x1A, {0xD9, 0xB6, 0xB6}},
    {0, 0x1B, {0x3F, 0x3F, 0x3F}}, {0, 0x1C, {0x05, 0x03, 0x02}}, {0, 0x1D, {0xC6, 0xC6, 0xC6}},
    {0, 0x1E, {0x3E, 0x3E, 0x3E}}, {0, 0x1F, {0x79, 0x79, 0x79}}, {2, 0x30, {0x4F, 0x4F, 0x4F}},
    {2, 0x31, {0xEE, 0xEE, 0xEE}}, {2, 0x32, {0x3B, 0x2D, 0x2D}}, {2, 0x33, {0xE5, 0xE5, 0xE5}},
    {2, 0x34, {0xCC, 0xCC, 0xCC}}, {2, 0x35, {0x8B, 0x8B, 0x8B}}, {4, 0x40, {0x19, 0x98, 0x98}},
    {4, 0x41, {0x17, 0x17, 0x17}}, {4, 0x42, {0xE2, 0xE2, 0xE2}}, {4, 0x43, {0xCA, 0xF5, 0xF5}},
    {4, 0x44, {0xCF, 0x58, 0x87}}, {4, 0x45, {0xCB, 0x65, 0xD6}}, {4, 0x46, {0x68, 0xEF, 0xEF}},
    {4, 0x47, {0xEC, 0xEC, 0xEC}}, {4, 0x48, {0xEF, 0xEF, 0xEF}}, {4, 0x49, {0x71, 0x71, 0x71}},
    {4, 0x4A, {0xA3, 0xA3, 0xA3}}, {4, 0x4B, {0x73, 0x83, 0x83}}, {4, 0x4C, {0xBC, 0x4D, 0x94}},
    {4, 0x4D, {0xA6, 0xA6, 0xA6}}, {4, 0x4E, {0x76, 0x9B, 0x74}}, {4, 0x4F, {0x1A, 0x1A, 0x1A}},
    {4, 0x50, {0x47, 0xC4, 0x08}}, {4, 0x51, {0x50, 0x50, 0x50}}, {4, 0x52, {0xA4, 0x97, 0xD7}},
    {4, 0x53, {0x24, 0x24, 0x24}}, {4, 0x54, {0x71, 0x71, 0x71}}, {4, 0x55, {0x80, 0x1B, 0x1B}},
    {4, 0x56, {0x50, 0x50, 0x50}}, {4, 0x57, {0x7B, 0x7B, 0x7B}}, {4, 0x58, {0x06, 0x06, 0x06}},
    {4, 0x59, {0xED, 0xED, 0xED}}, {4, 0x5A, {0x11, 0xFA, 0xFA}}, {4, 0x5B, {0xC9, 0xC9, 0xC9}},
    {4, 0x5C, {0x2B, 0x2F, 0x42}}, {4, 0x5D, {0x7B, 0x7B, 0x7B}}, {4, 0x5E, {0xB6, 0xB6, 0xB6}},
    {4, 0x5F, {0xBE, 0x85, 0x15}}, {4, 0x60, {0x0F, 0x0F, 0x0F}}, {4, 0x61, {0x63, 0x63, 0x63}},
    {4, 0x62, {0xC0, 0xA6, 0xA6}}, {4, 0x63, {0x1D, 0x4A, 0xE3}}, {4, 0x64, {0xD0, 0xD0, 0xD0}},
    {4, 0x65, {0xAF, 0xD9, 0xD9}}, {5, 0x00, {0x73, 0x73, 0x73}}, {5, 0x01, {0xF1, 0xB1, 0xB1}},
    {5, 0x02, {0x3B, 0x28, 0x28}}, {5, 0x03, {0x21, 0xE8, 0x2D}}, {5, 0x04, {0x28, 0x67, 0x67}},
    {5, 0x05, {0xE5, 0xE5, 0xE5}}, {5, 0x06, {0x0F, 0xA6, 0xA6}}, {5, 0x07, {0xDE, 0x74, 0x81}},
    {5, 0x08, {0xA2, 0x77, 0x77}}, {5, 0x09, {0x55, 0x55, 0x55}}, {5, 0x0A, {0xBA, 0xBA, 0xBA}},
    {5, 0x0B, {0xF2, 0xF2, 0xF2}}, {5, 0x0C, {0x24, 0x79, 0x37}}, {5, 0x0D, {0xED, 0xED, 0xED}},
    {5, 0x0E, {0xDE, 0xDE, 0xDE}}, {5, 0x0F, {0x72, 0x13, 0x93}}, {5, 0x10, {0x01, 0xEB, 0xEB}},
    {5, 0x11, {0xEC, 0xEC, 0xEC}}, {5, 0x12, {0x91, 0x91, 0x91}}, {5, 0x13, {0xC1, 0x43, 0x43}},
    {5, 0x14, {0xDE, 0xDE, 0xDE}}, {5, 0x15, {0x50, 0x43, 0x43}}, {5, 0x16, {0xC5, 0xC5, 0xC5}},
    {5, 0x17, {0x62, 0x62, 0x62}}, {5, 0x18, {0x96, 0x86, 0x62}}, {5, 0x19, {0x3E, 0x3E, 0x3E}},
    {5, 0x1A, {0xF8, 0xF8, 0xF8}}, {5, 0x1B, {0xCD, 0xAA, 0xAA}}, {5, 0x1C, {0x80, 0x5F, 0x0E}},
    {5, 0x1D, {0xD3, 0xC0, 0xB3}}, {5, 0x1E, {0x7E, 0x7E, 0x7E}}, {5, 0x1F, {0x06, 0x06, 0x06}},
    {5, 0x20, {0x39, 0xAF, 0xAF}}, {5, 0x21, {0x10, 0x10, 0x10}}, {5, 0x22, {0xA7, 0x48, 0xEE}},
    {5, 0x23, {0xA2, 0x41, 0x41}}, {5, 0x24, {0x5E, 0x5E, 0x5E}}, {5, 0x25, {0x62, 0x77, 0x77}},
    {5, 0x26, {0xB7, 0xB7, 0xB7}}, {5, 0x27, {0x67, 0x67, 0x67}}, {5, 0x28, {0xCB, 0x57, 0x57}},
    {5, 0x29, {0x18, 0x01, 0x01}}, {6, 0x10, {0xB7, 0xB7, 0xB7}}, {6, 0x11, {0x0C, 0x13, 0x2D}},
    {6, 0x12, {0x44, 0x44, 0x44}}, {6, 0x13, {0x5F, 0xD9, 0x1B}}, {7, 0x80, {0xD3, 0xD3, 0xD3}},
    {7, 0x81, {0x38, 0x38, 0x38}}, {7, 0x82, {0x74, 0x74, 0x74}}, {7, 0x83, {0x9A, 0x21, 0xC7}},
    {7, 0x84, {0xF2, 0x50, 0x50}}, {7, 0x85, {0x50, 0xB5, 0x9A}}, {7, 0x86, {0x64, 0x9D, 0xF9}},
    {7, 0x87, {0xDD, 0x8E, 0x8E}}, {7, 0x88, {0x70, 0x70, 0x70}}, {7, 0x89, {0xB4, 0xE9, 0x69}},
    {7, 0x8A, {0xE1, 0xE1, 0xE1}}, {7, 0x8B, {0xA9, 0xA9, 0xA9}}, {7, 0x8C, {0x04, 0x1D, 0x1D}},
    {7, 0x8D, {0xEF, 0xEF, 0xEF}}, {7, 0x8E, {0x64, 0x0D, 0xE8}}, {7, 0x8F, {0x6D, 0x6D, 0x6D}},
    {7, 0x90, {0xE4, 0xC4, 0xC4}}, {7, 0x91, {0x2B, 0x2B, 0x2B}}, {7, 0x92, {0xEA, 0xD2, 0x08}},
    {7, 0x93, {0xA2, 0x3C, 0x1E}}, {7, 0x94, {0xF7, 0xF7, 0xF7}}, {7, 0x95, {0x32, 0x32, 0x32}},
    {7, 0x96, {0x95, 0x89, 0x3F}}, {7, 0x97, {0xA0, 0x46, 0xF3}}, {7, 0x98, {0x70, 0x70, 0x70}},
    {7, 0x99, {0xB0, 0xB0, 0xB0}}, {7, 0x9A, {0xD6, 0xD6, 0xD6}}, {7, 0x9B, {0x76, 0x76, 0x76}},
    {7, 0x9C, {0x3A, 0x1C, 0x54}}, {7, 0x9D, {0xB8, 0xB8, 0xB8}}, {7, 0x9E, {0x6E, 0x6E, 0x6E}},
    {7, 0x9F, {0x8B, 0x3F, 0x0A}}, {7, 0xA0, {0xF0, 0xF0, 0xF0}}, {7, 0xA1, {0x19, 0x0B, 0xB7}},
    {7, 0xA2, {0x6C, 0x6C, 0x6C}}, {8, 0xB6, {0x00, 0x00, 0x00}}, {8, 0xB7, {0x00, 0x00, 0x00}},
};
static_assert(std::size(kModeRows) == 153, "153 sensor registers per mode");

constexpr size_t kModes = 3;

// The relay pairs of one mode's table.
std::array<uint16_t, 2 * std::size(kModeRows)> ModeTable(size_t mode) {
  std::array<uint16_t, 2 * std::size(kModeRows)> words{};
  for (size_t i = 0; i < std::size(kModeRows); ++i) {
    words[2 * i] = static_cast<uint16_t>(kRelay0 + kModeRows[i].bank);
    words[2 * i + 1] = Sensor(kModeRows[i].reg, kModeRows[i].value[mode]);
  }
  return words;
}

// What selects a mode in the FPGA and the window each mode reads.
struct ModeEntry {
  uint16_t mode_value;  // register 0x2000
  uint32_t width;
  uint32_t height;
};
constexpr ModeEntry kModeEntries[kModes] = {{0, 6064, 4040}, {1, 3024, 2012}, {2, 2016, 1342}};

// Where the window starts on the sensor in each mode: the horizontal offset
// added to the left edge, the vertical start as factor x top + offset, and
// the mode's last window word.
struct WindowEntry {
  uint32_t x_offset;
  uint32_t y_factor;
  uint32_t y_offset;
  uint16_t last;
};
constexpr WindowEntry kWindowEntries[kModes] = {{8, 1, 59, 51}, {12, 2, 61, 47}, {10, 3, 63, 33}};

// Line length in pixel clocks by link (USB 3, USB 2), speed level (0, 1, 2
// and above), resolution and sample width (8-bit, wide).
constexpr uint16_t kLineLengths[2][3][kModes][2] = {{{{2200, 4400}, {1500, 3000}, {800, 1600}},
                                                     {{1650, 3300}, {1200, 2400}, {600, 1200}},
                                                     {{950, 1900}, {900, 1800}, {450, 800}}},
                                                    {{{14160, 28320}, {7080, 14160}, {4440, 8880}},
                                                     {{9480, 18960}, {4740, 9480}, {2972, 5944}},
                                                     {{7080, 14160}, {3540, 7080}, {2220, 4440}}}};

// Region alignment: rows in fours, columns in sixteens; the smallest window.
constexpr int32_t kRowUnit = 4;
constexpr int32_t kColumnUnit = 16;
constexpr int32_t kMinWidth = 96;
constexpr int32_t kMinHeight = 32;

// Rounds `v`, first kept within [0, limit], down or up to a multiple of
// `unit`; rounding up stops at the limit, which need not be a multiple of
// the unit (1342 rows in the 3x3 mode).
int32_t AlignDown(int32_t v, int32_t unit, int32_t limit) {
  return std::clamp(v, 0, limit) / unit * unit;
}
int32_t AlignUp(int32_t v, int32_t unit, int32_t limit) {
  return std::min((std::clamp(v, 0, limit) + unit - 1) / unit * unit, limit);
}

}  // namespace

CQM01::CQM01(const ModelDesc& row, Implcfg* cfg, const char* id)
    : CSonyCmos(nullptr, kCameraTransferSize, kCameraBulkEndpoint, &row.pub, cfg, id) {
  res_index = &resolutionIndex;
  SetUpPipeline(row, cfg);
  heat = 4;
}

CQM01::~CQM01() { CloseUSB(); }

ImplQM01::~ImplQM01() = default;

BaseImpl* CreateQM01(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplQM01>(id, cfg, model);
}

// --- Open and stream ---------------------------------------------------------------

HRESULT CQM01::AfterFpgaReady() {
  const HRESULT hr = WriteReg(0x0400, 1);
  if (Succeeded(hr)) clk::SleepMs(100);
  return hr;
}

HRESULT CQM01::ResolutionSetup(uint32_t index) {
  InitPipeLineStep1(static_cast<uint8_t>(index));
  return ModeSetup();
}

void CQM01::StopSensor() {
  WriteReg(kTriggerRegister, 0);
  WriteReg(kRelay0, Sensor(0x00, 0x01));
  SetFan(0);
}

HRESULT CQM01::ModeSetup() {
  HRESULT hr = WriteReg(0xDF00, PL_GetLowNoise());
  if (Succeeded(hr)) hr = WriteRegTable(kInitTable, std::size(kInitTable));
  if (Succeeded(hr)) hr = WriteReg(kWideRegister, PlbIsWide() ? 1 : 0);
  if (Succeeded(hr)) hr = WriteMode();
  if (Failed(hr)) return hr;
  clk::SleepMs(10);
  if (VideoMode()) {
    hr = WriteReg(kTriggerRegister, kContinuous);
    if (Failed(hr)) return hr;
  }
  return WriteReg(0xEE00, 1);
}

HRESULT CQM01::WriteMode() {
  const size_t mode = resolutionIndex;
  if (mode >= kModes) return E_UNEXPECTED;
  const ModeEntry& entry = kModeEntries[mode];
  HRESULT hr = WriteReg(0x2000, entry.mode_value);
  if (Succeeded(hr) && mode == 0) hr = WriteReg(0x0300, 2);
  if (Failed(hr)) return hr;
  const auto table = ModeTable(mode);
  hr = WriteRegTable(table.data(), table.size());
  if (Failed(hr)) return hr;
  return WriteWindow(entry.width, entry.height, 0, 0);
}

// --- Exposure, gain, speed ------------------------------------------------------------

// The exposure is counted in lines of the current line length at the
// pixel clock (36 MHz in low-noise mode, else 72 MHz).  Up to a frame's
// worth of lines the frame keeps its height and the shutter line moves;
// longer exposures stretch the frame (VMAX) with the shutter at its first
// line.  Long exposures reach 2.6e11 clocks, so the sums are 64-bit.
HRESULT CQM01::SetExpoTime(uint32_t microseconds) {
  const bool low_noise = PL_GetLowNoise() != 0;
  const uint64_t clock_mhz = low_noise ? 36 : 72;
  const int64_t readout_clocks = low_noise ? 10800000 : 21600000;
  const uint64_t line = std::max<uint32_t>(lineLength, 1);
  const uint64_t lines = std::max<uint64_t>((2 * clock_mhz * microseconds + line) / (2 * line), 1);
  const uint64_t height = windowHeight;
  // The 2x2 mode needs one line less before the frame stretches and one
  // more after the exposure.
  const bool mode1 = resolutionIndex == 1;
  uint64_t vmax;
  uint8_t shutter_low, shutter_high;
  if (lines < height + (mode1 ? 53 : 54)) {
    vmax = height + 56;
    const uint64_t shutter = vmax - lines;
    shutter_low = static_cast<uint8_t>((shutter >> 1) & 0xFF);
    shutter_high = static_cast<uint8_t>((shutter >> 9) & 0x7F);
  } else {
    vmax = lines + (mode1 ? 3 : 2);
    shutter_low = mode1 ? 3 : 2;
    shutter_high = 0;
  }
  // Two's complement of the difference when the frame is shorter than the
  // readout: the FPGA takes the 48-bit word as it comes.
  const uint64_t timer = line * vmax - static_cast<uint64_t>(readout_clocks);
  const uint16_t pairs[] = {kRelay0, Sensor(0x05, shutter_low),
                            kRelay0, Sensor(0x06, shutter_high),
                            0x4000,  static_cast<uint16_t>(vmax >> 16),
                            0x5000,  static_cast<uint16_t>(vmax & 0xFFFF),
                            0x4400,  static_cast<uint16_t>((timer >> 32) & 0xFFFF),
                            0x4500,  static_cast<uint16_t>((timer >> 16) & 0xFFFF),
                            0x4600,  static_cast<uint16_t>(timer & 0xFFFF)};
  return bWriteRegBulk(sizeof pairs, pairs);
}

// The sensor's gain code is 4095 - 409500 / gain: 0 at 100 %, nearing 4095
// as the gain grows.  From code 3580 on the sensor switches to its
// high-gain column amplifier.
HRESULT CQM01::SetExpoGain(uint16_t percent) {
  // Gains are percentages of at least 100; 0 would divide by zero.
  if (percent < 100) return E_INVALIDARG;
  const uint16_t code = static_cast<uint16_t>(4095 - 409500 / percent);
  const uint8_t low = code & 0xFF;
  const uint8_t high = (code >> 8) & 0x0F;
  const bool high_gain = code >= 3580;
  const uint16_t column = high_gain ? (PL_GetCG() ? 0x1F1D : 0x1F0E) : 0x1F00;
  const uint16_t pairs[] = {kRelay0, Sensor(0x3D, low),
                            kRelay0, Sensor(0x3E, high),
                            kRelay0, Sensor(0x3F, low),
                            kRelay0, Sensor(0x40, high),
                            kRelay4, column,
                            kRelay5, static_cast<uint16_t>(high_gain ? 0xE201 : 0xE200)};
  return bWriteRegBulk(sizeof pairs, pairs);
}

HRESULT CQM01::SetSpeed(uint16_t level) {
  const bool wide = PlbIsWide();
  WriteFrameGeometry(windowWidth, windowHeight, PlainFrameBlock(wide));
  const size_t mode = std::min<size_t>(resolutionIndex, kModes - 1);
  lineLength = kLineLengths[IsUsb2() ? 1 : 0][std::min<uint16_t>(level, 2)][mode][wide ? 1 : 0];
  WriteReg(0x8000, static_cast<uint16_t>(lineLength));
  return WriteReg(0x1D00, wide ? 2000 : 400);
}

void CQM01::SetPixelFormat(int) {
  if (resolutionIndex == 0) WriteMode();
  WriteReg(kWideRegister, PlbIsWide() ? 1 : 0);
  WriteFrameGeometry(windowWidth, windowHeight, PlainFrameBlock(PlbIsWide()));
  PlbSetSpeed(speed, true);
}

// --- Trigger ---------------------------------------------------------------------------

void CQM01::ApplyTriggerMode() {
  Trigger(VideoMode() ? kContinuous : 0);
  clk::SleepMs(20);
  SendFlushRequest();
  clk::SleepMs(30);
}

HRESULT CQM01::Trigger(uint16_t n) {
  static constexpr uint16_t kArm[] = {kRelay0, Sensor(0x00, 0x04), kRelay0, Sensor(0xC5, 0x00),
                                      kRelay0, Sensor(0xC6, 0x00), kRelay0, Sensor(0xCA, 0x01)};
  HRESULT hr = WriteRegTable(kArm, std::size(kArm));
  if (Failed(hr)) return hr;
  if (n == 1 && PlbExpoTime() > kLongExposureUs) {
    // A long single exposure runs with the sensor's own shutter: started,
    // the frame memory emptied, then released.
    static constexpr uint16_t kLongStart[] = {kRelay0,          Sensor(0x02, 0x00),
                                              kTriggerRegister, 0,
                                              kTriggerRegister, 1,
                                              kPauseAddress,    10,
                                              kTriggerRegister, 0,
                                              kRelay0,          Sensor(0x02, 0x01),
                                              0xB600,           1,
                                              kPauseAddress,    1};
    static constexpr uint16_t kLongRelease[] = {kPauseAddress,    10,
                                                kTriggerRegister, 1,
                                                kPauseAddress,    5,
                                                kRelay0,          Sensor(0xCA, 0x00),
                                                kPauseAddress,    1,
                                                kRelay0,          Sensor(0xC5, 0x03),
                                                kRelay0,          Sensor(0xC6, 0x01),
                                                kRelay0,          Sensor(0x00, 0x06),
                                                0xB600,           1};
    hr = WriteRegTable(kLongStart, std::size(kLongStart));
    if (Succeeded(hr)) hr = DdrFlush();
    if (Succeeded(hr)) hr = WriteRegTable(kLongRelease, std::size(kLongRelease));
    return Failed(hr) ? hr : S_OK;
  }
  hr = WriteReg(0xB600, 0);
  if (Succeeded(hr)) hr = WriteReg(kRelay0, Sensor(0x02, n == 1 ? 1 : 0));
  if (Succeeded(hr)) hr = WriteReg(kTriggerRegister, 0);
  if (Failed(hr)) return hr;
  clk::SleepMs(1);
  hr = DdrFlush();
  if (Failed(hr)) return hr;
  clk::SleepMs(10);
  return WriteReg(kTriggerRegister, n);
}

HRESULT CQM01::DdrFlush() { return FlushFrameMemory(); }

// --- Region of interest ------------------------------------------------------------------

Rect CQM01::NormalizeRoi(const Rect& roi) {
  int32_t width = 0, height = 0;
  OutputSize(&width, &height);
  if (roi.IsEmpty()) return Rect{0, 0, width, height};
  Rect r{AlignDown(roi.left, kColumnUnit, width), AlignDown(roi.top, kRowUnit, height),
         AlignUp(roi.right, kColumnUnit, width), AlignUp(roi.bottom, kRowUnit, height)};
  // Too narrow: widen toward the side with more room.
  if (r.Width() < kMinWidth) {
    if (r.left < width - r.right)
      r.right = std::min(r.left + kMinWidth, width);
    else
      r.left = AlignDown(r.right - kMinWidth, kColumnUnit, width);
  }
  // Too low: grow downward when the rows are there, else upward.
  if (r.Height() < kMinHeight) {
    if (r.top + kMinHeight <= height)
      r.bottom = r.top + kMinHeight;
    else
      r.top = AlignDown(r.bottom - kMinHeight, kRowUnit, height);
  }
  return r;
}

HRESULT CQM01::WriteRoiRegs(const Rect& roi) {
  Rect r = roi;
  if (r.IsEmpty()) {
    OutputSize(&r.right, &r.bottom);
    r.left = r.top = 0;
  }
  return WriteWindow(static_cast<uint32_t>(r.Width()), static_cast<uint32_t>(r.Height()),
                     static_cast<uint32_t>(r.left), static_cast<uint32_t>(r.top));
}

HRESULT CQM01::WriteWindow(uint32_t width, uint32_t height, uint32_t left, uint32_t top) {
  windowWidth = width;
  windowHeight = height;
  const WindowEntry& entry = kWindowEntries[std::min<size_t>(resolutionIndex, kModes - 1)];
  const uint32_t first_row = entry.y_factor * top + entry.y_offset;
  const uint32_t rows = height + 40;
  const uint16_t table[] = {kRelay0, Sensor(0x22, first_row & 0xFF),
                            kRelay0, Sensor(0x23, (first_row >> 8) & 0x3F),
                            kRelay0, Sensor(0x24, (rows >> 1) & 0xFF),
                            kRelay0, Sensor(0x25, (rows >> 9) & 0x3F),
                            0xA200,  static_cast<uint16_t>(width >> 2),
                            0xA400,  static_cast<uint16_t>(height),
                            0xA600,  static_cast<uint16_t>((left + entry.x_offset) >> 2),
                            0xA800,  entry.last};
  const HRESULT hr = WriteRegTable(table, std::size(table));
  if (Failed(hr)) return hr;
  return PlbSetSpeed(speed, true);
}

// --- Cooling, heater and sensor controls -------------------------------------------------------

HRESULT CQM01::SetHeat(uint16_t level) { return WriteHeater(kPlainCooling, level); }

HRESULT CQM01::SetTEC(int on) { return WriteTec(kPlainCooling, on); }

HRESULT CQM01::SetTECTarget(int target, int) {
  return WriteTecTarget(kPlainCooling, static_cast<uint16_t>(target));
}

HRESULT CQM01::SetFan(uint16_t speed_level) { return WriteFan(kPlainCooling, speed_level); }

HRESULT CQM01::SetCG(int level, int) {
  const bool on = level != 0;
  const uint16_t table[] = {kRelay5, static_cast<uint16_t>(0xE100 | (on ? 1 : 0)),
                            kRelay5, static_cast<uint16_t>(on ? 0xA62A : 0xA629),
                            kRelay5, static_cast<uint16_t>(on ? 0xA829 : 0xA827)};
  return WriteRegTable(table, std::size(table));
}

HRESULT CQM01::SetBlackLevel(uint16_t level) {
  // The sensor takes the level in 14-bit units with half a step of offset.
  const uint32_t value = PlbIsWide() ? level : level * 64u + 32u;
  const uint16_t pairs[] = {kRelay0, Sensor(0x5C, value & 0xFF), kRelay0,
                            Sensor(0x5D, (value >> 8) & 0x3F)};
  return bWriteRegBulk(sizeof pairs, pairs);
}

HRESULT CQM01::GetTemperature(int16_t* tenths) {
  return ReadCoolingTemperature(kPlainCooling, tenths);
}

// Low-noise mode halves the pixel clock: the stream is stopped, the frame
// memory emptied and the mode set up again with the new clock.
HRESULT CQM01::SetLowNoise(int) {
  HRESULT hr = WriteReg(kTriggerRegister, 0);
  if (Succeeded(hr)) hr = WriteReg(kRelay0, Sensor(0x00, 0x01));
  if (Succeeded(hr)) hr = DdrFlush();
  if (Failed(hr)) return hr;
  clk::SleepMs(100);
  hr = WriteReg(0xDF00, PL_GetLowNoise());
  if (Failed(hr)) return hr;
  clk::SleepMs(100);
  hr = ModeSetup();
  if (Succeeded(hr)) hr = SetCG(PL_GetCG(), 0);
  if (Succeeded(hr)) hr = PlbRefreshExpoGain();
  return Failed(hr) ? hr : S_OK;
}

HRESULT CQM01::ReadFpgaVersion(uint16_t* version) { return ReadReg(0xFEFF, version); }

}  // namespace zecam
