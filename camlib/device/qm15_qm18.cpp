// Camera models QM15 and QM18: the register sequences of the V4 cameras of
// the 4128 x 2808 sensor.

#include "device/qm15_qm18.h"

#include <cstddef>
#include <iterator>

#include "api/clock.h"
#include "device/model_factories.h"
#include "device/qm15_sensor_tables.h"

namespace zecam {
namespace {

using usbproto::kPauseAddress;
namespace sensor = sensor4128;

// Zero stops frames and kContinuous lets them run without end; any other value is the frame count
// passed to Trigger.
constexpr uint16_t kTriggerRegister = 0x0100;
constexpr uint16_t kWideRegister = 0x0200;
constexpr uint16_t kModeRegister = 0x0400;
constexpr uint16_t kContinuous = 0xFFFF;

// Both helpers expect values of zero or more. With a unit of 8, 13 becomes 8 here and 16 in
// RoundUp, while 16 stays 16 in both.
int32_t RoundDown(int32_t v, int32_t unit) { return v - v % unit; }
int32_t RoundUp(int32_t v, int32_t unit) { return v % unit == 0 ? v : v - v % unit + unit; }

// A sensor word split as the sensor keeps it: low byte, then the bits
// above under `high_mask`.
void AddSplit(RegisterWords& group, uint16_t low_register, uint32_t value, uint8_t high_mask) {
  // The value 4264 (0x10A8) under mask 0x3F goes out as 0xA8 to the low register and 0x10 to the
  // next. Bits above the mask are dropped without an error, so callers must keep values in range.
  group.Sensor(low_register, static_cast<uint8_t>(value & 0xFF))
      .Sensor(static_cast<uint16_t>(low_register + 1),
              static_cast<uint8_t>((value >> 8) & high_mask));
}

// Bulk triples of the sensor's address space.
RegisterWords Triples() { return RegisterWords::Triples(kHwBulkSensorTarget4128); }

// Adds the first `pairs` of `table` as sensor registers.
void AddSensorTable(RegisterWords& group, const sensor::SensorTable& table, size_t pairs) {
  // The second condition stops at the table's end when more pairs are asked for than it holds, and
  // it skips an odd last word.
  for (size_t i = 0; i < pairs && 2 * i + 1 < table.words; ++i)
    group.Sensor(table.data[2 * i], static_cast<uint8_t>(table.data[2 * i + 1]));
}

RegisterWords SensorGroup(const sensor::SensorTable& table) {
  RegisterWords group = Triples();
  AddSensorTable(group, table, table.pairs());
  return group;
}

}  // namespace

CQM15Family::CQM15Family(const ModelDesc& row, Implcfg* cfg, const char* id)
    : CSonyCmos(nullptr, kCameraTransferSize, kCameraBulkEndpoint, &row.pub, cfg, id) {}

// The close has to happen at this level, where the family's cooling overrides still apply. The
// model's pipeline base is already destroyed by now, so nothing reached from here may use
// Pipeline().
CQM15Family::~CQM15Family() { CloseUSB(); }

CQM15::CQM15(const ModelDesc& row, Implcfg* cfg, const char* id) : CQM15Family(row, cfg, id) {
  // The pointer leads into this object's own pipeline base, which is constructed after the family
  // base. That is why it is set here and not in the family's constructor.
  res_index = &resolutionIndex;
  SetUpPipeline(row, cfg);
  heat = 4;
}

CQM18::CQM18(const ModelDesc& row, Implcfg* cfg, const char* id) : CQM15Family(row, cfg, id) {
  res_index = &resolutionIndex;
  SetUpPipeline(row, cfg);
  heat = 4;
}

ImplQM15::~ImplQM15() = default;
ImplQM18::~ImplQM18() = default;

BaseImpl* CreateQM15(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplQM15>(id, cfg, model);
}

BaseImpl* CreateQM18(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplQM18>(id, cfg, model);
}

HRESULT CQM15Family::ReadFpgaVersion(uint16_t* version) { return ReadReg(0xFEFF, version); }

// --- Start and stop ------------------------------------------------------------------

HRESULT CQM15Family::ResolutionSetup(uint32_t index) {
  // The argument is used only here. All later steps read Index() and Wide() from the pipeline, so
  // the pipeline has to come first.
  Pipeline().InitPipeLineStep1(static_cast<uint8_t>(index));
  HRESULT hr = ResetHW();
  if (Failed(hr)) return hr;
  const uint16_t pairs[] = {
      kPauseAddress, 50, kModeRegister, Index(),
      kPauseAddress, 10, kWideRegister, static_cast<uint16_t>(Wide() ? 1 : 0)};
  hr = WriteRegTable(pairs, std::size(pairs));
  if (Failed(hr)) return hr;
  WriteSensorReg(0x3000, 0x13);
  WriteSensorReg(0x3033, 0x10);
  WriteSensorReg(0x303C, 0x01);
  hr = SensorGroup(sensor::StartTableA()).SendBulk(*this);
  if (Succeeded(hr)) hr = SensorGroup(sensor::StartTableB()).SendBulk(*this);
  if (Failed(hr)) return hr;
  // The mode table, full window, frame memory and speed are written before the start group below,
  // so they are in place when the sensor starts.
  SetupMode();
  RegisterWords setup = Triples();
  AddSensorTable(setup, sensor::CommonTable(), sensor::kV4SetupPairs);
  setup.SendBulk(*this);
  RegisterWords start = Triples();
  // The order matters: 0x35E5 is written twice with different values, and 0x3000 drops to 0 only
  // after the pause. Setting 0x3033 to 0x10 undoes the 0x30 that StopSensor leaves there.
  start.Sensor(0x3000, 0x02)
      .Sensor(0x35E5, 0x92)
      .Sensor(0x35E5, 0x9A)
      .Pause(16)
      .Sensor(0x3033, 0x10)
      .Sensor(0x3000, 0x00);
  hr = start.SendBulk(*this);
  if (Failed(hr)) return hr;
  // In the trigger modes no frames are requested here; they wait for a call to Trigger.
  if (VideoMode()) WriteReg(kTriggerRegister, kContinuous);
  return WriteReg(0xEE00, 1);
}

void CQM15Family::StopSensor() {
  WriteReg(kTriggerRegister, 0);
  WriteSensorReg(0x3033, 0x30);
}

HRESULT CQM15Family::SetupMode() {
  const uint8_t index = Index();
  const sensor::SensorTable table = sensor::ModeTable(index, Wide());
  // A mode without a table leaves the registers and window as they are. The test also comes before
  // kWindows is indexed.
  if (table.words == 0) return S_OK;
  RegisterWords mode = Triples();
  mode.Fpga(kModeRegister, index);
  AddSensorTable(mode, table, table.pairs());
  mode.SendBulk(*this);
  return SetupWindow(sensor::kWindows[index].width, sensor::kWindows[index].height, 0, 0);
}

// --- Window, frame memory, speed ---------------------------------------------------------

// At the full frame and the 4096 x 2160 window the sensor crops (its
// column range, its row skip and its readout height); in the binned modes
// only the FPGA crops.
HRESULT CQM15Family::SetupWindow(uint16_t width, uint16_t height, uint16_t x, uint16_t y) {
  // The size is stored first because SetSpeed and SetExpoTime later work from these fields, not
  // from arguments.
  windowWidth = width;
  windowHeight = height;
  const uint8_t index = Index();
  RegisterWords window = Triples();
  if (index <= 1) {
    const bool full = index == 0;
    const uint16_t sensor_height = full ? sensor::kFullHeight : 2160;
    window.Sensor(0x3034, 0x00).Sensor(0x3035, 0x01);
    AddSplit(window, 0x3036, x + 48u, 0x3F);
    AddSplit(window, 0x3038, x + width + (full ? 136u : 128u), 0x3F);
    window.Sensor(0x30DD, 0x01);
    AddSplit(window, 0x30E0, y / 4u + (full ? 1u : 0u), 0x3F);
    // Row skip and cropped rows are counted in fours, which is why NormalizeRoi aligns rows to 4.
    // In the 2160-line mode, y = 400 and height = 1080 give a skip of 100 and a crop of 270. The
    // height must not exceed the sensor height, or the difference turns negative.
    AddSplit(window, 0x30DE, static_cast<uint32_t>((sensor_height - height) / 4), 0x3F);
    window.Sensor(0x30E2, 0x00).Sensor(0x312F, 0x08);
    AddSplit(window, 0x3130, height + (full ? 54u : 24u), 0x1F);
    AddSplit(window, 0x3132, height + (full ? 46u : 16u), 0x1F);
    // The sensor has already applied x and y, so the FPGA offsets are constants here.
    window.Fpga(0x0800, static_cast<uint16_t>(width / 4))
        .Fpga(0x0900, height)
        .Fpga(0x0A00, full ? 6 : 7)
        .Fpga(0x0B00, full ? 16 : 10);
  } else if (index <= 3) {
    // Here the offsets carry the window position: x = 64 and y = 32 give 20 and 42.
    window.Fpga(0x0800, static_cast<uint16_t>(width / 4))
        .Fpga(0x0900, height)
        .Fpga(0x0A00, static_cast<uint16_t>(x / 4 + 4))
        .Fpga(0x0B00, static_cast<uint16_t>(y + 10));
  }
  if (window.Count() > 0) window.SendBulk(*this);
  SetupFrameMemory(width, height);
  return Pipeline().PlbSetSpeed(Pipeline().speed, true);
}

HRESULT CQM15Family::SetupFrameMemory(uint16_t width, uint16_t height) {
  // The depth computed here is what DdrRealtime(0) later writes back, so it must be refreshed
  // whenever the window or sample width changes.
  const bool wide = Wide();
  return WriteFrameTiming(*this, width, height, wide, realtime != 0,
                          UnitRows(uint32_t{width} * height, wide), &frameMemoryDepth);
}

HRESULT CQM15Family::SetSpeed(uint16_t level) {
  SetupFrameMemory(static_cast<uint16_t>(windowWidth), static_cast<uint16_t>(windowHeight));
  const bool wide = Wide();
  const uint8_t index = Index();
  // SetExpoTime converts microseconds with this length, so an exposure computed before a speed
  // change no longer matches the line time.
  lineLength = sensor::LineLength(level, IsUsb2(), wide, index);
  WriteReg(0x0700, static_cast<uint16_t>(lineLength));
  // The sensor's word is derived from the same length the FPGA just received, which keeps the two
  // in step. It fills three register pairs, all between the 0x302B writes of 1 and 0.
  const uint16_t word = sensor::SensorLineWord(index, wide, lineLength);
  const uint8_t lo = word & 0xFF, hi = static_cast<uint8_t>(word >> 8);
  RegisterWords timing = Triples();
  timing.Sensor(0x302B, 1)
      .Sensor(0x3084, lo)
      .Sensor(0x3085, hi)
      .Sensor(0x3086, lo)
      .Sensor(0x3087, hi)
      .Sensor(0x30AC, lo)
      .Sensor(0x30AD, hi)
      .Sensor(0x302B, 0);
  return timing.SendBulk(*this);
}

// --- Exposure and gain ----------------------------------------------------------------

// One line lasts L / 48 us; the time is rounded to the nearest line.  Up
// to the frame's lines less 13 the frame keeps its length and the shutter
// line moves; longer exposures stretch the frame with the shutter at the
// mode's first line.
HRESULT CQM15Family::SetExpoTime(uint32_t microseconds) {
  uint64_t lines = 0;
  if (lineLength > 0) {
    const uint64_t line = static_cast<uint64_t>(lineLength);
    // At a line length of 2320, 10000 us gives (480000 + 1160) / 2320 = 207 lines. A length of
    // zero or less, or a quotient beyond 32 bits, leaves 0 lines and so the shortest shutter.
    const uint64_t q = (48 * uint64_t{microseconds} + line / 2) / line;
    if (q <= UINT32_MAX) lines = q;
  }
  const uint8_t index = Index();
  uint64_t base;
  uint32_t first_line;
  switch (index) {
    case 0:
      // A window height of 2808 gives a base of 1404 + 75 = 1479 lines. Mode 3 below has a fixed
      // base that ignores the window height.
      base = windowHeight / 2 + 75;
      first_line = 5;
      break;
    case 1:
      base = windowHeight / 2 + 50;
      first_line = 5;
      break;
    case 3:
      base = 1182;
      first_line = 3;
      break;
    default:
      base = uint64_t{windowHeight} + 172;
      first_line = 7;
  }
  uint64_t shutter, frame;
  // With a base of 1479, 0 to 4 lines all give shutter 1475, and 207 lines give 1272. The last
  // exposure that fits is 1466 lines, with shutter 13. At 1467 the shutter jumps to the first line
  // and the frame is still 1479; from there it grows by one per line.
  if (lines <= 3) {
    shutter = base - 4;
    frame = base;
  } else if (lines + 13 <= base) {
    shutter = base - lines;
    frame = base;
  } else {
    shutter = first_line;
    frame = lines + 12;
  }
  RegisterWords group = Triples();
  // The frame length needs two FPGA words: 1000 seconds at line length 2320 makes 20689667 lines,
  // sent as 315 and 45827.
  group.Sensor(0x300E, 0)
      .Sensor(0x300F, 0)
      .Sensor(0x302B, 1)
      .Sensor(0x302C, static_cast<uint8_t>(shutter & 0xFF))
      .Sensor(0x302D, static_cast<uint8_t>((shutter >> 8) & 0xFF))
      .Sensor(0x302B, 0)
      .Fpga(0x0500, static_cast<uint16_t>(frame >> 16))
      .Fpga(0x0600, static_cast<uint16_t>(frame & 0xFFFF));
  return group.SendBulk(*this);
}

// The analog gain code is 2048 - 2048 / x for a gain of x times; high
// conversion gain doubles x.
HRESULT CQM15Family::SetExpoGain(uint16_t percent) {
  // Gains are percentages of at least 100; 0 would divide by zero.
  if (percent < 100) return E_INVALIDARG;
  double x = percent / 100.0;
  if (Pipeline().PL_GetCG()) x *= 2;
  // 100 percent gives 0, 200 gives 1024 and 300 gives 1365 (0x555, sent as 0x55 and 5). The code
  // stays below 2048, so three high bits are enough.
  const int32_t code = static_cast<int32_t>(2048 - 2048 / x);
  RegisterWords group = Triples();
  group.Sensor(0x302B, 1)
      .Sensor(0x300A, static_cast<uint8_t>(code & 0xFF))
      .Sensor(0x300B, static_cast<uint8_t>((code >> 8) & 7))
      .Sensor(0x302B, 0);
  return group.SendBulk(*this);
}

void CQM15Family::SetPixelFormat(int wide) {
  bLegacyInit(0);
  clk::SleepMs(10);
  WriteReg(kWideRegister, static_cast<uint16_t>(wide & 0xFF));
  // SetupMode picks its table by Wide(), not by the argument, so the pipeline must already report
  // the new sample width. It also sets the mode's full window, so a smaller region has to be
  // written again afterwards.
  SetupMode();
  SetupFrameMemory(static_cast<uint16_t>(windowWidth), static_cast<uint16_t>(windowHeight));
  Pipeline().PlbSetSpeed(Pipeline().speed, true);
  DdrFlush();
  clk::SleepMs(10);
  bLegacyInit(3);
  clk::SleepMs(10);
}

// --- Trigger ------------------------------------------------------------------------------

void CQM15Family::ApplyTriggerMode() {
  Trigger(VideoMode() ? kContinuous : 0);
  clk::SleepMs(20);
  SendFlushRequest();
  clk::SleepMs(30);
}

HRESULT CQM15Family::Trigger(uint16_t count) {
  // Stopping first means a new count always starts from the stopped state, even when it equals the
  // previous one.
  WriteReg(kTriggerRegister, 0);
  return WriteReg(kTriggerRegister, count);
}

// --- Region -----------------------------------------------------------------------------------

// Regions in rows of 4 and columns of 8, at least 128 x 64.
Rect CQM15Family::NormalizeRoi(const Rect& roi) {
  int32_t width = 0, height = 0;
  Pipeline().OutputSize(&width, &height);
  Rect r{RoundDown(roi.left, 8), RoundDown(roi.top, 4), RoundUp(roi.right, 8),
         RoundUp(roi.bottom, 4)};
  // The test follows the rounding, so a rectangle that rounds to all zeros also selects the whole
  // frame.
  if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) return Rect{0, 0, width, height};
  // A narrow region grows towards the side with more room. In a 4128-wide frame, 13..100 rounds to
  // 8..104 and becomes 8..136. Since 128 is a multiple of 8, the edges stay aligned; rows work the
  // same way with 64 and 4.
  if (r.right - r.left < 128) {
    if (width - r.right > r.left)
      r.right = r.left + 128;
    else
      r.left = r.right - 128;
  }
  if (r.bottom - r.top < 64) {
    if (height - r.bottom > r.top)
      r.bottom = r.top + 64;
    else
      r.top = r.bottom - 64;
  }
  return r;
}

HRESULT CQM15Family::WriteRoiRegs(const Rect& roi) {
  Rect r = roi;
  // Only right and bottom need filling in, since left and top are already 0.
  if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0)
    Pipeline().OutputSize(&r.right, &r.bottom);
  return SetupWindow(static_cast<uint16_t>(r.right - r.left),
                     static_cast<uint16_t>(r.bottom - r.top), static_cast<uint16_t>(r.left),
                     static_cast<uint16_t>(r.top));
}

// --- Sensor controls --------------------------------------------------------------------------

HRESULT CQM15Family::SetTECTarget(int target, int) {
  return WriteTecTarget(kV4Cooling, static_cast<uint16_t>(target));
}

HRESULT CQM15Family::SetCG(int level, int) {
  WriteSensorReg(0x3092, level != 0 ? 1 : 0);
  // SetExpoGain doubles the gain under high conversion gain, so the analog code must be recomputed
  // after the switch. It asks the pipeline for the setting, which must therefore hold the new
  // level before this call.
  return Pipeline().PlbRefreshExpoGain();
}

HRESULT CQM15Family::SetBlackLevel(uint16_t level) {
  // A level of 32 becomes 2 for wide samples and 128 for 8-bit ones. Only the low byte is kept, so
  // levels fit up to 4095 for wide samples and up to 63 for 8-bit ones.
  const uint8_t value = Wide() ? static_cast<uint8_t>((level / 16) & 0xFF)
                               : static_cast<uint8_t>((4u * level) & 0xFF);
  return WriteSensorReg(0x3042, value);
}

}  // namespace zecam
