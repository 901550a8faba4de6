// Camera models QM16, QM17 and QM19: the sensor initialisation, window,
// frame memory, exposure and gain of the 4128 x 2808 sensor family on the
// older FPGA interfaces.
//
// Sensor registers go out one request per pair (`WriteSensorTable`) or as
// bulk pairs of sensor registers (`bWriteRegBulk`); the FPGA only crops,
// packs and buffers.

#include "device/qm16_qm17_qm19.h"

#include <iterator>
#include <vector>

#include "api/clock.h"
#include "device/model_factories.h"
#include "device/qm15_sensor_tables.h"

namespace zecam {
namespace {

using usbproto::kPauseAddress;
namespace sensor = sensor4128;

constexpr uint16_t kWideRegister = 0x0200;
constexpr uint16_t kFanRegister = 0x0C00;
constexpr uint16_t kModeRegister = 0x2000;
constexpr uint16_t kVersionRegister = 0xFEFF;
// Pairs of the common table the older interfaces send: the V4 set-up part,
// and on QM19 the whole table.
constexpr size_t kCommonPairsFull = 227;

// QM19's own readout of the full 8176 x 5616 grid.
const uint16_t kFullGridMode[] = {
    0x3004, 0x1C, 0x3005, 0x06, 0x3006, 0x00, 0x3007, 0xA7, 0x3047, 0x01, 0x304E, 0x0B,
    0x304F, 0x2A, 0x3052, 0xEE, 0x3062, 0x25, 0x3064, 0x78, 0x3065, 0x33, 0x3066, 0x64,
    0x3067, 0x71, 0x3081, 0x00, 0x3084, 0x00, 0x3085, 0x00, 0x3086, 0x00, 0x3087, 0x00,
    0x3088, 0x75, 0x308A, 0x09, 0x308C, 0x61, 0x30E5, 0x00, 0x30EF, 0x01, 0x31F5, 0x01,
    0x3352, 0x50, 0x3356, 0x4F, 0x353D, 0x10, 0x357F, 0x0C, 0x3580, 0x0A, 0x3581, 0x08,
    0x3583, 0x72,
};

// How the sensor crops a window (x, y, w, h) at the modes that crop in the
// sensor: its column range [x + col_start, x + w + col_end), the first
// row y / row_div + row_add, the rows skipped (sensor_rows - h) / row_div,
// the readout word 0x312F and the readout heights h + rows_a, h + rows_b.
struct SensorCrop {
  uint16_t col_start, col_end;
  uint8_t row_div, row_add;
  uint16_t sensor_rows;
  uint8_t readout;
  uint16_t rows_a, rows_b;
};
constexpr SensorCrop kCropFull{48, 136, 4, 1, 2808, 0x08, 54, 46};
constexpr SensorCrop kCropFullOld{48, 88, 4, 0, 2808, 0x10, 32, 16};
constexpr SensorCrop kCrop4096{48, 128, 4, 0, 2160, 0x08, 24, 16};
constexpr SensorCrop kCrop4096Old{48, 128, 4, 0, 2160, 0x10, 32, 16};
constexpr SensorCrop kCrop3704{48, 136, 4, 0, 2778, 0x10, 62, 46};
constexpr SensorCrop kCropGrid{96, 176, 8, 0, 5616, 0x20, 48, 16};

// A window: the sensor crop (none in the binned modes), the FPGA's width
// unit, and its column and row terms (negative: from x and y).
struct WindowPlan {
  const SensorCrop* crop;
  uint16_t width_unit;
  int32_t column_term, row_term;
};

// A sensor word split as the sensor keeps it: the low byte, then the bits
// above under `high_mask`.
void AddSplit(std::vector<uint16_t>& pairs, uint16_t low_register, uint32_t value,
              uint8_t high_mask) {
  pairs.insert(pairs.end(), {low_register, static_cast<uint16_t>(value & 0xFF),
                             static_cast<uint16_t>(low_register + 1),
                             static_cast<uint16_t>((value >> 8) & high_mask)});
}

std::vector<uint16_t> CropPairs(const SensorCrop& c, uint32_t w, uint32_t h, uint32_t x,
                                uint32_t y) {
  std::vector<uint16_t> pairs = {0x3034, 0x00, 0x3035, 0x01};
  AddSplit(pairs, 0x3036, x + c.col_start, 0x3F);
  AddSplit(pairs, 0x3038, x + w + c.col_end, 0x3F);
  pairs.insert(pairs.end(), {0x30DD, 0x01});
  AddSplit(pairs, 0x30E0, y / c.row_div + c.row_add, 0x3F);
  AddSplit(pairs, 0x30DE, (c.sensor_rows - h) / c.row_div, 0x3F);
  pairs.insert(pairs.end(), {0x30E2, 0x00, 0x312F, c.readout});
  AddSplit(pairs, 0x3130, h + c.rows_a, 0x1F);
  AddSplit(pairs, 0x3132, h + c.rows_b, 0x1F);
  return pairs;
}

}  // namespace

// --- The three cameras -----------------------------------------------------------------

const Qm16Variant kQM16Variant{
    false, false, false, true, {{4128, 2808}, {4096, 2160}, {2048, 1080}, {1360, 720}}};
const Qm16Variant kQM17Variant{
    true, false, true, false, {{3704, 2778}, {4096, 2160}, {2048, 1080}, {1360, 720}}};
const Qm16Variant kQM19Variant{
    false, true, true, true, {{8176, 5616}, {4128, 2808}, {2048, 1080}, {1360, 720}}};

CQM16Family::CQM16Family(const ModelDesc& row, Implcfg* cfg, const char* id,
                         const Qm16Variant& variant)
    : CSonyCmos(nullptr, kCameraTransferSize, kCameraBulkEndpoint, &row.pub, cfg, id),
      windowHeight(variant.always_old_fpga ? variant.windows[0].height : 2808),
      variant_(variant) {}

CQM16Family::~CQM16Family() { CloseUSB(); }

CQM16::CQM16(const ModelDesc& row, Implcfg* cfg, const char* id)
    : CQM16Family(row, cfg, id, kQM16Variant) {
  res_index = &resolutionIndex;
  SetUpPipeline(row, cfg);
  heat = 4;
}

CQM17::CQM17(const ModelDesc& row, Implcfg* cfg, const char* id)
    : CQM16Family(row, cfg, id, kQM17Variant) {
  res_index = &resolutionIndex;
  SetUpPipeline(row, cfg);
}

CQM19::CQM19(const ModelDesc& row, Implcfg* cfg, const char* id)
    : CQM16Family(row, cfg, id, kQM19Variant) {
  res_index = &resolutionIndex;
  SetUpPipeline(row, cfg);
  heat = 4;
}

ImplQM16::~ImplQM16() = default;
ImplQM17::~ImplQM17() = default;
ImplQM19::~ImplQM19() = default;

BaseImpl* CreateQM16(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplQM16>(id, cfg, model);
}

BaseImpl* CreateQM17(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplQM17>(id, cfg, model);
}

BaseImpl* CreateQM19(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplQM19>(id, cfg, model);
}

HRESULT CQM16Family::AfterFpgaReady() {
  if (variant_.always_old_fpga) return S_OK;
  return ReadReg(kVersionRegister, &fpgaVersion);
}

HRESULT CQM16Family::ReadFpgaVersion(uint16_t* version) {
  if (variant_.always_old_fpga) return ReadReg(kVersionRegister, version);
  if (version == nullptr) return E_POINTER;
  *version = fpgaVersion;
  return S_OK;
}

// --- Start and stop ------------------------------------------------------------------

HRESULT CQM16Family::ResolutionSetup(uint32_t index) {
  Pipeline().InitPipeLineStep1(static_cast<uint8_t>(index));
  return SetupMode();
}

void CQM16Family::StopSensor() {
  WriteReg(kFanRegister, 0);
  WriteSensorReg(0x3033, 0x30);
}

void CQM16Family::AfterCompleteFrame() {
  if (VideoMode()) return;
  WriteReg(kWideRegister, Wide() ? 0 : 1);
  bLegacyInit(0);
  SendFlushRequest();
}

// In trigger mode the initialisation runs only for a software trigger.
// Only the steps that set the sensor's state machine are checked; the
// others are repeated by the next initialisation anyway.
HRESULT CQM16Family::SetupMode() {
  if (!VideoMode() && !reinitialising) return S_OK;
  const uint8_t index = Index();
  const bool wide = Wide();
  const bool grid = variant_.full_grid;
  HRESULT hr;
  if (variant_.always_old_fpga) {
    const uint16_t pairs[] = {kPauseAddress, 50, 0xB400,        7, kModeRegister, index,
                              kPauseAddress, 10, kWideRegister, static_cast<uint16_t>(wide ? 1 : 0),
                              kPauseAddress, 50};
    hr = WriteRegTable(pairs, std::size(pairs));
    if (Failed(hr)) return hr;
    WriteSensorReg(0x3000, 0x13);
    WriteSensorReg(0x3008, 0x00);
    WriteSensorReg(0x3019, 0x00);
  } else {
    clk::SleepMs(50);
    if (grid) {
      // The full grid is the sensor's mode 1 and the 4128 x 2808 one its 0.
      const uint16_t mode = index == 0 ? 1 : index == 1 ? 0 : index;
      hr = WriteReg(kModeRegister, mode);
      if (Failed(hr)) return hr;
    } else {
      if (!NewFpga()) {
        hr = WriteReg(0xB400, 7);
        if (Failed(hr)) return hr;
      }
      WriteReg(kModeRegister, index);
    }
    clk::SleepMs(10);
    WriteReg(kWideRegister, wide ? 1 : 0);
    const uint16_t standby[] = {kPauseAddress, 50, 0x3000, 0x13, 0x3008, 0x00, 0x3019, 0x00};
    hr = WriteSensorTable(standby, std::size(standby));
    if (Failed(hr)) return hr;
  }
  Pipeline().PlbApplyBlackLevel();
  WriteSensorReg(0x3092, Pipeline().PL_GetCG() ? 1 : 0);
  WriteSensorReg(0x3033, 0x30);
  WriteSensorReg(0x303C, 0x01);
  const sensor::SensorTable table_a = sensor::StartTableA();
  hr = bWriteRegBulk(static_cast<uint32_t>(table_a.words * 2), table_a.data);
  if (Failed(hr)) return hr;
  if (!variant_.always_old_fpga) clk::SleepMs(10);
  WriteSensorReg(0x3000, 0x12);
  WriteSensorReg(0x3A43, 0x00);
  WriteSensorReg(0x310B, 0x00);
  const size_t common_pairs = grid ? kCommonPairsFull : sensor::kV4SetupPairs;
  hr = bWriteRegBulk(static_cast<uint32_t>(common_pairs * 4), sensor::CommonTable().data);
  if (Failed(hr)) return hr;
  if (index <= 3) {
    SendModePairs(index);
    const Qm16Variant::Size full = variant_.windows[index];
    SetupWindow(full.width, full.height, 0, 0);
  }
  SetExpoTime(100);
  Pipeline().PlbRefreshExpoGain();
  const uint16_t start[] = {kPauseAddress, 20,   0x3000, 0x02, 0x35E5,        0x92,
                            0x35E5,        0x9A, 0x3000, 0x00, kPauseAddress, 10,
                            0x3033,        0x20, 0x3017, 0xA8, kPauseAddress, 100};
  hr = WriteSensorTable(start, std::size(start));
  if (Failed(hr)) return hr;
  const bool frame_buffer_on = grid ? windowHeight > 1023 : NewFpga();
  if (frame_buffer_on) WriteReg(0xEE00, 1);
  Pipeline().PlbRefreshExpoTime();
  clk::SleepMs(SettleMs(index));
  return WriteReg(kFanRegister, Pipeline().fanSpeed);
}

// The readout mode of `index` as bulk sensor pairs.
HRESULT CQM16Family::SendModePairs(uint8_t index) {
  const bool wide = Wide();
  std::vector<uint16_t> pairs;
  const auto add_table = [&pairs](const sensor::SensorTable& table, size_t drop_last) {
    pairs.assign(table.data, table.data + table.words - 2 * drop_last);
  };
  const auto set = [&pairs](uint16_t reg, uint16_t value) {
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
      if (pairs[i] == reg) pairs[i + 1] = value;
  };
  if (variant_.full_grid && index == 0) {
    pairs.assign(std::begin(kFullGridMode), std::end(kFullGridMode));
  } else if (index == 0 || (variant_.full_grid && index == 1)) {
    // The 4128 x 2808 readout; QM17 reads fewer columns and leaves the
    // last four registers at their defaults.
    add_table(sensor::ModeTable(0, wide), variant_.always_old_fpga ? 4 : 0);
    if (variant_.always_old_fpga) set(0x3006, 0x02);
  } else if (index == 1) {
    add_table(sensor::ModeTable(1, wide), 4);
    set(0x3004, 0x01);
    set(0x3080, 0x01);
    set(0x3600, 0x7D);
  } else {
    add_table(sensor::ModeTable(index, wide), 4);
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
      if (pairs[i] == 0x30DD) {
        pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i),
                    pairs.begin() + static_cast<std::ptrdiff_t>(i + 2));
        break;
      }
  }
  return bWriteRegBulk(static_cast<uint32_t>(pairs.size() * 2), pairs.data());
}

// The pause the sensor needs before its first frame.  On USB 2 it grows
// with the frame's bytes per line time.
uint32_t CQM16Family::SettleMs(uint8_t index) {
  if (!IsUsb2()) return 300;
  const bool wide = Wide();
  const uint16_t level = Pipeline().speed;
  const uint8_t row = variant_.full_grid && index <= 1 ? 0 : index;
  if (row >= 3) return 300;
  if (level > 2) return 0;
  static constexpr uint16_t kSettle[3][3][2] = {
      {{1300, 1800}, {600, 1300}, {500, 900}},
      {{600, 1000}, {600, 900}, {300, 600}},
      {{300, 700}, {300, 300}, {300, 300}},
  };
  return kSettle[row][level][wide ? 1 : 0];
}

HRESULT CQM16Family::RestartAfterSetup() {
  ApplyRoiSize(0, 0);
  clk::SleepMs(10);
  return DdrFlush();
}

void CQM16Family::SetPixelFormat(int) {
  if (!VideoMode()) return;
  bLegacyInit(0);
  SetupMode();
  RestartAfterSetup();
  bLegacyInit(3);
}

void CQM16Family::ApplyTriggerMode() {
  WriteReg(kWideRegister, Wide() ? 0 : 1);
  clk::SleepMs(20);
  bLegacyInit(0);
  clk::SleepMs(20);
  SendFlushRequest();
  clk::SleepMs(30);
  if (!VideoMode()) return;
  SetupMode();
  RestartAfterSetup();
  bLegacyInit(3);
}

// A software trigger re-initialises the sensor, which then sends one frame
// (the frame's end stops it again).  A count of 0 stops: it re-initialised
// and delivered a frame like any other count.
HRESULT CQM16Family::Trigger(uint16_t count) {
  if (count == 0) {
    reinitialising = 0;
    HRESULT hr = bLegacyInit(0);
    const HRESULT flushed = DdrFlush();
    return Failed(hr) ? hr : flushed;
  }
  reinitialising = 1;
  HRESULT hr = bLegacyInit(0);
  if (Succeeded(hr)) hr = DdrFlush();
  if (Succeeded(hr)) hr = SetupMode();
  if (Failed(hr)) return hr;
  ApplyRoiSize(0, 0);
  clk::SleepMs(10);
  hr = DdrFlush();
  if (Succeeded(hr)) hr = bLegacyInit(3);
  if (Failed(hr)) return hr;
  reinitialising = 0;
  return S_OK;
}

// --- Window, frame memory, speed ---------------------------------------------------------

HRESULT CQM16Family::SetupWindow(uint16_t width, uint16_t height, uint16_t x, uint16_t y) {
  windowHeight = height;
  const uint8_t index = Index();
  const bool fresh = NewFpga();
  const uint16_t unit = fresh ? 4 : 8;
  WindowPlan plan{nullptr, unit, -1, -1};
  if (index <= 1) {
    if (variant_.full_grid && index == 0)
      plan = {&kCropGrid, unit, 8, fresh ? 36 : 4};
    else if (variant_.always_old_fpga)
      plan = {index == 0 ? &kCrop3704 : &kCrop4096, unit, 4, 10};
    else if (index == 0 || variant_.full_grid)  // the 4128 x 2808 readout
      plan = fresh ? WindowPlan{&kCropFull, unit, 6, 16} : WindowPlan{&kCropFullOld, unit, 2, 2};
    else
      plan = fresh ? WindowPlan{&kCrop4096, unit, 7, 10} : WindowPlan{&kCrop4096Old, unit, 4, 8};
  }
  if (plan.crop) {
    const std::vector<uint16_t> crop = CropPairs(*plan.crop, width, height, x, y);
    WriteSensorTable(crop.data(), crop.size());
  }
  const uint16_t column = static_cast<uint16_t>(plan.column_term >= 0 ? plan.column_term
                                                                      : x / plan.width_unit + 4);
  const uint16_t row = static_cast<uint16_t>(plan.row_term >= 0 ? plan.row_term : y + 10);
  WriteReg(0xA200, static_cast<uint16_t>(width / plan.width_unit));
  WriteReg(0xA400, height);
  WriteReg(0xA600, column);
  WriteReg(0xA800, row);
  // The older FPGA packs two lines of the binned modes into one memory row.
  if (plan.crop == nullptr && plan.width_unit == 8)
    SetupFrameMemory(static_cast<uint16_t>(2 * width), static_cast<uint16_t>(height / 2));
  else
    SetupFrameMemory(width, height);
  return Pipeline().PlbSetSpeed(Pipeline().speed, true);
}

// The memory counts a row in units of U pixels: whole units in the low
// byte, the remainder in 64ths of a unit above them; a remainder of more
// than 8 bytes' worth takes one more unit.
HRESULT CQM16Family::SetupFrameMemory(uint16_t width, uint16_t height) {
  const bool wide = Wide();
  const bool fresh = NewFpga();
  const uint32_t unit = fresh ? (wide ? 512 : 1024) : (wide ? 256 : 512);
  const uint32_t whole = width / unit, rest = width % unit;
  const uint16_t geometry = static_cast<uint16_t>(((rest * 64 / unit) & 0x3F) << 8 | (whole & 0xFF));
  const uint32_t units = whole + (rest > (wide ? 3u : 7u) ? 1 : 0);
  const uint32_t total = uint32_t{height} * units;
  if (fresh || variant_.full_grid) {
    HRESULT hr = WriteReg(0x5A00, geometry);
    if (Succeeded(hr)) hr = WriteReg(0x5C00, static_cast<uint16_t>(total & 0xFFFF));
    if (Succeeded(hr)) hr = WriteReg(0x5E00, static_cast<uint16_t>(total >> 16));
    return hr;
  }
  HRESULT hr = WriteReg(0x5C00, geometry);
  if (Succeeded(hr)) hr = WriteReg(0x5E00, static_cast<uint16_t>(total & 0xFFFF));
  return hr;
}

// The line length goes to the sensor only; the frame memory does not
// depend on it.
HRESULT CQM16Family::SetSpeed(uint16_t level) {
  const uint8_t index = Index();
  const uint8_t column =
      variant_.full_grid && index <= 1 ? static_cast<uint8_t>(1 - index) : index;
  lineLength = sensor::LineLength(level, IsUsb2(), Wide(), column);
  const uint16_t lo = lineLength & 0xFF, hi = (lineLength >> 8) & 0xFF;
  const uint16_t pairs[] = {0x302B, 1,  0x3084, lo, 0x3085, hi, 0x3086, lo,
                            0x3087, hi, 0x30AC, lo, 0x30AD, hi, 0x302B, 0};
  return WriteSensorTable(pairs, std::size(pairs));
}

// --- Exposure and gain ----------------------------------------------------------------

// One line lasts L / 60 us; the time is rounded to the nearest line.  While
// the exposure fits the frame the shutter line moves; longer ones stretch
// the frame, and beyond 16 bits of lines the frame length counts thousands
// of lines (the multiplier 0x03E7).
HRESULT CQM16Family::SetExpoTime(uint32_t microseconds) {
  uint64_t lines = 0;
  if (lineLength > 0) {
    const uint64_t line = static_cast<uint64_t>(lineLength);
    const uint64_t q = (60 * uint64_t{microseconds} + line / 2) / line;
    if (q <= UINT32_MAX) lines = q;
  }
  const uint8_t index = Index();
  uint64_t base = 1200, min_shutter = 8;
  if (variant_.full_grid && index == 0) {
    base = uint64_t{windowHeight} + 100;
    min_shutter = 12;
  } else if (index <= 1) {
    base = windowHeight / 2 + 100;
  }
  uint64_t shutter, frame;
  uint8_t multiplier_low = 0, multiplier_high = 0;
  if (!variant_.full_grid && lines == 0) lines = 1;
  if (variant_.full_grid && lines <= 3) {
    shutter = base - 4;
    frame = base;
  } else if (lines < base - min_shutter) {
    shutter = base - lines;
    frame = base;
  } else if (lines <= 0xFFF6) {
    shutter = min_shutter;
    frame = lines + min_shutter;
  } else if (lines <= 0xFFFF) {
    shutter = min_shutter;
    frame = 0xFFFF;
  } else {
    shutter = min_shutter;
    frame = lines / 1000;
    multiplier_low = 0xE7;
    multiplier_high = 0x03;
  }
  const uint16_t pairs[] = {0x302B, 1,
                            0x302C, static_cast<uint16_t>(shutter & 0xFF),
                            0x302D, static_cast<uint16_t>((shutter >> 8) & 0xFF),
                            0x300E, multiplier_low,
                            0x300F, multiplier_high,
                            0x30A9, static_cast<uint16_t>(frame & 0xFF),
                            0x30AA, static_cast<uint16_t>((frame >> 8) & 0xFF),
                            0x30AB, static_cast<uint16_t>((frame >> 16) & 0x0F),
                            0x302B, 0};
  return WriteSensorTable(pairs, std::size(pairs));
}

// The analog gain code is 2048 - 2048 / x for x times; high conversion
// gain doubles x.  QM17 and QM19 reach beyond 20 times with a gain step of
// 2, 4 or 8 times, the analog part taking the rest (at most 0x799).
HRESULT CQM16Family::SetExpoGain(uint16_t percent) {
  // Gains are percentages of at least 100; 0 would divide by zero.
  if (percent < 100) return E_INVALIDARG;
  double x = percent / 100.0;
  if (Pipeline().PL_GetCG()) x *= 2;
  int32_t code;
  uint16_t step = 0;
  if (!variant_.gain_step) {
    code = static_cast<int32_t>(2048 - 2048 / x);
    const uint16_t pairs[] = {0x302B, 1,
                              0x300A, static_cast<uint16_t>(code & 0xFF),
                              0x300B, static_cast<uint16_t>((code >> 8) & 7),
                              0x302B, 0};
    return WriteSensorTable(pairs, std::size(pairs));
  }
  if (x > 160) {
    code = 0x799;
    step = 3;
  } else {
    if (x >= 80)
      step = 3;
    else if (x >= 40)
      step = 2;
    else if (x >= 20)
      step = 1;
    code = static_cast<int32_t>(2048 - 2048 / (x / (1 << step)));
  }
  const uint16_t pairs[] = {0x302B, 1,
                            0x300A, static_cast<uint16_t>(code & 0xFF),
                            0x300B, static_cast<uint16_t>((code >> 8) & 7),
                            0x3012, step,
                            0x302B, 0};
  return WriteSensorTable(pairs, std::size(pairs));
}

// --- Region -----------------------------------------------------------------------------------

// Columns of 24 where the sensor crops (8 in the binned modes), rows of 4;
// the edges stay inside the frame.  In trigger mode the region is aligned
// the same way: the next trigger's initialisation applies it.
Rect CQM16Family::NormalizeRoi(const Rect& roi) {
  int32_t width = 0, height = 0;
  Pipeline().OutputSize(&width, &height);
  const uint8_t index = Index();
  if (index >= 2) {
    if (roi.IsEmpty()) return Rect{};
    return AlignRegion(roi, width, height, RegionRules{8, 4, 0, 0});
  }
  RegionRules rules{24, 4, 120, index == 0 ? 1392 : 1080};
  if (variant_.full_grid) rules.min_height = index == 0 ? 1080 : 64;
  return AlignRegion(roi, width, height, rules);
}

HRESULT CQM16Family::WriteRoiRegs(const Rect& roi) {
  Rect r = roi;
  if (r.IsEmpty()) {
    r = Rect{};
    Pipeline().OutputSize(&r.right, &r.bottom);
  }
  return SetupWindow(static_cast<uint16_t>(r.Width()), static_cast<uint16_t>(r.Height()),
                     static_cast<uint16_t>(r.left), static_cast<uint16_t>(r.top));
}

// --- Sensor controls --------------------------------------------------------------------------

// Level 0 switches the heater off; otherwise the heater current (the higher
// the level, the lower the word) and the switch on.
HRESULT CQM16Family::SetHeat(uint16_t level) {
  if (!variant_.heater) return CSonyCmos::SetHeat(level);
  if (level == 0) return WriteReg(0x2500, 0);
  uint16_t current = 350;
  if (level == 2) current = 250;
  if (level == 3) current = 150;
  if (level == 4) current = 0;
  const HRESULT hr = WriteReg(0x4700, current);
  return Failed(hr) ? hr : WriteReg(0x4500, 1);
}

HRESULT CQM16Family::SetTEC(int on) { return WriteTec(kTec2700Cooling, on); }

HRESULT CQM16Family::SetTECTarget(int target, int) {
  return WriteTecTarget(kTec2700Cooling, static_cast<uint16_t>(target));
}

HRESULT CQM16Family::SetCG(int level, int) {
  WriteSensorReg(0x3092, level != 0 ? 1 : 0);
  return Pipeline().PlbRefreshExpoGain();
}

HRESULT CQM16Family::SetBlackLevel(uint16_t level) {
  const uint16_t value = Wide() ? (level / 16) & 0xFF : (4u * level) & 0xFF;
  return WriteSensorReg(0x3042, value);
}

// A failed wake write or read, or no reading: 0x80004005.
HRESULT CQM16Family::GetTemperature(int16_t* tenths) {
  const HRESULT hr = ReadCoolingTemperature(kTec2700Cooling, tenths);
  return Failed(hr) && hr != E_POINTER ? E_FAIL : hr;
}

// The older FPGA of QM16 and QM19 has no frame memory to flush; QM17's is
// the transport's.
HRESULT CQM16Family::DdrFlush() {
  if (variant_.always_old_fpga) return CUsb::DdrFlush();
  if (!NewFpga()) return S_OK;
  WriteReg(0xB200, 1);
  clk::SleepMs(1);
  SendFlushRequest();
  clk::SleepMs(30);
  WriteReg(0xB200, 0);
  clk::SleepMs(1);
  return S_OK;
}

}  // namespace zecam
