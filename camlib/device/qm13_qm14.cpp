// Camera models QM13 and QM14: the register sequences of the family.
//
// Sensor registers go through the relay register 0x1000 (the value
// (n << 8) | v sets sensor register n to v); banks 3, 5 and 6 of the
// start-up list through 0x1003, 0x1005 and 0x1006.

#include "device/qm13_qm14.h"

#include <algorithm>
#include <iterator>

#include "api/clock.h"
#include "device/model_factories.h"

namespace zecam {
namespace {

using usbproto::kPauseAddress;

constexpr uint16_t kRelay = 0x1000;
constexpr uint16_t kWideRegister = 0x0200;
constexpr uint16_t kStartRegister = 0xEE00;
constexpr uint16_t kContinuous = 0xFFFF;
constexpr uint32_t kResolutions = 4;

// Full size of each resolution.
struct WindowSize {
  uint16_t width, height;
};
constexpr WindowSize kFullWindow[kResolutions] = {
    {5440, 3648}, {4096, 2160}, {2736, 1824}, {1824, 1216}};

// Line lengths below resolution 0 by level (0 to 3), link (USB 3, USB 2),
// resolution (1, 2, 3 and above) and sample width (8-bit, wide).
constexpr int32_t kLineLengths[4][2][3][2] = {
    {{{1560, 3150}, {750, 1260}, {600, 600}}, {{15600, 31500}, {6000, 12000}, {2400, 4800}}},
    {{{1040, 2100}, {500, 840}, {400, 400}}, {{10400, 21000}, {4000, 8000}, {1600, 3200}}},
    {{{690, 1400}, {380, 630}, {300, 300}}, {{6900, 14000}, {3000, 6000}, {1200, 2400}}},
    {{{520, 1050}, {250, 420}, {200, 200}}, {{5200, 10500}, {2000, 4000}, {800, 1600}}}};
// Base line length of resolution 0 by level (0 to 3) and link.
constexpr int32_t kFullFrameBase[4][2] = {{2160, 21600}, {1440, 14400}, {1080, 10800}, {720, 7200}};

// C remainder rounding: down toward the smaller multiple for positive
// values, up to the next multiple when not aligned.
int32_t RoundDown(int32_t v, int32_t unit) { return v - v % unit; }
int32_t RoundUp(int32_t v, int32_t unit) { return v % unit == 0 ? v : v - v % unit + unit; }

// Widens `r` to `min_width` x `min_height` toward the side with more room
// in a frame of `width` x `height`.
void Widen(Rect& r, int32_t min_width, int32_t min_height, int32_t width, int32_t height) {
  if (r.right - r.left < min_width) {
    if (r.left < width - r.right)
      r.right = r.left + min_width;
    else
      r.left = r.right - min_width;
  }
  if (r.bottom - r.top < min_height) {
    if (r.top < height - r.bottom)
      r.bottom = r.top + min_height;
    else
      r.top = r.bottom - min_height;
  }
}

}  // namespace

// --- The family ------------------------------------------------------------------

CQM13Family::CQM13Family(const ModelDesc& row, Implcfg* cfg, const char* id,
                         const Qm13FamilyRegisters& regs)
    : CSonyCmos(nullptr, kCameraTransferSize, kCameraBulkEndpoint, &row.pub, cfg, id),
      regs_(regs) {}

CQM13Family::~CQM13Family() = default;

void CQM13Family::AddFullFrameWords(RegisterWords& words, bool wide) {
  words.Relay(0x05, wide ? 0x03 : 0x01).Relay(0x06, wide ? 0x30 : 0x20).Relay(0x07, 0x50);
}

// The exposure in lines of the line length (c sensor clocks a
// microsecond), rounded; at least 4.  Up to the frame's lines less 15 the
// frame keeps its length and the shutter line moves; longer exposures
// stretch the frame with the shutter at line 15.
HRESULT CQM13Family::SetExpoTime(uint32_t microseconds) {
  const uint64_t line = lineLength > 0 ? static_cast<uint64_t>(lineLength) : 0;
  uint64_t lines = 4;
  if (line != 0) {
    const uint64_t q = (uint64_t{regs_.line_clocks} * microseconds + line / 2) / line;
    if (q >= 4 && q <= UINT32_MAX) lines = q;
  }
  const uint8_t index = Index();
  uint32_t base;
  switch (index) {
    case 0:
      base = FullFrameLines();
      break;
    case 1:
      base = 2240;
      break;
    case 2:
      base = 3713;
      break;
    default:
      base = 3744;
  }
  const bool short_rows = regs_.short_exposure_from_index_on ? index >= regs_.short_exposure_index
                                                             : index == regs_.short_exposure_index;
  uint32_t frame, shutter;
  if (short_rows && lines <= 7) {
    frame = base;
    shutter = base - 8;
  } else if (lines + 15 < base) {
    frame = base;
    shutter = static_cast<uint32_t>(base - lines);
  } else {
    frame = lines > 0xFFFFFFEFu ? 0xFFFFFFFFu : static_cast<uint32_t>(lines + 15);
    shutter = 15;
  }
  RegisterWords group = Group();
  group.Relay(0x0B, shutter & 0xFF)
      .Relay(0x0C, (shutter >> 8) & 0xFF)
      .Fpga(regs_.frame_high, static_cast<uint16_t>(frame >> 16))
      .Fpga(regs_.frame_low, static_cast<uint16_t>(frame & 0xFFFF));
  return group.SendBulk(*this);
}

// The sensor's 11-bit gain code is 2048 - 204800 / gain: 0 at 100 %,
// 1024 at 200 %.
HRESULT CQM13Family::SetExpoGain(uint16_t percent) {
  // Gains are percentages of at least 100; 0 would divide by zero.
  if (percent < 100) return E_INVALIDARG;
  const int32_t c = -204800 / static_cast<int32_t>(percent);
  RegisterWords group = Group();
  group.Relay(0x09, static_cast<uint8_t>(c & 0xFF)).Relay(0x0A, static_cast<uint8_t>((c >> 8) & 7));
  return group.SendBulk(*this);
}

int32_t CQM13Family::LineLengthFor(uint16_t level) {
  const bool usb2 = IsUsb2();
  const bool wide = Wide();
  const uint8_t index = Index();
  if (index == 0) {
    double base = 2160;
    if (level < 4) base = kFullFrameBase[level][usb2 ? 1 : 0] * (wide ? 2 : 1);
    const int32_t length = static_cast<int32_t>(windowWidth / 5440.0 * base) + 32;
    return std::max(length, usb2 ? 7200 : 720);
  }
  if (level >= 4) return 2160;
  const size_t column = std::min<size_t>(index, 3) - 1;
  return kLineLengths[level][usb2 ? 1 : 0][column][wide ? 1 : 0];
}

HRESULT CQM13Family::SetSpeed(uint16_t level) {
  SpeedFrameMemory();
  lineLength = LineLengthFor(level);
  return WriteReg(regs_.line_length, static_cast<uint16_t>(lineLength));
}

void CQM13Family::ApplyTriggerMode() {
  Trigger(VideoMode() ? kContinuous : 0);
  clk::SleepMs(20);
  SendFlushRequest();
  clk::SleepMs(30);
}

RegisterWords CQM13Family::HoldPulse() const {
  RegisterWords pulse = RegisterWords::Pairs();
  pulse.Pause(1)
      .Fpga(regs_.hold, regs_.hold_active)
      .Pause(1)
      .Fpga(regs_.hold, static_cast<uint16_t>(1 - regs_.hold_active))
      .Pause(1);
  return pulse;
}

HRESULT CQM13Family::CommonTriggerTail(uint16_t count) {
  HRESULT hr = WriteReg(regs_.trigger, 0);
  if (Failed(hr)) return hr;
  clk::SleepMs(1);
  hr = SendFlushRequest();
  if (Failed(hr)) return hr;
  RegisterWords tail = HoldPulse();
  tail.Fpga(regs_.trigger, count);
  hr = tail.Send(*this);
  if (Failed(hr)) return hr;
  longExposure = false;
  return S_OK;
}

// Frames stop (0), run (0xFFFF) or come `count` at a time.  A single
// trigger for an exposure above 5 s arms the sensor's own long exposure:
// the frame memory is gated until the frame is read, and the next short
// trigger first leaves that state.
HRESULT CQM13Family::Trigger(uint16_t count) {
  const bool long_exposure = Pipeline().PlbExpoTime() > kLongExposureUs;
  HRESULT hr;
  if (count == 0 || count == kContinuous) {
    RegisterWords stop = Group();
    stop.Fpga(regs_.gate, 0).Relay(0x08, 0x00).Relay(0x00, 0x00).Fpga(regs_.trigger, 0);
    if (count == kContinuous && regs_.triples)
      stop.Fpga(kPauseAddress, 1);  // the V4 FPGA's own step after a stop
    else
      stop.Pause(1);
    hr = stop.Send(*this);
    if (Succeeded(hr)) hr = SendFlushRequest();
    if (Succeeded(hr)) hr = HoldPulse().Send(*this);
    if (Succeeded(hr) && count == kContinuous) hr = WriteReg(regs_.trigger, kContinuous);
    if (Failed(hr)) return hr;
    longExposure = false;
    if (long_exposure) return S_OK;
    return CommonTriggerTail(count);
  }
  if (long_exposure) {
    // Only a single frame can be exposed this way.
    if (count != 1) return E_INVALIDARG;
    RegisterWords arm = Group();
    arm.Relay(0x08, 0x00)
        .Fpga(regs_.second_gate, 0)
        .Fpga(regs_.trigger, 0)
        .Fpga(regs_.trigger, 1)
        .Pause(10)
        .Fpga(regs_.trigger, 0)
        .Pause(1)
        .Fpga(regs_.second_gate, 1);
    RegisterWords release = Group();
    release.Pause(1)
        .Relay(0x08, 0x01)
        .Fpga(regs_.gate, 1)
        .Fpga(regs_.hold, regs_.hold_active)
        .Pause(1)
        .Fpga(regs_.hold, static_cast<uint16_t>(1 - regs_.hold_active))
        .Pause(1)
        .Fpga(regs_.trigger, 1)
        .Pause(10)
        .Relay(0x00, 0x10)
        .Fpga(regs_.gate, 1);
    hr = arm.Send(*this);
    if (Succeeded(hr)) hr = SendFlushRequest();
    if (Succeeded(hr)) hr = release.Send(*this);
    if (Failed(hr)) return hr;
    longExposure = true;
    return S_OK;
  }
  if (longExposure) {
    RegisterWords leave = RegisterWords::Pairs();
    leave.Fpga(regs_.gate, 0).Relay(0x08, 0x00).Relay(0x00, 0x00);
    hr = leave.Send(*this);
    if (Failed(hr)) return hr;
  }
  return CommonTriggerTail(count);
}

HRESULT CQM13Family::SetTEC(int on) { return WriteTec(*regs_.cooling, on); }

HRESULT CQM13Family::SetTECTarget(int target, int) {
  return WriteTecTarget(*regs_.cooling, static_cast<uint16_t>(target));
}

// A failed wake write or read, or no reading: 0x80004005.
HRESULT CQM13Family::GetTemperature(int16_t* tenths) {
  const HRESULT hr = ReadCoolingTemperature(*regs_.cooling, tenths);
  return Failed(hr) && hr != E_POINTER ? E_FAIL : hr;
}

// The sensor takes the level in 12-bit units over four.
HRESULT CQM13Family::SetBlackLevel(uint16_t level) {
  const uint8_t b = Wide() ? static_cast<uint8_t>((level >> 2) & 0xFF)
                           : static_cast<uint8_t>((4u * level) & 0xFF);
  return WriteReg(kRelay, static_cast<uint16_t>(0x4500 + b));
}

HRESULT CQM13Family::SetupWindow(uint16_t width, uint16_t height, uint16_t x, uint16_t y) {
  windowWidth = width;
  windowHeight = height;
  windowX = x;
  windowY = y;
  Trigger(0);
  clk::SleepMs(1);
  SendFlushRequest();
  clk::SleepMs(1);
  return WriteWindowRegisters(width, height, x, y);
}

HRESULT CQM13Family::WriteRoiRegs(const Rect& roi) {
  Rect r = roi;
  if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) {
    Pipeline().OutputSize(&r.right, &r.bottom);
  }
  return SetupWindow(static_cast<uint16_t>(r.right - r.left),
                     static_cast<uint16_t>(r.bottom - r.top), static_cast<uint16_t>(r.left),
                     static_cast<uint16_t>(r.top));
}

// --- QM13 -----------------------------------------------------------------------------

const Qm13FamilyRegisters CQM13::kRegisters{true,   0x0100, 0x0700, 0x0500,     0x0600,
                                            0x1F03, 0x1F09, 0xB200, 1,          0xFE00,
                                            1,      false,  49,     &kV4Cooling};

CQM13::CQM13(const ModelDesc& row, Implcfg* cfg, const char* id)
    : CQM13Family(row, cfg, id, kRegisters) {
  res_index = &resolutionIndex;
  SetUpPipeline(row, cfg);
  heat = 4;
}

CQM13::~CQM13() { CloseUSB(); }

ImplQM13::~ImplQM13() = default;

BaseImpl* CreateQM13(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplQM13>(id, cfg, model);
}

HRESULT CQM13::AfterFpgaReady() {
  uint16_t version = 0;
  return ReadReg(kRegisters.version, &version);
}

HRESULT CQM13::ReadFpgaVersion(uint16_t* version) { return ReadReg(kRegisters.version, version); }

HRESULT CQM13::ResolutionSetup(uint32_t index) {
  InitPipeLineStep1(static_cast<uint8_t>(index));
  return SetupMode();
}

void CQM13::StopSensor() { WriteReg(kRegisters.trigger, 0); }

HRESULT CQM13::SetupMode() {
  const bool wide = Wide();
  RegisterWords start = RegisterWords::Triples();
  start.Fpga(0x0100, 0x0000)
      .Relay(0x58, 0x37)
      .Relay(0x5A, 0x2B)
      .Fpga(0x1003, 0x1211)
      .Fpga(0x1003, 0x5500)
      .Fpga(0x1003, 0x8100);
  static constexpr uint16_t kBank5[] = {0x2E02, 0x300B, 0x310B, 0x320B, 0x330B, 0x340B, 0x350B,
                                        0x3F1D, 0x411D, 0x4500, 0x4902, 0x4B00, 0x5502, 0x6305,
                                        0xA400, 0xA507, 0xAA00, 0xD116, 0xD215, 0xD314};
  for (const uint16_t word : kBank5) start.Fpga(0x1005, word);
  start.Fpga(0x1006, 0x5C01)
      .Fpga(0x1006, 0x5E01)
      .Relay(0x02, 0x00)
      .Fpga(kWideRegister, wide ? 1 : 0);
  static constexpr uint8_t kCleared[] = {0x08, 0x0D, 0x0E, 0x0F, 0x10, 0x11};
  for (const uint8_t reg : kCleared) start.Relay(reg, 0x00);
  start.Relay(0x1A, 0x01).Relay(0x45, 0x01);
  for (const uint8_t reg : {0x6F, 0x70, 0x71, 0x72}) start.Relay(reg, 0x00);
  start.Relay(0x00, 0x02)
      .Pause(5)
      .Relay(0x00, 0x00)
      .Pause(25)
      .Relay(0x01, 0x11)
      .Fpga(0x0100, kContinuous);
  HRESULT hr = start.SendBulk(*this);
  if (Failed(hr)) return hr;

  // Sensor readout words and the FPGA's mode number of each resolution;
  // an unknown index reads the full frame.
  struct Mode {
    uint8_t words[5];
    uint16_t mode;
  };
  static constexpr Mode kModes[kResolutions] = {{{0x00, 0x00, 0x03, 0x10, 0x00}, 0},
                                                {{0x00, 0x54, 0x41, 0x00, 0x00}, 3},
                                                {{0x22, 0x19, 0x11, 0x50, 0x00}, 1},
                                                {{0x33, 0x2E, 0x18, 0x10, 0x00}, 2}};
  const uint8_t index = Index() < kResolutions ? Index() : 0;
  RegisterWords mode = RegisterWords::Triples();
  for (uint8_t i = 0; i < 5; ++i)
    mode.Relay(static_cast<uint8_t>(0x03 + i), kModes[index].words[i]);
  mode.Fpga(0x0400, kModes[index].mode).Fpga(kWideRegister, wide ? 1 : 0);
  hr = mode.SendBulk(*this);
  if (Failed(hr)) return hr;
  hr = SetupWindow(kFullWindow[index].width, kFullWindow[index].height, 0, 0);
  if (Failed(hr)) return hr;
  hr = WriteReg(kStartRegister, 1);
  if (Succeeded(hr)) hr = WriteReg(0x1F09, 1);
  if (Failed(hr)) return hr;
  if (VideoMode()) {
    hr = Trigger(kContinuous);
    if (Failed(hr)) return hr;
  }
  return S_OK;
}

// The window in units of 4 columns; the sensor's first column and row sit
// at an offset that depends on the readout mode.
HRESULT CQM13::WriteWindowRegisters(uint16_t width, uint16_t height, uint16_t x, uint16_t y) {
  static constexpr uint16_t kOffsets[kResolutions][2] = {{92, 41}, {100, 15}, {48, 15}, {32, 15}};
  const uint8_t index = Index();
  if (index < kResolutions) {
    RegisterWords window = RegisterWords::Triples();
    window.Fpga(0x0800, static_cast<uint16_t>(width >> 2))
        .Fpga(0x0900, height)
        .Fpga(0x0A00, static_cast<uint16_t>((x + kOffsets[index][0]) >> 2))
        .Fpga(0x0B00, static_cast<uint16_t>(y + kOffsets[index][1]));
    window.SendBulk(*this);
  }
  return PlbSetSpeed(speed, true);
}

void CQM13::SpeedFrameMemory() {
  const bool wide = Wide();
  WriteFrameTiming(*this, windowWidth, windowHeight, wide, realtime != 0,
                   UnitRows(uint32_t{windowWidth} * windowHeight, wide), &frameMemoryDepth);
}

void CQM13::SetPixelFormat(int wide) {
  WriteReg(kRegisters.hold, 1);
  clk::SleepMs(1);
  SendFlushRequest();
  clk::SleepMs(1);
  if (Index() == 0) {
    RegisterWords words = RegisterWords::Triples();
    AddFullFrameWords(words, Wide());
    words.SendBulk(*this);
  }
  WriteReg(kWideRegister, static_cast<uint16_t>(wide & 0xFF));
  WriteReg(kRegisters.hold, 0);
}

// Regions in steps of 16, at least 256 x 32.
Rect CQM13::NormalizeRoi(const Rect& roi) {
  int32_t width = 0, height = 0;
  OutputSize(&width, &height);
  Rect r{RoundDown(roi.left, 16), RoundDown(roi.top, 16), RoundUp(roi.right, 16),
         RoundUp(roi.bottom, 16)};
  if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) return Rect{0, 0, width, height};
  Widen(r, 256, 32, width, height);
  return r;
}

// The window set-up leaves frames stopped, for the mode set-up that follows
// it to restart them.  A region written while the camera runs in video mode
// has no such set-up after it, so frames start again here; without this the
// live image froze at the first region change.
HRESULT CQM13::WriteRoiRegs(const Rect& roi) {
  const HRESULT hr = CQM13Family::WriteRoiRegs(roi);
  if (Failed(hr) || !VideoMode()) return hr;
  return Trigger(kContinuous);
}

// --- QM14 -----------------------------------------------------------------------------

// QM14's board has the TEC switch at 0x2700 and no heater.

const Qm13FamilyRegisters CQM14::kRegisters{false,  0x0A00,       0x8000, 0x4000, 0x5000, 0xB600,
                                            0xE600, 0xE800,       0,      0xFEFF, 3,      true,
                                            48,     &kTec2700Cooling};

CQM14::CQM14(const ModelDesc& row, Implcfg* cfg, const char* id)
    : CQM13Family(row, cfg, id, kRegisters) {
  res_index = &resolutionIndex;
  SetUpPipeline(row, cfg);
}

CQM14::~CQM14() { CloseUSB(); }

ImplQM14::~ImplQM14() = default;

BaseImpl* CreateQM14(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplQM14>(id, cfg, model);
}

HRESULT CQM14::AfterFpgaReady() { return ReadReg(kRegisters.version, &fpgaVersion); }

HRESULT CQM14::ReadFpgaVersion(uint16_t* version) {
  if (version == nullptr) return E_POINTER;
  *version = fpgaVersion;
  return S_OK;
}

void CQM14::StopSensor() {
  Trigger(0);
  SetFan(0);
}

HRESULT CQM14::ResolutionSetup(uint32_t index) {
  InitPipeLineStep1(static_cast<uint8_t>(index));
  static constexpr uint16_t kStart[] = {
      kPauseAddress, 100,    kRelay, 0x0003, kPauseAddress, 10,     kRelay, 0x5837, kRelay, 0x5A2B,
      0x1003,        0x1211, 0x1003, 0x5500, 0x1003,        0x8100, 0x1005, 0x2E02, 0x1005, 0x300B,
      0x1005,        0x310B, 0x1005, 0x320B, 0x1005,        0x330B, 0x1005, 0x340B, 0x1005, 0x350B,
      0x1005,        0x3F1D, 0x1005, 0x411D, 0x1005,        0x4500, 0x1005, 0x4902, 0x1005, 0x4B00,
      0x1005,        0x5502, 0x1005, 0x6305, 0x1005,        0xA400, 0x1005, 0xA507, 0x1005, 0xAA00,
      0x1005,        0xD116, 0x1005, 0xD215, 0x1005,        0xD314, 0x1006, 0x5C01, 0x1006, 0x5E01};
  HRESULT hr = WriteRegTable(kStart, std::size(kStart));
  if (Failed(hr)) return hr;
  const bool wide = Wide();
  const uint16_t wide_word = wide ? 1 : 0;
  WriteReg(kWideRegister, wide_word);
  for (const uint16_t word : {0x0200, 0x0800, 0x1A00}) WriteReg(kRelay, word);

  // Sensor readout words of each resolution (the full frame's follow the
  // sample width), the FPGA's mode and the full window.
  static constexpr uint8_t kModes[kResolutions][5] = {{},
                                                      {0x00, 0x54, 0x41, 0x00, 0x00},
                                                      {0x22, 0x19, 0x11, 0x50, 0x00},
                                                      {0x33, 0x2E, 0x18, 0x10, 0x00}};
  const uint8_t current = Index();
  if (current < kResolutions) {
    RegisterWords mode = RegisterWords::Pairs();
    if (current == 0) {
      mode.Relay(0x03, 0x00).Relay(0x04, 0x00);
      AddFullFrameWords(mode, wide);
      mode.Fpga(0x2000, 0).Fpga(kWideRegister, wide_word);
      mode.Send(*this);
    } else {
      for (uint8_t i = 0; i < 5; ++i)
        mode.Relay(static_cast<uint8_t>(0x03 + i), kModes[current][i]);
      mode.Fpga(0x2000, current);
      mode.Send(*this);
      WriteReg(kWideRegister, wide_word);
    }
    SetupWindow(kFullWindow[current].width, kFullWindow[current].height, 0, 0);
  }
  PlbSetSpeed(speed, true);
  static constexpr uint16_t kRun[] = {kRelay,        0x0002, kPauseAddress, 10,    kRelay, 0x0000,
                                      kPauseAddress, 30,     kRelay,        0x0111};
  hr = WriteRegTable(kRun, std::size(kRun));
  if (Failed(hr)) return hr;
  if (VideoMode()) {
    hr = Trigger(kContinuous);
    if (Failed(hr)) return hr;
  }
  return WriteReg(kStartRegister, 1);
}

// The window in units of 4 columns at the mode's offsets; the full mode
// also centres the sensor's readout rows.  Then the speed, and the
// packetiser's blocks (256 wide or 512 8-bit samples) under the hold.
HRESULT CQM14::WriteWindowRegisters(uint16_t width, uint16_t height, uint16_t x, uint16_t y) {
  const uint8_t index = Index();
  if (index == 0) {
    const int32_t v = (3648 - static_cast<int32_t>(height)) / 2;
    const uint16_t table[] = {kRelay, static_cast<uint16_t>(0x6F00 + (y & 0xFF)),
                              kRelay, static_cast<uint16_t>(0x7000 + ((y >> 8) & 0x0F)),
                              kRelay, static_cast<uint16_t>(0x7100 + (v & 0xFF)),
                              kRelay, static_cast<uint16_t>(0x7200 + ((v >> 8) & 7)),
                              0xA200, static_cast<uint16_t>(width >> 2),
                              0xA400, height,
                              0xA600, static_cast<uint16_t>((x >> 2) + 30),
                              0xA800, 41};
    WriteRegTable(table, std::size(table));
    fullFrameHeight = height;
  } else if (index < kResolutions) {
    static constexpr uint16_t kOffsets[kResolutions][2] = {{0, 0}, {20, 17}, {17, 15}, {11, 15}};
    WriteReg(0xA200, static_cast<uint16_t>(width >> 2));
    WriteReg(0xA400, height);
    WriteReg(0xA600, static_cast<uint16_t>((x >> 2) + kOffsets[index][0]));
    WriteReg(0xA800, static_cast<uint16_t>(y + kOffsets[index][1]));
  }
  PlbSetSpeed(speed, true);
  WriteReg(kRegisters.hold, 0);
  WriteFrameGeometry(width, height, Wide() ? 256u : 512u);
  const HRESULT hr = WriteReg(kRegisters.hold, 1);
  if (!VideoMode()) return hr;
  return Trigger(kContinuous);
}

void CQM14::SetPixelFormat(int wide) {
  // One register request per word.
  if (Index() == 0) {
    RegisterWords words = RegisterWords::Pairs();
    AddFullFrameWords(words, Wide());
    words.Send(*this);
  }
  WriteReg(kWideRegister, static_cast<uint16_t>(wide & 0xFF));
  SetupWindow(windowWidth, windowHeight, windowX, windowY);
}

// Regions in rows of 4 and columns of 8; at resolution 0 at least
// 240 x 240.
Rect CQM14::NormalizeRoi(const Rect& roi) {
  Rect r{RoundDown(roi.left, 8), RoundDown(roi.top, 4), RoundUp(roi.right, 8),
         RoundUp(roi.bottom, 4)};
  if (Index() != 0) return r;
  if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) return Rect{0, 0, 5440, 3648};
  Widen(r, 240, 240, 5440, 3648);
  return r;
}

HRESULT CQM14::DdrFlush() {
  HRESULT hr = WriteReg(kRegisters.hold, 0);
  if (Failed(hr)) return hr;
  clk::SleepMs(1);
  hr = SendFlushRequest();
  if (Failed(hr)) return hr;
  clk::SleepMs(30);
  hr = WriteReg(kRegisters.hold, 1);
  if (Failed(hr)) return hr;
  clk::SleepMs(1);
  return S_OK;
}

HRESULT CQM14::DdrRealtime(int on) { return WriteReg(0xEA00, static_cast<uint16_t>(on & 0xFF)); }

}  // namespace zecam
