// What the five cameras of the 5440 x 3648 sensor send alike.

#include "device/qm02_family.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "api/clock.h"

namespace zecam {
namespace {

using namespace qm02reg;
using usbproto::kPauseAddress;

// The sensor's start-up pairs, to the relay registers of banks 0, 3, 5 and 6.
constexpr uint16_t kStartupPairs[] = {
    0x1000, 0x5837, 0x1000, 0x5A2B, 0x1003, 0x1211, 0x1003, 0x5500, 0x1003, 0x8100, 0x1005,
    0x2E02, 0x1005, 0x300B, 0x1005, 0x310B, 0x1005, 0x320B, 0x1005, 0x330B, 0x1005, 0x340B,
    0x1005, 0x350B, 0x1005, 0x3F1D, 0x1005, 0x411D, 0x1005, 0x4500, 0x1005, 0x4902, 0x1005,
    0x4B00, 0x1005, 0x5502, 0x1005, 0x6305, 0x1005, 0xA400, 0x1005, 0xA507, 0x1005, 0xAA00,
    0x1005, 0xD116, 0x1005, 0xD215, 0x1005, 0xD314, 0x1006, 0x5C01, 0x1006, 0x5E01};
static_assert(std::size(kStartupPairs) == 2 * 27, "27 start-up pairs");

// Into standby (sensor 0x00 = 0x03) with its settling pauses, then the pairs.
constexpr std::array<uint16_t, 60> StartupList() {
  std::array<uint16_t, 60> list{kPauseAddress,          100,           kRelay,
                                SensorWord(0x00, 0x03), kPauseAddress, 10};
  for (size_t i = 0; i < std::size(kStartupPairs); ++i) list[6 + i] = kStartupPairs[i];
  return list;
}
constexpr std::array<uint16_t, 60> kStartupList = StartupList();

// Out of standby and running.
constexpr uint16_t kStartList[] = {kRelay, SensorWord(0x00, 0x02), kPauseAddress, 10,
                                   kRelay, SensorWord(0x00, 0x00), kPauseAddress, 30,
                                   kRelay, SensorWord(0x01, 0x11)};

// Frame lengths in lines of the crop and binned modes; the 3x3 mode also
// needs 8 lines of exposure at least.
constexpr uint32_t kCropFrameLines = 2240;
constexpr uint32_t kBinned2FrameLines = 3713;
constexpr uint32_t kBinned3FrameLines = 3744;
constexpr uint64_t kBinned3MinLines = 8;
// The shutter stays this many lines into a frame that an exposure stretches.
constexpr uint32_t kShutterMargin = 15;

constexpr int32_t kSensorWidth = 5440;
constexpr int32_t kSensorHeight = 3648;
constexpr int32_t kRowUnit = 4;
constexpr int32_t kMinRegionWidth = 240;

// Region edges are computed in 64 bits and kept within 32: a region far off
// the sensor stays far off, without overflow.
int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
int32_t AlignDown(int32_t v, int32_t unit) {
  return Saturate(v - ((int64_t{v} % unit) + unit) % unit);
}
int32_t AlignUp(int32_t v, int32_t unit) {
  const int64_t rest = ((int64_t{v} % unit) + unit) % unit;
  return Saturate(rest == 0 ? int64_t{v} : int64_t{v} - rest + unit);
}

}  // namespace

// --- Register lists -----------------------------------------------------------------------

RegisterList& RegisterList::Fpga(uint16_t address, uint16_t value) {
  words_.insert(words_.end(), {address, value});
  return *this;
}

RegisterList& RegisterList::Sensor(uint8_t reg, uint8_t value) {
  return Fpga(kRelay, SensorWord(reg, value));
}

RegisterList& RegisterList::Pause(uint16_t ms) { return Fpga(kPauseAddress, ms); }

void CQM02Family::AddReadoutMode(RegisterList& list, const ReadoutMode& mode) {
  for (uint8_t i = 0; i < 5; ++i) list.Sensor(static_cast<uint8_t>(0x03 + i), mode.value[i]);
}

RegisterList CQM02Family::ModeList(uint8_t index, const ReadoutMode& full) {
  static constexpr const ReadoutMode* kPartialModes[] = {&kCropMode, &kBinned2Mode, &kBinned3Mode};
  RegisterList list;
  AddReadoutMode(list, index == 0 ? full : *kPartialModes[index - 1]);
  list.Fpga(kModeRegister, index);
  return list;
}

void CQM02Family::AddVerticalWindow(RegisterList& list, uint16_t height, uint16_t top) {
  const int32_t blanking = (kSensorHeight - height) / 2;
  list.Sensor(0x6F, top & 0xFF)
      .Sensor(0x70, (top >> 8) & 0x0F)
      .Sensor(0x71, static_cast<uint8_t>(blanking & 0xFF))
      .Sensor(0x72, static_cast<uint8_t>((blanking >> 8) & 0x07));
}

// --- Life cycle ---------------------------------------------------------------------------

CQM02Family::CQM02Family(const ModelDesc& row, Implcfg* cfg, const char* id)
    : CSonyCmos(nullptr, kCameraTransferSize, kCameraBulkEndpoint, &row.pub, cfg, id) {}

CQM02Family::~CQM02Family() { CloseUSB(); }

// --- Start-up -----------------------------------------------------------------------------

HRESULT CQM02Family::WriteStartupPairs() {
  return WriteRegTable(kStartupPairs, std::size(kStartupPairs));
}

HRESULT CQM02Family::WriteStartupList() {
  return WriteRegTable(kStartupList.data(), kStartupList.size());
}

void CQM02Family::WriteSampleWidthAndClearTriggers() {
  WriteReg(kWideRegister, Wide() ? 1 : 0);
  WriteReg(kRelay, SensorWord(0x02, 0x00));
  WriteReg(kRelay, SensorWord(0x08, 0x00));
  WriteReg(kRelay, SensorWord(0x1A, 0x00));
}

HRESULT CQM02Family::WriteStartList() { return WriteRegTable(kStartList, std::size(kStartList)); }

// --- Exposure and gain --------------------------------------------------------------------

// 48 sensor clocks a microsecond; the exposure is rounded to whole lines.
HRESULT CQM02Family::WriteRoundedExposure(uint32_t microseconds, uint32_t full_frame_lines) {
  uint64_t lines = 4;
  if (lineLength > 0) {
    const uint64_t line = static_cast<uint64_t>(lineLength);
    const uint64_t quotient = (48 * uint64_t{microseconds} + line / 2) / line;
    if (quotient >= 4 && quotient <= UINT32_MAX) lines = quotient;
  }
  switch (Index()) {
    case 0:
      return WriteExposure(lines, full_frame_lines);
    case 1:
      return WriteExposure(lines, kCropFrameLines);
    case 2:
      return WriteExposure(lines, kBinned2FrameLines);
    default:
      if (lines < kBinned3MinLines)
        return WriteShutter(kBinned3FrameLines - kBinned3MinLines, kBinned3FrameLines);
      return WriteExposure(lines, kBinned3FrameLines);
  }
}

HRESULT CQM02Family::WriteExposure(uint64_t lines, uint32_t frame_lines) {
  if (lines + kShutterMargin < frame_lines)
    return WriteShutter(static_cast<uint32_t>(frame_lines - lines), frame_lines);
  if (lines > UINT32_MAX - kShutterMargin) return WriteShutter(kShutterMargin, UINT32_MAX);
  return WriteShutter(kShutterMargin, static_cast<uint32_t>(lines + kShutterMargin));
}

HRESULT CQM02Family::WriteShutter(uint32_t shutter, uint32_t frame_lines) {
  RegisterList list;
  list.Sensor(0x0B, shutter & 0xFF)
      .Sensor(0x0C, (shutter >> 8) & 0xFF)
      .Fpga(0x4000, static_cast<uint16_t>(frame_lines >> 16))
      .Fpga(0x5000, static_cast<uint16_t>(frame_lines & 0xFFFF));
  return WriteRegTable(list.data(), list.size());
}

// The 11-bit gain code is 2048 - 204800 / gain: 0 at 100 %, 1024 at 200 %.
// The sensor takes the low 11 bits of the negative quotient, which are the
// same.
HRESULT CQM02Family::SetExpoGain(uint16_t percent) {
  // Gains are percentages of at least 100; 0 would divide by zero.
  if (percent < 100) return E_INVALIDARG;
  const int32_t code = -204800 / percent;
  WriteReg(kRelay, SensorWord(0x09, static_cast<uint8_t>(code & 0xFF)));
  return WriteReg(kRelay, SensorWord(0x0A, static_cast<uint8_t>((code >> 8) & 0x07)));
}

// The sensor takes the level in 10-bit units: a quarter of a 12-bit level,
// four times an 8-bit one.
HRESULT CQM02Family::SetBlackLevel(uint16_t level) {
  const uint32_t units = Wide() ? level >> 2 : 4u * level;
  return WriteReg(kRelay, SensorWord(0x45, static_cast<uint8_t>(units & 0xFF)));
}

// --- Trigger, fan, temperature ------------------------------------------------------------

void CQM02Family::ApplyTriggerMode() {
  Trigger(VideoMode() ? kContinuous : kStopped);
  clk::SleepMs(20);
  SendFlushRequest();
  clk::SleepMs(30);
}

HRESULT CQM02Family::WriteTriggerCount(uint16_t count) {
  const HRESULT hr = WriteReg(kTriggerRegister, kStopped);
  if (Failed(hr)) return hr;
  clk::SleepMs(10);
  return WriteReg(kTriggerRegister, count);
}

HRESULT CQM02Family::SetFan(uint16_t speed) { return WriteReg(kFanRegister, speed); }

void CQM02Family::StopSensorAndFan() {
  WriteReg(kFanRegister, 0);
  Trigger(kStopped);
}

// A failed request reads as far below absolute zero, which is no reading.
HRESULT CQM02Family::BoardTemperature(int16_t* tenths) {
  if (tenths == nullptr) return E_POINTER;
  return CelsiusToTenths(ReadBoardTemperature(), tenths);
}

HRESULT CQM02Family::ReadFpgaVersion(uint16_t* version) { return ReadReg(0xFEFF, version); }

// --- Region of interest -------------------------------------------------------------------

Rect CQM02Family::NormalizeRegion(const Rect& roi, int32_t column_unit, int32_t min_height) {
  const bool full_mode = Index() == 0;
  if (full_mode && roi.IsEmpty()) return Rect{0, 0, kSensorWidth, kSensorHeight};
  Rect r{AlignDown(roi.left, column_unit), AlignDown(roi.top, kRowUnit),
         AlignUp(roi.right, column_unit), AlignUp(roi.bottom, kRowUnit)};
  if (!full_mode) return r;
  if (int64_t{r.right} - r.left < kMinRegionWidth) {
    if (r.left < int64_t{kSensorWidth} - r.right)
      r.right = Saturate(int64_t{r.left} + kMinRegionWidth);
    else
      r.left = Saturate(int64_t{r.right} - kMinRegionWidth);
  }
  if (int64_t{r.bottom} - r.top < min_height) {
    if (r.top >= int64_t{kSensorHeight} - r.bottom)
      r.top = Saturate(int64_t{r.bottom} - min_height);
    else
      r.bottom = Saturate(int64_t{r.top} + min_height);
  }
  return r;
}

}  // namespace zecam
