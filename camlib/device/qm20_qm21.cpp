// Camera models QM20 and QM21: the sensor sequences they share and the two
// FPGA register maps.
//
// The exposure, gain, black level, window and mode lists go out as one bulk
// request each, so that the sensor takes them within one frame; the plain
// map takes register pairs, the V4 map hardware triples addressed to the
// FPGA.

#include "device/qm20_qm21.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "api/clock.h"
#include "device/frame_memory.h"
#include "device/model_factories.h"

namespace zecam {
namespace {

using usbproto::kPauseAddress;

constexpr uint16_t kRelay0 = 0x1000;
constexpr uint16_t kRelay1 = 0x1001;
constexpr uint16_t kRelay6 = 0x1006;
constexpr uint16_t kWideRegister = 0x0200;
constexpr uint16_t kContinuous = 0xFFFF;
constexpr uint16_t kStopped = 0;
// The FPGA target of a hardware triple that writes an FPGA register.
constexpr uint16_t kFpgaTarget = 0x02BA;
// A single frame longer than this is exposed with the long-exposure start.
constexpr uint32_t kLongExposureUs = 5000000;
// Clocks the readout takes off the frame timer.
constexpr uint64_t kReadoutClocks = 21600000;
constexpr uint64_t kPixelClockMHz = 72;

constexpr uint8_t kModes = 3;
constexpr uint16_t kFullSize = 3008;

// The relay value that sets sensor register `reg` of a bank to `value`.
constexpr uint16_t Sensor(uint8_t reg, uint8_t value) {
  return static_cast<uint16_t>(reg << 8 | value);
}

constexpr QM2xRegisters kPlainMap{
    false,   {0x4000, 0x5000}, {0x4400, 0x4500, 0x4600}, 0x8000, {0xA200, 0xA400, 0xA600, 0xA800},
    0x0A00,  0xB600,           0x2000,                   0x0300, 0xBF00,
    &kPlainCooling,
};
constexpr QM2xRegisters kV4Map{
    true,    {0x0500, 0x0600}, {0x1F05, 0x1F06, 0x1F07}, 0x0700, {0x0800, 0x0900, 0x0A00, 0x0B00},
    0x0100,  0x1F03,           0x0400,                   0x1F02, 0x1F04,
    &kV4Cooling,
};

// --- Mode lists -------------------------------------------------------------------------
//
// Six lists of relay writes to banks 0, 1, 2, 4, 5, 6 and 0x0A: the 2x2 and
// 3x3 modes and the full mode in 8-bit and wide samples, each with and
// without low noise.  They share their registers; the rows below hold the
// value per list, in the column order of ModeList.
enum ModeList : uint8_t { kBinned2, kBinned3, kFull8, kFull8LowNoise, kFullWide, kFullWideLowNoise };
constexpr size_t kModeLists = 6;

struct ModeRow {
  uint8_t bank;
  uint8_t reg;
  uint8_t value[kModeLists];
};

// The first pair selects the sensor's readout; the rows after it are those
// that differ between the lists.
constexpr ModeRow kModeRows[] = {
    {0, 0x01, {0x84, 0x88, 0x80, 0x81, 0x40, 0x41}},
    {0, 0x03, {0x11, 0x22, 0x00, 0x00, 0x00, 0x00}},
    {0, 0x04, {0x11, 0x22, 0x00, 0x00, 0x00, 0x00}},
    {0, 0x0C, {0x0B, 0x0B, 0x0A, 0x0A, 0x0C, 0x0C}},
    {0, 0x0D, {0x00, 0x00, 0x00, 0x00, 0x01, 0x01}},
    {0, 0x1A, {0x1E, 0x1E, 0x1E, 0x2E, 0x1E, 0x2E}},
    {1, 0x84, {0x02, 0x03, 0x01, 0x01, 0x01, 0x01}},
    {2, 0x20, {0x04, 0x04, 0x00, 0x08, 0x00, 0x08}},
    {4, 0x5E, {0x0F, 0x0F, 0x0F, 0x1F, 0x0F, 0x1F}},
};

// Rows with one value in every list: the sensor's analog and timing set-up.
struct CommonRow {
  uint8_t bank;
  uint8_t reg;
  uint8_t value;
};
constexpr CommonRow kCommonRows[] = {
    {0, 0x0E, 0x00},  {0, 0x10, 0x02},  {0, 0x11, 0x00},  {0, 0x18, 0x00},  {0, 0x19, 0x00},
    {0, 0x1C, 0x05},  {0, 0x1D, 0x01},  {0, 0x36, 0x10},  {0, 0x37, 0x10},  {0, 0x44, 0x01},
    {0, 0x55, 0x62},  {0, 0x5C, 0x30},  {0, 0x5D, 0x01},  {0, 0x6C, 0x28},  {0, 0x6D, 0x05},
    {1, 0x21, 0x13},  {1, 0x22, 0x00},  {1, 0x30, 0x3C},  {1, 0x31, 0x01},  {1, 0x4B, 0x0E},
    {1, 0x5A, 0x7A},  {1, 0x6E, 0x01},  {1, 0x80, 0x11},  {1, 0x8A, 0x1F},  {1, 0x9F, 0x03},
    {1, 0xB3, 0x14},  {1, 0xC5, 0x10},  {2, 0x02, 0x08},  {2, 0x0A, 0x12},  {2, 0x14, 0x1D},
    {2, 0x26, 0x38},  {2, 0x39, 0x0B},  {2, 0x44, 0x28},  {2, 0x52, 0x01},  {2, 0x63, 0x45},
    {2, 0x77, 0x0C},  {2, 0x90, 0x05},  {4, 0x06, 0x1A},  {4, 0x15, 0x04},  {4, 0x22, 0x3F},
    {4, 0x31, 0x00},  {4, 0x4C, 0x6E},  {4, 0x70, 0x18},  {4, 0x8B, 0x02},  {4, 0xA0, 0x22},
    {4, 0xC1, 0x07},  {4, 0xE4, 0x10},  {5, 0x10, 0x0F},  {5, 0x1B, 0x40},  {5, 0x27, 0x02},
    {5, 0x3A, 0x1C},  {5, 0x58, 0x11},  {5, 0x6A, 0x33},  {5, 0x7E, 0x00},  {5, 0x99, 0x08},
    {6, 0x04, 0x09},  {6, 0x12, 0x2A},  {6, 0x2D, 0x14},  {6, 0x41, 0x03},  {6, 0x5B, 0x1E},
    {6, 0x66, 0x00},  {0x0A, 0x02, 0x4B}, {0x0A, 0x0E, 0x30}, {0x0A, 0x1D, 0x06},
    {0x0A, 0x2C, 0x01}, {0x0A, 0x48, 0x22}, {0x0A, 0x53, 0x0D},
};
static_assert(std::size(kModeRows) + std::size(kCommonRows) == 76,
              "76 pairs before the closing ones");

constexpr uint16_t RelayOf(uint8_t bank) { return static_cast<uint16_t>(kRelay0 + bank); }

// The pairs of one mode list: the rows, then the closing pairs (the 8-bit
// and binned lists clear 0xA4 as well).
std::vector<uint16_t> ModeListPairs(ModeList list) {
  std::vector<uint16_t> pairs;
  auto add = [&](uint8_t bank, uint8_t reg, uint8_t value) {
    pairs.push_back(RelayOf(bank));
    pairs.push_back(Sensor(reg, value));
  };
  for (const ModeRow& row : kModeRows) add(row.bank, row.reg, row.value[list]);
  for (const CommonRow& row : kCommonRows) add(row.bank, row.reg, row.value);
  const bool wide = list == kFullWide || list == kFullWideLowNoise;
  if (!wide) add(0, 0xA4, 0x00);
  add(0, 0xD4, 0x00);
  add(5, 0x01, 0x08);
  add(5, 0x02, 0x05);
  add(5, 0x03, 0x00);
  return pairs;
}

// The sizes of the three resolutions.
struct ModeSize {
  uint16_t width, height;
};
constexpr ModeSize kModeSizes[kModes] = {{kFullSize, kFullSize}, {1488, 1500}, {992, 998}};

// Line length by link (USB 3, USB 2), level (the last: 2 and above),
// resolution and sample width (8-bit, wide).  On USB 3 the full mode in
// low noise reads slower: kFullLowNoiseLines.
constexpr uint16_t kLineLengths[2][3][kModes][2] = {
    {{{1180, 2360}, {1500, 1500}, {740, 740}},
     {{790, 1580}, {1004, 1004}, {496, 496}},
     {{590, 1180}, {750, 750}, {370, 370}}},
    {{{14160, 28320}, {7080, 14160}, {4440, 8880}},
     {{9480, 18960}, {4740, 9480}, {2972, 5944}},
     {{7080, 14160}, {3540, 7080}, {2220, 4440}}},
};
constexpr uint16_t kFullLowNoiseLines[3][2] = {{1720, 3560}, {1152, 2384}, {860, 1780}};

// Region alignment: rows of 12, columns of 16, at least 96 x 24.
constexpr RegionRules kRegionRules{16, 12, 96, 24};

}  // namespace

CQM20Family::CQM20Family(const ModelDesc& row, Implcfg* cfg, const char* id,
                         const QM2xRegisters& map)
    : CSonyCmos(nullptr, kCameraTransferSize, kCameraBulkEndpoint, &row.pub, cfg, id), map_(map) {}

CQM20Family::~CQM20Family() { CloseUSB(); }

CQM21::CQM21(const ModelDesc& row, Implcfg* cfg, const char* id)
    : CQM20Family(row, cfg, id, kPlainMap) {
  res_index = &resolutionIndex;
  SetUpPipeline(row, cfg);
  heat = 4;
  windowWidth = kFullSize;
  windowHeight = kFullSize;
}

HRESULT CQM21::AfterFpgaReady() {
  const HRESULT hr = WriteReg(0x0400, 2);
  if (Succeeded(hr)) clk::SleepMs(100);
  return hr;
}

CQM20::CQM20(const ModelDesc& row, Implcfg* cfg, const char* id)
    : CQM20Family(row, cfg, id, kV4Map) {
  res_index = &resolutionIndex;
  SetUpPipeline(row, cfg);
  heat = 2;
}

HRESULT CQM20::DdrRealtime(int on) { return WriteReg(0xB600, on ? 0 : frameDivider); }

ImplQM21::~ImplQM21() = default;
ImplQM20::~ImplQM20() = default;

BaseImpl* CreateQM20(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplQM20>(id, cfg, model);
}

BaseImpl* CreateQM21(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplQM21>(id, cfg, model);
}

// --- Lists and geometry ---------------------------------------------------------------------

HRESULT CQM20Family::WriteList(const uint16_t* pairs, size_t words) {
  if (!map_.v4) return bWriteRegBulk(static_cast<uint32_t>(words * sizeof(uint16_t)), pairs);
  std::vector<uint16_t> triples;
  triples.reserve(words / 2 * 3);
  for (size_t i = 0; i + 1 < words; i += 2) {
    triples.push_back(kFpgaTarget);
    triples.push_back(pairs[i]);
    triples.push_back(pairs[i + 1]);
  }
  return bWriteHwBulk(static_cast<uint32_t>(triples.size() * sizeof(uint16_t)), triples.data());
}

HRESULT CQM20Family::WriteGeometry(uint32_t width, uint32_t height) {
  const bool wide = Wide();
  if (!map_.v4) return WriteFrameGeometry(width, height, PlainFrameBlock(wide));
  const auto w = static_cast<uint16_t>(width), h = static_cast<uint16_t>(height);
  return WriteFrameTiming(*this, w, h, wide, realtime != 0, PacketRows(uint32_t{w} * h, wide),
                          &frameDivider);
}

// --- Open and stream ------------------------------------------------------------------------

HRESULT CQM20Family::WriteSetupStart() {
  static constexpr uint16_t kSensorDefaults[] = {
      kRelay0, Sensor(0x40, 0x00), kRelay0, Sensor(0x41, 0x00), kRelay0, Sensor(0x42, 0x00),
      kRelay0, Sensor(0x43, 0x00), kRelay1, Sensor(0x9E, 0x01), kRelay0, Sensor(0x00, 0x04),
      kRelay0, Sensor(0x02, 0x10), kRelay0, Sensor(0x05, 0x01), kRelay0, Sensor(0xAE, 0x01),
      kRelay1, Sensor(0x13, 0x00)};
  std::vector<uint16_t> list(std::begin(kSensorDefaults), std::end(kSensorDefaults));
  list.push_back(map_.setup_last);
  list.push_back(0x9E);
  if (!map_.v4) {
    list.insert(list.begin(), {kPauseAddress, 256});
    return WriteRegTable(list.data(), list.size());
  }
  clk::SleepMs(50);
  const HRESULT hr = WriteReg(0x1F08, 2);
  if (Failed(hr)) return hr;
  clk::SleepMs(306);
  return WriteList(list.data(), list.size());
}

HRESULT CQM20Family::ResolutionSetup(uint32_t index) {
  Pipeline().InitPipeLineStep1(static_cast<uint8_t>(index));
  HRESULT hr = WriteSetupStart();
  if (Succeeded(hr)) hr = WriteReg(kWideRegister, Wide() ? 1 : 0);
  if (Succeeded(hr)) hr = SetHighFullwell(Pipeline().highFullwell);
  if (Succeeded(hr)) hr = WriteMode();
  if (Succeeded(hr)) hr = WriteReg(kRelay0, Sensor(0x4E, 0x00));
  if (Succeeded(hr)) hr = WriteReg(kRelay0, Sensor(0xA4, 0x00));
  if (Failed(hr)) return hr;
  clk::SleepMs(10);
  if (VideoMode()) {
    hr = WriteReg(map_.trigger, kContinuous);
    if (Failed(hr)) return hr;
  }
  return WriteReg(0xEE00, 1);
}

void CQM20Family::StopSensor() {
  WriteReg(map_.trigger, kStopped);
  WriteReg(kRelay0, Sensor(0x00, 0x01));
  SetFan(0);
}

HRESULT CQM20Family::WriteFullModeList() {
  const bool wide = Wide();
  const bool low_noise = LowNoise();
  const ModeList list = wide ? (low_noise ? kFullWideLowNoise : kFullWide)
                             : (low_noise ? kFull8LowNoise : kFull8);
  const std::vector<uint16_t> pairs = ModeListPairs(list);
  return WriteList(pairs.data(), pairs.size());
}

HRESULT CQM20Family::WriteMode() {
  const uint8_t mode = Index();
  if (mode >= kModes) return E_UNEXPECTED;
  HRESULT hr = S_OK;
  if (mode != 0 || map_.v4) hr = WriteReg(map_.resolution, mode);
  if (Failed(hr)) return hr;
  if (mode == 0) {
    hr = WriteReg(kRelay0, Sensor(0x01, 0x00));
    if (Succeeded(hr)) hr = WriteReg(map_.full_format, Wide() ? 2 : 1);
    if (Succeeded(hr)) hr = WriteFullModeList();
  } else {
    const std::vector<uint16_t> pairs = ModeListPairs(mode == 1 ? kBinned2 : kBinned3);
    hr = WriteList(pairs.data(), pairs.size());
  }
  if (Failed(hr)) return hr;
  return WriteWindow(kModeSizes[mode].width, kModeSizes[mode].height, 0, 0);
}

// --- Exposure, gain, speed --------------------------------------------------------------------

// The exposure in lines of the line length at 72 clocks a microsecond.  Up
// to a frame's worth of lines the frame keeps the window's height plus 48
// and the shutter line moves (counted in lines in the full low-noise and
// 2x2 modes, in line pairs otherwise); longer exposures stretch the frame.
// 72 t reaches 2.6e11 at the longest exposure: the sums are 64-bit.
HRESULT CQM20Family::SetExpoTime(uint32_t microseconds) {
  const uint64_t line = lineLength;
  const uint64_t lines =
      line == 0 ? 1 : std::max<uint64_t>((line / 2 + kPixelClockMHz * microseconds) / line, 1);
  const uint64_t frame = uint64_t{windowHeight} + 48;
  uint64_t vmax = frame;
  uint8_t shutter_low = 0x03, shutter_high = 0x00;
  if (lines + 3 >= frame) {
    vmax = lines + 3;
  } else {
    const uint64_t shutter = frame - lines;
    const uint8_t mode = Index();
    const unsigned shift = (mode == 0 && LowNoise()) || mode == 1 ? 0 : 1;
    shutter_low = static_cast<uint8_t>((shutter >> shift) & 0xFF);
    shutter_high = static_cast<uint8_t>((shutter >> (8 + shift)) & 0x7F);
  }
  // Two's complement of the difference when the frame is shorter than the
  // readout: the FPGA takes the 48-bit word as it comes.
  const uint64_t timer = line * vmax - kReadoutClocks;
  const uint16_t pairs[] = {kRelay0,         Sensor(0x16, shutter_low),
                            kRelay0,         Sensor(0x17, shutter_high),
                            map_.vmax[0],    static_cast<uint16_t>(vmax >> 16),
                            map_.vmax[1],    static_cast<uint16_t>(vmax & 0xFFFF),
                            map_.timer[0],   static_cast<uint16_t>((timer >> 32) & 0xFFFF),
                            map_.timer[1],   static_cast<uint16_t>((timer >> 16) & 0xFFFF),
                            map_.timer[2],   static_cast<uint16_t>(timer & 0xFFFF)};
  return WriteList(pairs);
}

// The sensor's gain code is 4095 - 409500 / gain: 0 at 100 %.
HRESULT CQM20Family::SetExpoGain(uint16_t percent) {
  // Gains are percentages of at least 100; 0 would divide by zero.
  if (percent < 100) return E_INVALIDARG;
  const uint16_t code = static_cast<uint16_t>(4095 - 409500 / percent);
  const uint16_t pairs[] = {kRelay0, Sensor(0x30, code & 0xFF), kRelay0,
                            Sensor(0x31, (code >> 8) & 0x0F)};
  return WriteList(pairs);
}

HRESULT CQM20Family::SetSpeed(uint16_t level) {
  WriteGeometry(windowWidth, windowHeight);
  const bool usb2 = IsUsb2();
  const bool wide = Wide();
  const size_t row = std::min<uint16_t>(level, 2);
  const size_t mode = std::min<size_t>(Index(), kModes - 1);
  lineLength = (!usb2 && mode == 0 && LowNoise()) ? kFullLowNoiseLines[row][wide ? 1 : 0]
                                                  : kLineLengths[usb2 ? 1 : 0][row][mode][wide];
  return WriteReg(map_.line_length, static_cast<uint16_t>(lineLength));
}

void CQM20Family::SetPixelFormat(int) {
  if (Index() == 0) WriteMode();
  WriteReg(kWideRegister, Wide() ? 1 : 0);
  WriteGeometry(windowWidth, windowHeight);
  Pipeline().PlbSetSpeed(Pipeline().speed, true);
}

// --- Trigger ----------------------------------------------------------------------------------

void CQM20Family::ApplyTriggerMode() {
  Trigger(VideoMode() ? kContinuous : kStopped);
  clk::SleepMs(20);
  SendFlushRequest();
  clk::SleepMs(30);
}

HRESULT CQM20Family::Trigger(uint16_t n) {
  const uint16_t run = map_.trigger;
  const uint16_t hold = map_.frame_control;
  HRESULT hr;
  if (n == 1 && Pipeline().PlbExpoTime() > kLongExposureUs) {
    // A long single exposure runs with the sensor's own shutter: started,
    // the frame memory emptied, then released.
    const uint16_t start[] = {kRelay0, Sensor(0x02, 0x10), run,  0, run, 1, kPauseAddress, 10,
                              run,     0,                  kRelay0, Sensor(0x02, 0x11),
                              hold,    1,                  kPauseAddress, 1};
    std::vector<uint16_t> release = {kPauseAddress, 10, run, 1, kPauseAddress, 5,
                                     kRelay1,       Sensor(0x9E, 0x05)};
    // The V4 frame memory needs the sensor's first rows before it holds.
    if (map_.v4) release.insert(release.end(), {kPauseAddress, 100});
    release.insert(release.end(), {hold, 1});
    hr = WriteRegTable(start, std::size(start));
    if (Succeeded(hr)) hr = DdrFlush();
    if (Succeeded(hr)) hr = WriteRegTable(release.data(), release.size());
    return Failed(hr) ? hr : S_OK;
  }
  const uint16_t arm[] = {hold, 0, kRelay0, Sensor(0x02, 0x10), kRelay1, Sensor(0x9E, 0x01),
                          run,  0, kPauseAddress, 1};
  hr = WriteRegTable(arm, std::size(arm));
  if (Succeeded(hr)) hr = DdrFlush();
  if (Failed(hr)) return hr;
  clk::SleepMs(10);
  hr = WriteReg(run, n);
  return Failed(hr) ? hr : S_OK;
}

HRESULT CQM20Family::DdrFlush() { return FlushFrameMemory(); }

// --- Region of interest -----------------------------------------------------------------------

Rect CQM20Family::NormalizeRoi(const Rect& roi) {
  int32_t width = 0, height = 0;
  Pipeline().OutputSize(&width, &height);
  return AlignRegion(roi, width, height, kRegionRules);
}

HRESULT CQM20Family::WriteRoiRegs(const Rect& roi) {
  Rect r = roi;
  if (r.IsEmpty()) {
    Pipeline().OutputSize(&r.right, &r.bottom);
    r.left = r.top = 0;
  }
  return WriteWindow(static_cast<uint32_t>(r.Width()), static_cast<uint32_t>(r.Height()),
                     static_cast<uint32_t>(r.left), static_cast<uint32_t>(r.top));
}

HRESULT CQM20Family::WriteWindow(uint32_t width, uint32_t height, uint32_t left, uint32_t top) {
  HRESULT hr = WriteGeometry(width, height);
  if (Failed(hr)) return hr;
  windowWidth = width;
  windowHeight = height;
  const uint8_t mode = Index();
  std::vector<uint16_t> pairs;
  auto add = [&](uint16_t address, uint32_t value) {
    pairs.push_back(address);
    pairs.push_back(static_cast<uint16_t>(value));
  };
  auto sensor = [&](uint16_t relay, uint8_t reg, uint32_t value) {
    add(relay, Sensor(reg, static_cast<uint8_t>(value)));
  };
  if (mode == 0) {
    const uint32_t columns = width + 40, first_row = top + 15, rows = height + 11;
    sensor(kRelay0, 0x05, 0x01);
    sensor(kRelay0, 0xA5, 0x01);
    sensor(kRelay1, 0x87, 0x04);
    sensor(kRelay0, 0xA6, (left >> 4) & 0xFF);
    sensor(kRelay0, 0xA7, (left >> 12) & 1);
    sensor(kRelay1, 0x8C, columns & 0xFF);
    sensor(kRelay1, 0x8D, (columns >> 8) & 0x7F);
    sensor(kRelay0, 0x06, first_row & 0xFF);
    sensor(kRelay0, 0x07, (first_row >> 8) & 0x3F);
    sensor(kRelay0, 0x08, rows & 0xFF);
    sensor(kRelay0, 0x09, (rows >> 8) & 0x3F);
    add(map_.window[0], width >> 2);
    add(map_.window[1], height);
    add(map_.window[2], 1);
    add(map_.window[3], LowNoise() ? 17 : 19);
  } else {
    const bool binned2 = mode == 1;
    const uint32_t first_row = (binned2 ? 2 : 3) * top + 15;
    const uint32_t rows = height + (binned2 ? 11 : 25);
    sensor(kRelay0, 0x05, 0x01);
    sensor(kRelay0, 0xA5, 0x00);
    sensor(kRelay1, 0x87, 0x00);
    sensor(kRelay0, 0x06, first_row & 0xFF);
    sensor(kRelay0, 0x07, (first_row >> 8) & 0x3F);
    sensor(kRelay0, 0x08, rows & 0xFF);
    sensor(kRelay0, 0x09, (rows >> 8) & 0x3F);
    add(map_.window[0], width >> 2);
    add(map_.window[1], height);
    add(map_.window[2], (left + 4) >> 2);
    add(map_.window[3], binned2 ? 11 : 13);
  }
  hr = WriteList(pairs.data(), pairs.size());
  if (Failed(hr)) return hr;
  return Pipeline().PlbSetSpeed(Pipeline().speed, true);
}

// --- Cooling, heater and sensor controls ------------------------------------------------------

HRESULT CQM20Family::SetHeat(uint16_t level) { return WriteHeater(*map_.cooling, level); }

HRESULT CQM20Family::SetTEC(int on) { return WriteTec(*map_.cooling, on); }

HRESULT CQM20Family::SetTECTarget(int target, int) {
  return WriteTecTarget(*map_.cooling, static_cast<uint16_t>(target));
}

HRESULT CQM20Family::SetFan(uint16_t speed_level) { return WriteFan(*map_.cooling, speed_level); }

HRESULT CQM20Family::SetCG(int level, int) {
  return WriteReg(kRelay0, Sensor(0x2D, level != 0 ? 1 : 0));
}

HRESULT CQM20Family::SetBlackLevel(uint16_t level) {
  // The sensor takes the level in 14-bit units with half a step of offset.
  const uint32_t value = Wide() ? level : level * 64u + 32u;
  const uint8_t low = value & 0xFF, high = (value >> 8) & 0x3F;
  const uint16_t pairs[] = {kRelay0, Sensor(0x40, low),  kRelay0, Sensor(0x41, high),
                            kRelay0, Sensor(0x42, low),  kRelay0, Sensor(0x43, high)};
  return WriteList(pairs);
}

HRESULT CQM20Family::GetTemperature(int16_t* tenths) {
  return ReadCoolingTemperature(*map_.cooling, tenths);
}

// Low noise changes the full mode's readout only: its mode list for the new
// state and format, the window's last word, and the speed for it.
HRESULT CQM20Family::SetLowNoise(int) {
  if (Index() != 0) return S_OK;
  HRESULT hr = WriteFullModeList();
  if (Succeeded(hr)) hr = WriteReg(map_.window[3], LowNoise() ? 17 : 19);
  if (Succeeded(hr)) hr = Pipeline().PlbSetSpeed(Pipeline().speed, true);
  return Failed(hr) ? hr : S_OK;
}

HRESULT CQM20Family::SetHighFullwell(int) {
  return WriteReg(kRelay6, Sensor(0x7F, Pipeline().highFullwell ? 0x22 : 0x00));
}

HRESULT CQM20Family::ReadFpgaVersion(uint16_t* version) { return ReadReg(0xFEFF, version); }

}  // namespace zecam
