// Camera models QM03 and QM06: the register sequences of the V2 FPGA.

#include "device/qm03.h"

#include <algorithm>

#include "device/model_factories.h"

namespace zecam {
namespace {

using namespace qm02reg;

constexpr uint8_t kResolutions = 4;
constexpr WindowSize kFullSizes[kResolutions] = {
    {5440, 3648}, {4080, 2160}, {2736, 1824}, {1824, 1216}};

// The window's width unit of each mode, and the row word's offset.  The
// column word counts from 11 units left of the window.
constexpr uint16_t kWidthUnits[kResolutions] = {10, 10, 6, 4};
constexpr uint16_t kRowOffsets[kResolutions] = {40, 16, 14, 14};
constexpr uint16_t kColumnOffsetUnits = 11;

// Line length by level (the last row: level 3 and above), link, resolution
// and sample width.
constexpr uint16_t kLineLengths[4][2][kResolutions][2] = {
    {{{1440, 2940}, {1050, 2100}, {510, 870}, {420, 420}},
     {{14400, 28800}, {10260, 20520}, {4200, 8400}, {2400, 4800}}},
    {{{960, 1920}, {690, 1380}, {360, 540}, {270, 270}},
     {{9600, 19200}, {6840, 13680}, {2700, 5400}, {1200, 2400}}},
    {{{720, 1440}, {526, 1050}, {270, 450}, {210, 210}},
     {{7200, 14400}, {5400, 10800}, {1960, 3920}, {840, 1680}}},
    {{{736, 736}, {736, 736}, {736, 736}, {736, 736}},
     {{736, 1472}, {736, 1472}, {736, 1472}, {736, 1472}}},
};

// The full mode's wide frame is as long as the sensor reads it, whatever
// the window.
constexpr uint32_t kWideFullFrameLines = 3728;

// Region alignment: columns of 80 in the full and crop modes, of 48 binned
// (whole width units either way); the full mode's region is at least 1800
// lines high.
constexpr int32_t kFullColumnUnit = 80;
constexpr int32_t kBinnedColumnUnit = 48;
constexpr int32_t kMinRegionHeight = 1800;

}  // namespace

CQM03::CQM03(const ModelDesc& row, Implcfg* cfg, const char* id) : CQM02FamilyV2(row, cfg, id) {
  res_index = &resolutionIndex;
  SetUpPipeline(row, cfg);
}

CQM06::CQM06(const ModelDesc& row, Implcfg* cfg, const char* id) : CQM02FamilyV2(row, cfg, id) {
  res_index = &resolutionIndex;
  SetUpPipeline(row, cfg);
}

ImplQM03::~ImplQM03() = default;
ImplQM06::~ImplQM06() = default;

BaseImpl* CreateQM03(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplQM03>(id, cfg, model);
}

BaseImpl* CreateQM06(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplQM06>(id, cfg, model);
}

// --- Mode set-up ---------------------------------------------------------------------------------

HRESULT CQM02FamilyV2::ResolutionSetup(uint32_t index) {
  Pipeline().InitPipeLineStep1(static_cast<uint8_t>(index));
  return SetupMode();
}

void CQM02FamilyV2::SwitchStillMode(uint32_t index) {
  Pipeline().resolutionIndex = static_cast<uint8_t>(index);
  SetupMode();
}

HRESULT CQM02FamilyV2::SetupMode() {
  HRESULT hr = WriteStartupList();
  if (Failed(hr)) return hr;
  WriteSampleWidthAndClearTriggers();
  const uint8_t index = Index();
  if (index < kResolutions) {
    const RegisterList mode = ModeList(index, FullFrameModeV2(Wide()));
    WriteRegTable(mode.data(), mode.size());
    SetupWindow(kFullSizes[index].width, kFullSizes[index].height, 0, 0);
  }
  hr = WriteStartList();
  if (Failed(hr)) return hr;
  if (VideoMode()) Trigger(kContinuous);
  return WriteReg(kFanRegister, Pipeline().fanSpeed);
}

HRESULT CQM02FamilyV2::SetupWindow(uint16_t width, uint16_t height, uint16_t left, uint16_t top) {
  const uint8_t index = Index();
  if (index < kResolutions) {
    const uint16_t unit = kWidthUnits[index];
    const auto columns = static_cast<uint16_t>(width / unit);
    const auto column = static_cast<uint16_t>((left + kColumnOffsetUnits * unit) / unit);
    if (index == 0 && !Wide()) {
      // The sensor places the rows; the FPGA's row word stays at the origin.
      RegisterList list;
      AddVerticalWindow(list, height, top);
      list.Fpga(0xA200, columns)
          .Fpga(0xA400, height)
          .Fpga(0xA600, column)
          .Fpga(0xA800, kRowOffsets[0]);
      WriteRegTable(list.data(), list.size());
    } else {
      WriteReg(0xA200, columns);
      WriteReg(0xA400, height);
      WriteReg(0xA600, column);
      WriteReg(0xA800, static_cast<uint16_t>(top + kRowOffsets[index]));
    }
    if (index == 0) fullFrameHeight = height;
  }
  return Pipeline().PlbSetSpeed(Pipeline().speed, true);
}

Rect CQM02FamilyV2::NormalizeRoi(const Rect& roi) {
  return NormalizeRegion(roi, Index() < 2 ? kFullColumnUnit : kBinnedColumnUnit, kMinRegionHeight);
}

HRESULT CQM02FamilyV2::WriteRoiRegs(const Rect& roi) {
  Rect r = roi;
  if (r.IsEmpty()) {
    const WindowSize full = kFullSizes[std::min<uint8_t>(Index(), kResolutions - 1)];
    r = Rect{0, 0, full.width, full.height};
  }
  return SetupWindow(static_cast<uint16_t>(r.Width()), static_cast<uint16_t>(r.Height()),
                     static_cast<uint16_t>(r.left), static_cast<uint16_t>(r.top));
}

// --- Speed, exposure, sample width ------------------------------------------------------------

HRESULT CQM02FamilyV2::SetSpeed(uint16_t level) {
  lineLength = LineLengthFrom(kLineLengths, level, IsUsb2(), Index(), Wide());
  return WriteReg(0x8000, static_cast<uint16_t>(lineLength));
}

HRESULT CQM02FamilyV2::SetExpoTime(uint32_t microseconds) {
  return WriteRoundedExposure(microseconds, Wide() ? kWideFullFrameLines : fullFrameHeight + 80u);
}

// The camera's stream is held (legacy stop) while the mode changes, and the
// frame memory emptied of frames of the old width before it runs again.
void CQM02FamilyV2::SetPixelFormat(int) {
  bLegacyInit(0);
  SetupMode();
  Pipeline().PlbRefreshExpoGain();
  Pipeline().PlbRefreshExpoTime();
  SendFlushRequest();
  bLegacyInit(3);
}

HRESULT CQM02FamilyV2::GetTemperature(int16_t* tenths) { return BoardTemperature(tenths); }

}  // namespace zecam
