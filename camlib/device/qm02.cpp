// Camera models QM02 and QM05: the register sequences of the V3 FPGA.

#include "device/qm02.h"

#include <algorithm>
#include <iterator>

#include "api/clock.h"
#include "device/model_factories.h"

namespace zecam {
namespace {

using namespace qm02reg;
using usbproto::kPauseAddress;

// Taken to 0 and back to 1 around window changes: SetupWindow holds it at 0 while the frame
// geometry is written, and kLatch toggles it again each time a trigger sequence needs it.
constexpr uint16_t kLatchRegister = 0xE800;
// A single frame longer than this is exposed with the long-exposure start.
constexpr uint32_t kLongExposureUs = 5000000;

// Bounds the per-mode tables below. An index at or above it has no window, so StartMode and
// WriteWindowWords test for it and WriteRoiRegs clamps to the last mode.
constexpr uint8_t kResolutions = 4;
constexpr WindowSize kFullSizes[kResolutions] = {
    {5440, 3648}, {4096, 2160}, {2736, 1824}, {1824, 1216}};

// Where each mode's window starts in the FPGA's words: the column word is
// left / 4 + `column`, the row word top + `row`.
struct WindowOrigin {
  uint16_t column;
  uint16_t row;
};
// At resolution 0, a window starting at left 160, top 100 gives column word 160 / 4 + 30 = 70 and,
// where the FPGA places the rows, row word 100 + 41 = 141.
constexpr WindowOrigin kOrigins[kResolutions] = {{30, 41}, {20, 17}, {17, 15}, {11, 15}};

// Line length by level (the last row: level 4 and above), link, resolution
// and sample width; at resolution 0 the base that the window width scales.
constexpr uint16_t kLineLengths[5][2][kResolutions][2] = {
    {{{2160, 4320}, {1560, 3150}, {750, 1260}, {600, 600}},
     {{21600, 43200}, {15600, 31500}, {6000, 12000}, {2400, 4800}}},
    {{{1440, 2880}, {1040, 2100}, {500, 840}, {400, 400}},
     {{14400, 28800}, {10400, 21000}, {4000, 8000}, {1600, 3200}}},
    {{{1080, 2160}, {690, 1400}, {380, 630}, {300, 300}},
     {{10800, 21600}, {6900, 14000}, {3000, 6000}, {1200, 2400}}},
    {{{720, 1440}, {520, 1050}, {250, 420}, {200, 200}},
     {{7200, 14400}, {5200, 10500}, {2000, 4000}, {800, 1600}}},
    {{{2160, 2160}, {2160, 2160}, {2160, 2160}, {2160, 2160}},
     {{2160, 2160}, {2160, 2160}, {2160, 2160}, {2160, 2160}}},
};
// The full mode's line is never shorter than this, however narrow the window.
constexpr int32_t kMinFullLineUsb3 = 720;
constexpr int32_t kMinFullLineUsb2 = 7200;

// Region alignment of the V3 window: columns of 8; the full mode's region
// is at least 160 lines high.
constexpr int32_t kColumnUnit = 8;
constexpr int32_t kMinRegionHeight = 160;

// The trigger's building blocks: the sensor stopped with the count cleared,
// the window latch toggled, the long exposure undone, and the long
// exposure's start before and after the frame memory is emptied.
constexpr uint16_t kStop[] = {0xB600,           0,
                              kRelay,           SensorWord(0x08, 0x00),
                              kRelay,           SensorWord(0x00, 0x00),
                              kTriggerRegister, 0,
                              kPauseAddress,    1};
constexpr uint16_t kLatch[] = {kPauseAddress,  1, kLatchRegister, 0, kPauseAddress, 1,
                               kLatchRegister, 1, kPauseAddress,  1};
// The same three settings open kStop. The trigger register is left out because Trigger writes it
// to stopped right after this list.
constexpr uint16_t kUndoLong[] = {
    0xB600, 0, kRelay, SensorWord(0x08, 0x00), kRelay, SensorWord(0x00, 0x00)};
constexpr uint16_t kLongArm[] = {kRelay,           SensorWord(0x08, 0x00),
                                 0xE600,           0,
                                 kTriggerRegister, 0,
                                 kTriggerRegister, 1,
                                 kPauseAddress,    10,
                                 kTriggerRegister, 0,
                                 kPauseAddress,    1,
                                 0xE600,           1};
constexpr uint16_t kLongRelease[] = {kPauseAddress, 1,  kRelay,           SensorWord(0x08, 0x01),
                                     0xB600,        1,  kLatchRegister,   0,
                                     kPauseAddress, 1,  kLatchRegister,   1,
                                     kPauseAddress, 1,  kTriggerRegister, 1,
                                     kPauseAddress, 10, kRelay,           SensorWord(0x00, 0x10),
                                     0xB600,        1};

}  // namespace

// wide_full_window picks who places the rows for wide samples at resolution 0: true leaves it to
// the FPGA's row word, false to the sensor. 8-bit samples at that resolution use the sensor either
// way.
CQM02FamilyV3::CQM02FamilyV3(const ModelDesc& row, Implcfg* cfg, const char* id,
                             bool wide_full_window)
    : CQM02Family(row, cfg, id), wideFullWindow_(wide_full_window) {}

CQM02::CQM02(const ModelDesc& row, Implcfg* cfg, const char* id)
    : CQM02FamilyV3(row, cfg, id, true) {
  res_index = &resolutionIndex;
  SetUpPipeline(row, cfg);
}

CQM05::CQM05(const ModelDesc& row, Implcfg* cfg, const char* id)
    : CQM02FamilyV3(row, cfg, id, false) {
  res_index = &resolutionIndex;
  SetUpPipeline(row, cfg);
}

ImplQM02::~ImplQM02() = default;
ImplQM05::~ImplQM05() = default;

BaseImpl* CreateQM02(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplQM02>(id, cfg, model);
}

BaseImpl* CreateQM05(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplQM05>(id, cfg, model);
}

// --- Stream start and stills ---------------------------------------------------------------

HRESULT CQM02FamilyV3::ResolutionSetup(uint32_t index) {
  Pipeline().InitPipeLineStep1(static_cast<uint8_t>(index));
  HRESULT hr = WriteStartupList();
  if (Failed(hr)) return hr;
  WriteSampleWidthAndClearTriggers();
  hr = StartMode();
  if (Failed(hr)) return hr;
  return WriteReg(kFanRegister, Pipeline().fanSpeed);
}

void CQM02FamilyV3::SwitchStillMode(uint32_t index) {
  // Stored before StartMode, which takes no argument and chooses its tables by Index(). Unlike
  // ResolutionSetup, this switch does not send the startup list again.
  Pipeline().resolutionIndex = static_cast<uint8_t>(index);
  Trigger(kStopped);
  WriteReg(kRelay, SensorWord(0x00, 0x03));
  StartMode();
}

// Loads the mode's registers, opens its full window, then sets the speed and sends the start list.
// An index without a table skips the first two steps but still gets the rest. Outside video mode
// nothing is triggered, so the camera waits for a Trigger call.
HRESULT CQM02FamilyV3::StartMode() {
  const uint8_t index = Index();
  if (index < kResolutions) {
    const bool wide = Wide();
    RegisterList mode = ModeList(index, FullFrameModeV3(wide));
    // The full mode takes its sample width as the last entry of the mode list; the other modes get
    // it as a separate write once their list is through.
    if (index == 0) mode.Fpga(kWideRegister, wide ? 1 : 0);
    WriteRegTable(mode.data(), mode.size());
    if (index != 0) WriteReg(kWideRegister, wide ? 1 : 0);
    SetupWindow(kFullSizes[index].width, kFullSizes[index].height, 0, 0);
  }
  Pipeline().PlbSetSpeed(Pipeline().speed, true);
  const HRESULT hr = WriteStartList();
  if (Failed(hr)) return hr;
  if (VideoMode()) Trigger(kContinuous);
  return S_OK;
}

// --- Window ------------------------------------------------------------------------------------

HRESULT CQM02FamilyV3::SetupWindow(uint16_t width, uint16_t height, uint16_t left, uint16_t top) {
  // Kept for later calls: SetSpeed scales the full mode's line by windowWidth, and SetPixelFormat
  // sets up this same window again. They must therefore be current before the speed is set below.
  windowWidth = width;
  windowHeight = height;
  windowLeft = left;
  windowTop = top;
  // Frames are stopped and the flush requested before any window word changes, so that data of the
  // old size does not mix with the new. Video mode restarts at the end; otherwise the trigger
  // stays stopped.
  Trigger(kStopped);
  clk::SleepMs(1);
  SendFlushRequest();
  clk::SleepMs(1);
  WriteWindowWords(width, height, left, top);
  Pipeline().PlbSetSpeed(Pipeline().speed, true);
  WriteReg(kLatchRegister, 0);
  WriteFrameGeometry(width, height, PlainFrameBlock(Wide()) / 2);
  const HRESULT latched = WriteReg(kLatchRegister, 1);
  return VideoMode() ? Trigger(kContinuous) : latched;
}

void CQM02FamilyV3::WriteWindowWords(uint16_t width, uint16_t height, uint16_t left, uint16_t top) {
  const uint8_t index = Index();
  if (index >= kResolutions) return;
  const WindowOrigin origin = kOrigins[index];
  const auto column = static_cast<uint16_t>(left / 4 + origin.column);
  // An 8-bit full-mode window at top 100 keeps row word 41 and passes the 100 to the sensor's
  // list. With wide samples and wideFullWindow_ set, the row word becomes 141 instead and the
  // sensor's list is not sent.
  if (index == 0 && !(wideFullWindow_ && Wide())) {
    // The sensor places the rows; the FPGA's row word stays at the origin.
    RegisterList list;
    AddVerticalWindow(list, height, top);
    list.Fpga(0xA200, width / 4).Fpga(0xA400, height).Fpga(0xA600, column).Fpga(0xA800, origin.row);
    WriteRegTable(list.data(), list.size());
  } else {
    WriteReg(0xA200, width / 4);
    WriteReg(0xA400, height);
    WriteReg(0xA600, column);
    WriteReg(0xA800, static_cast<uint16_t>(top + origin.row));
  }
  // Only resolution 0 updates this height, so in the other modes SetExpoTime goes on working from
  // the last full-mode window.
  if (index == 0) fullFrameHeight = height;
}

Rect CQM02FamilyV3::NormalizeRoi(const Rect& roi) {
  // Columns in steps of 8 keep width / 4 and left / 4 exact in WriteWindowWords.
  return NormalizeRegion(roi, kColumnUnit, kMinRegionHeight);
}

HRESULT CQM02FamilyV3::WriteRoiRegs(const Rect& roi) {
  Rect r = roi;
  if (r.IsEmpty()) {
    // An empty region means the whole frame of the current mode.
    const WindowSize full = kFullSizes[std::min<uint8_t>(Index(), kResolutions - 1)];
    r = Rect{0, 0, full.width, full.height};
  }
  return SetupWindow(static_cast<uint16_t>(r.Width()), static_cast<uint16_t>(r.Height()),
                     static_cast<uint16_t>(r.left), static_cast<uint16_t>(r.top));
}

// --- Speed, exposure, sample width ----------------------------------------------------------

// At resolution 0 the line shrinks with the window's width, down to a floor.
HRESULT CQM02FamilyV3::SetSpeed(uint16_t level) {
  const bool usb2 = IsUsb2();
  const uint8_t index = Index();
  lineLength = LineLengthFrom(kLineLengths, level, usb2, index, Wide());
  if (index == 0) {
    // With a base of 2160, a window 2720 wide gives 1080 + 32 = 1112, while one 1360 wide gives
    // 572 and is raised to the USB 3 floor of 720. The full width gives 2192, slightly above the
    // base.
    const auto scaled = static_cast<int32_t>(lineLength * (windowWidth / 5440.0)) + 32;
    lineLength = std::max(scaled, usb2 ? kMinFullLineUsb2 : kMinFullLineUsb3);
  }
  return WriteReg(0x8000, static_cast<uint16_t>(lineLength));
}

HRESULT CQM02FamilyV3::SetExpoTime(uint32_t microseconds) {
  // A full window of 3648 rows passes 3728 here.
  return WriteRoundedExposure(microseconds, fullFrameHeight + 80u);
}

void CQM02FamilyV3::SetPixelFormat(int wide) {
  if (Index() == 0) {
    const ReadoutMode full = FullFrameModeV3(Wide());
    // The mode's value array starts at sensor register 0x03, hence the offset: registers 0x05 to
    // 0x07 take value[2] to value[4]. Only the full mode's values are chosen by sample width here.
    for (uint8_t reg = 0x05; reg <= 0x07; ++reg)
      WriteReg(kRelay, SensorWord(reg, full.value[reg - 0x03]));
  }
  WriteReg(kWideRegister, static_cast<uint16_t>(wide & 0xFF));
  // Sample width also affects the line length, the frame block and, at resolution 0, who places
  // the rows, so the stored window is set up afresh.
  SetupWindow(windowWidth, windowHeight, windowLeft, windowTop);
}

// --- Trigger -------------------------------------------------------------------------------------

HRESULT CQM02FamilyV3::Trigger(uint16_t count) {
  // What the current exposure time asks for; exactly 5 seconds still counts as short. The member
  // longExposure instead remembers that the last single frame used the long sequence, which the
  // next short trigger has to undo.
  const bool long_exposure = Pipeline().PlbExpoTime() > kLongExposureUs;
  const auto stop_and_latch = [&] {
    HRESULT hr = WriteRegTable(kStop, std::size(kStop));
    if (Succeeded(hr)) hr = SendFlushRequest();
    if (Succeeded(hr)) hr = WriteRegTable(kLatch, std::size(kLatch));
    return hr;
  };
  HRESULT hr = S_OK;
  if (count == kStopped || count == kContinuous) {
    hr = stop_and_latch();
    if (Succeeded(hr) && count == kContinuous) hr = WriteReg(kTriggerRegister, kContinuous);
    if (Failed(hr)) return hr;
    // kStop has already reset what the long sequence set, so no separate undo is needed.
    longExposure = false;
    // With a short exposure, control goes on to the common ending below, which stops, flushes and
    // latches once more before writing the count.
    if (long_exposure) return S_OK;
  } else if (long_exposure) {
    // Only a single frame can be exposed this long: a burst would never
    // come, and the caller would wait for it.
    if (count != 1) return E_INVALIDARG;
    // The flush must fall between the two lists: the first runs the trigger briefly and stops it,
    // the second starts the real exposure after the frame memory has been emptied.
    hr = WriteRegTable(kLongArm, std::size(kLongArm));
    if (Succeeded(hr)) hr = SendFlushRequest();
    if (Succeeded(hr)) hr = WriteRegTable(kLongRelease, std::size(kLongRelease));
    if (Failed(hr)) return hr;
    longExposure = true;
    return S_OK;
  } else if (longExposure) {
    hr = WriteRegTable(kUndoLong, std::size(kUndoLong));
    if (Failed(hr)) return hr;
  }
  hr = WriteReg(kTriggerRegister, kStopped);
  if (Failed(hr)) return hr;
  clk::SleepMs(1);
  hr = SendFlushRequest();
  if (Succeeded(hr)) hr = WriteRegTable(kLatch, std::size(kLatch));
  // Written last, since a nonzero count starts the frames and the flush and latch must be done by
  // then.
  if (Succeeded(hr)) hr = WriteReg(kTriggerRegister, count);
  if (Failed(hr)) return hr;
  // Cleared only after each write has succeeded. If a short trigger fails after a long one, the
  // flag stays set and the next short trigger sends the undo list again.
  longExposure = false;
  return S_OK;
}

HRESULT CQM02FamilyV3::GetTemperature(int16_t* tenths) { return BoardTemperature(tenths); }

}  // namespace zecam
