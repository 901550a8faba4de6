// Camera model QM04: the register sequences of the plain register map.

#include "device/qm04.h"

#include <algorithm>
#include <iterator>

#include "api/clock.h"
#include "device/model_factories.h"

namespace zecam {
namespace {

using namespace qm02reg;
using usbproto::kPauseAddress;

constexpr uint8_t kResolutions = 3;

// Each resolution's readout mode and the FPGA's window words for it: width
// in units (10, 6 and 4 samples), height, column and row.
struct ModeTable {
  ReadoutMode mode;
  uint16_t window[4];
};
constexpr ModeTable kModeTables[kResolutions] = {
    {FullFrameModeV2(true), {0x0220, 0x0E40, 0x000F, 0x0029}},
    {kBinned2Mode, {0x01C8, 0x0720, 0x000B, 0x000F}},
    {kBinned3Mode, {0x01C8, 0x04C0, 0x000B, 0x000F}},
};

// The sensor's registers cleared and its black level set, then its start.
constexpr uint16_t kSensorStart[] = {
    kRelay, SensorWord(0x08, 0x00), kRelay,        SensorWord(0x0D, 0x00),
    kRelay, SensorWord(0x0E, 0x00), kRelay,        SensorWord(0x0F, 0x00),
    kRelay, SensorWord(0x10, 0x00), kRelay,        SensorWord(0x11, 0x00),
    kRelay, SensorWord(0x1A, 0x00), kRelay,        SensorWord(0x45, 0x01),
    kRelay, SensorWord(0x6F, 0x00), kRelay,        SensorWord(0x70, 0x00),
    kRelay, SensorWord(0x71, 0x00), kRelay,        SensorWord(0x72, 0x00),
    kRelay, SensorWord(0x00, 0x02), kPauseAddress, 10,
    kRelay, SensorWord(0x00, 0x00), kPauseAddress, 30,
    kRelay, SensorWord(0x01, 0x11), kPauseAddress, 20};
static_assert(std::size(kSensorStart) == 36, "36 words");

// The exposure the start-up sets, and how long the sensor runs once before
// it is stopped for the stream's own start.
constexpr uint32_t kStartupExposureUs = 1000;
constexpr int64_t kStartupRunMs = 600;

// Line length by level (the last row: level 3 and above), link, resolution
// and sample width.
constexpr uint16_t kLineLengths[4][2][kResolutions][2] = {
    {{{1472, 2944}, {516, 860}, {428, 428}}, {{14716, 29432}, {3696, 7392}, {1632, 3264}}},
    {{{994, 1988}, {348, 580}, {288, 288}}, {{9934, 19868}, {2494, 4988}, {1100, 2200}}},
    {{{736, 1472}, {258, 430}, {214, 214}}, {{7358, 14716}, {1848, 3696}, {816, 1632}}},
    {{{736, 736}, {736, 736}, {736, 736}}, {{736, 1472}, {736, 1472}, {736, 1472}}},
};

// Exposure in each mode: the clocks the readout takes off the exposure and
// the frame length in lines; the fewest lines an exposure may have.
struct ExposureTiming {
  uint64_t readout_clocks;
  uint32_t frame_lines;
  uint64_t min_lines;
};
constexpr ExposureTiming kExposureTimings[kResolutions] = {
    {209, 3728, 4}, {157, 3713, 4}, {135, 3744, 8}};

}  // namespace

CQM04::CQM04(const ModelDesc& row, Implcfg* cfg, const char* id) : CQM02Family(row, cfg, id) {
  res_index = &resolutionIndex;
  SetUpPipeline(row, cfg);
}

ImplQM04::~ImplQM04() = default;

BaseImpl* CreateQM04(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplQM04>(id, cfg, model);
}

// --- Stream start and stills ---------------------------------------------------------------

HRESULT CQM04::ResolutionSetup(uint32_t index) {
  InitPipeLineStep1(static_cast<uint8_t>(index));
  HRESULT hr = WriteStartupPairs();
  if (Failed(hr)) return hr;
  WriteReg(kWideRegister, Wide() ? 1 : 0);
  WriteReg(kRelay, SensorWord(0x02, 0x00));
  SetupMode();
  hr = WriteRegTable(kSensorStart, std::size(kSensorStart));
  if (Failed(hr)) return hr;
  SetExpoTime(kStartupExposureUs);
  Trigger(kContinuous);
  clk::SleepMs(kStartupRunMs);
  Trigger(kStopped);
  if (VideoMode()) Trigger(kContinuous);
  return WriteReg(kFanRegister, fanSpeed != 0 ? 1 : 0);
}

void CQM04::SwitchStillMode(uint32_t index) {
  resolutionIndex = static_cast<uint8_t>(index);
  Trigger(kStopped);
  WriteReg(kRelay, SensorWord(0x00, 0x03));
  SetupMode();
  PlbRefreshExpoGain();
  WriteStartList();
  Trigger(kContinuous);
}

HRESULT CQM04::SetupMode() {
  if (resolutionIndex < kResolutions) {
    const ModeTable& table = kModeTables[resolutionIndex];
    RegisterList list;
    AddReadoutMode(list, table.mode);
    list.Fpga(0xA200, table.window[0])
        .Fpga(0xA400, table.window[1])
        .Fpga(0xA600, table.window[2])
        .Fpga(0xA800, table.window[3])
        .Fpga(kModeRegister, resolutionIndex);
    WriteRegTable(list.data(), list.size());
  }
  return PlbSetSpeed(speed, true);
}

// --- Speed, exposure, sample width ----------------------------------------------------------

HRESULT CQM04::SetSpeed(uint16_t level) {
  lineLength = LineLengthFrom(kLineLengths, level, IsUsb2(), resolutionIndex, Wide());
  return WriteReg(0x8000, static_cast<uint16_t>(lineLength));
}

// The exposure counts from the end of the readout: the mode's readout
// clocks come off the exposure's clocks before they are cut into lines.
HRESULT CQM04::SetExpoTime(uint32_t microseconds) {
  const ExposureTiming& timing =
      kExposureTimings[resolutionIndex < kResolutions ? resolutionIndex : 0];
  const uint64_t clocks = 48 * uint64_t{microseconds};
  const uint64_t lines = clocks > timing.readout_clocks && lineLength > 0
                             ? (clocks - timing.readout_clocks) / static_cast<uint64_t>(lineLength)
                             : 0;
  if (lines < timing.min_lines)
    return WriteShutter(timing.frame_lines - static_cast<uint32_t>(timing.min_lines),
                        timing.frame_lines);
  return WriteExposure(lines, timing.frame_lines);
}

void CQM04::SetPixelFormat(int wide) {
  WriteReg(kWideRegister, static_cast<uint16_t>(wide & 0xFF));
  PlbSetSpeed(speed, true);
}

HRESULT CQM04::SetFan(uint16_t speed_level) {
  return WriteReg(kFanRegister, speed_level != 0 ? 1 : 0);
}

int CQM04::PlbReadFrame(RawFrame& frame, int width, int height, const Rect*,
                        const RunFlag* running) {
  return PlUsb<CQM04>::PlbReadFrame(frame, width, height, nullptr, running);
}

}  // namespace zecam
