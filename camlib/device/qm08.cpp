// Camera model QM08: the register sequences of its plain FPGA and sensor.
//
// FPGA registers are written one by one; sensor lists go by the sensor
// write request, one pair at a time, where {0xFFFF, n} pauses n ms.

#include "device/qm08.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "api/clock.h"
#include "device/frame_memory.h"
#include "device/model_factories.h"
#include "device/usb_protocol.h"

namespace zecam {
namespace {

using usbproto::kPauseAddress;

// The register takes a frame count: Trigger writes 0 and then n, and video mode writes kContinuous
// so that frames keep coming.
constexpr uint16_t kTriggerRegister = 0x0A00;
constexpr uint16_t kContinuous = 0xFFFF;
constexpr uint16_t kWideRegister = 0x0200;
constexpr uint16_t kModeRegister = 0x2000;
constexpr uint16_t kSensorStandby = 0x3000;

// The sensor's clock and output set-up of both resolutions; the value of
// 0x311C (word kClockIndex) depends on the resolution.
constexpr uint16_t kClockIndex = 13;
// Addresses and values alternate, and the closing pause pair holds back the analog table that is
// sent next by 10 ms. The table is constant, so ResolutionSetup patches a copy of it.
constexpr uint16_t kClockSetup[] = {
    0x3008, 0x7F, 0x3009, 0x00, 0x300A, 0x5B, 0x300B, 0x50, 0x3114, 0x02,
    0x3119, 0x00, 0x311C, 0xC0, 0x311D, 0x00, 0x3804, 0x02, 0x3807, 0x60,
    0x3D04, 0x48, 0x3D05, 0x09, 0x3D0C, 0x01, kPauseAddress, 10};

constexpr uint16_t kAnalogSetup[] = {
    0x3258, 0x01, 0x3324, 0x00, 0x3366, 0x19, 0x340C, 0x4D, 0x3416, 0x10, 0x3417, 0x13,
    0x3432, 0x93, 0x34CE, 0x1E, 0x34CF, 0x1E, 0x34DC, 0x80, 0x351C, 0x03, 0x35A2, 0x9C,
    0x35AC, 0x08, 0x35C0, 0xFA, 0x35C2, 0x4E, 0x3608, 0x41, 0x360A, 0x47, 0x361E, 0x4A,
    0x3630, 0x43, 0x3632, 0x47, 0x363C, 0x41, 0x363E, 0x4A, 0x3648, 0x41, 0x364A, 0x47,
    0x3660, 0x04, 0x3676, 0x3F, 0x367A, 0x3F, 0x36A4, 0x41};
// A pair is two words, so a lost or doubled word stops the build here instead of shifting the
// later addresses into the places of values.
static_assert(std::size(kAnalogSetup) == 2 * 28, "28 analog pairs");

// The readout modes: full (M0) and 2 x 2 binned (M1).
constexpr uint16_t kModeFull[] = {
    0x3008, 0x7F, 0x3009, 0x00, 0x300A, 0x5B, 0x300B, 0x50, 0x301C, 0x04, 0x3022, 0x00,
    0x3030, 0x01, 0x3031, 0x01, 0x3032, 0x01, 0x3114, 0x02, 0x3119, 0x00, 0x311C, 0xC0,
    0x311D, 0x00, 0x3804, 0x02, 0x3807, 0x60, 0x3D01, 0x03, 0x3D04, 0x48, 0x3D05, 0x09,
    0x3D0C, 0x01, 0x3D18, 0xB7, 0x3D19, 0x00, 0x3D1A, 0x67, 0x3D1B, 0x00, 0x3D1C, 0x6F,
    0x3D1D, 0x00, 0x3D1E, 0xDF, 0x3D1F, 0x01, 0x3D20, 0x6F, 0x3D21, 0x00, 0x3D22, 0xCF,
    0x3D23, 0x00, 0x3D24, 0x6F, 0x3D25, 0x00, 0x3D26, 0xB7, 0x3D27, 0x00, 0x3D28, 0x5F,
    0x3D29, 0x00};
static_assert(std::size(kModeFull) == 2 * 37, "37 pairs of the full mode");
constexpr uint16_t kModeBinned[] = {
    0x3008, 0x7F, 0x3009, 0x00, 0x300A, 0x5B, 0x300B, 0x50, 0x301C, 0x00, 0x3020, 0x01,
    0x3021, 0x01, 0x3022, 0x01, 0x3030, 0x01, 0x3031, 0x00, 0x3032, 0x01, 0x30D5, 0x02,
    0x3114, 0x02, 0x3119, 0x00, 0x311C, 0x9B, 0x311D, 0x00, 0x3804, 0x02, 0x3807, 0x60,
    0x3D01, 0x03, 0x3D04, 0x48, 0x3D05, 0x09, 0x3D0C, 0x01, 0x3D18, 0x9F, 0x3D19, 0x00,
    0x3D1A, 0x57, 0x3D1B, 0x00, 0x3D1C, 0x57, 0x3D1D, 0x00, 0x3D1E, 0x87, 0x3D1F, 0x01,
    0x3D20, 0x5F, 0x3D21, 0x00, 0x3D22, 0xA7, 0x3D23, 0x00, 0x3D24, 0x5F, 0x3D25, 0x00,
    0x3D26, 0x97, 0x3D27, 0x00, 0x3D28, 0x4F, 0x3D29, 0x00};
static_assert(std::size(kModeBinned) == 2 * 40, "40 pairs of the binned mode");

// Line length by speed level (0, 1, 2, 3 and above), timing (USB 3 slow
// firmware, USB 3 fast firmware, USB 2), resolution and sample width.
constexpr int32_t kLineLengths[4][3][2][2] = {
    {{{716, 1432}, {468, 468}}, {{676, 1368}, {468, 468}}, {{15040, 30080}, {3520, 7040}}},
    {{{476, 952}, {312, 312}}, {{444, 888}, {312, 312}}, {{10120, 20240}, {2352, 4704}}},
    {{{358, 716}, {234, 234}}, {{326, 652}, {234, 234}}, {{6800, 13600}, {1760, 3520}}},
    {{{500, 500}, {500, 500}}, {{500, 500}, {500, 500}}, {{500, 1000}, {500, 1000}}},
};

}  // namespace

// res_index receives the address of resolutionIndex, not its value, so code that reads through the
// pointer follows later changes of resolution.
CQM08::CQM08(const ModelDesc& row, Implcfg* cfg, const char* id)
    : CSonyCmos(nullptr, kCameraTransferSize, kCameraBulkEndpoint, &row.pub, cfg, id) {
  res_index = &resolutionIndex;
  SetUpPipeline(row, cfg);
}

// While this body runs, virtual calls still reach the overrides of CQM08; from the destructor of a
// base class they no longer would.
CQM08::~CQM08() { CloseUSB(); }

ImplQM08::~ImplQM08() = default;

BaseImpl* CreateQM08(const char* id, Implcfg* cfg, const VexocamModelV2* model) {
  return CreateUsbCamera<ImplQM08>(id, cfg, model);
}

// --- Open, stream start and stop ---------------------------------------------------------------

HRESULT CQM08::AfterFpgaReady() {
  // The generation is optional: a failed request or a reply of any length but one byte counts as
  // generation 0, and the open goes on. Only the result of the version read is returned.
  uint8_t generation = 0;
  uint32_t got = 0;
  if (Failed(VenReq({1, usbproto::kReqHwGeneration, 0, 0}, &generation, 1, &got)) || got != 1)
    generation = 0;
  hw_generation = generation;
  uint16_t version = 0;
  const HRESULT hr = ReadReg(0xFEFF, &version);
  // After a failed read the field keeps its initial 0xFFFF, which FastTiming takes for the newer
  // firmware.
  if (Succeeded(hr)) fpgaVersion = version;
  return hr;
}

// The order is clock, analog values, sample width, readout mode, window, and last the release from
// standby. A failure up to the analog table ends the set-up; results after it do not change the
// S_OK. An index above 1 gets neither clock, mode table nor window.
HRESULT CQM08::ResolutionSetup(uint32_t index) {
  InitPipeLineStep1(static_cast<uint8_t>(index));
  clk::SleepMs(100);
  HRESULT hr = WriteReg(kModeRegister, 0);
  if (Failed(hr)) return hr;
  clk::SleepMs(10);
  if (index <= 1) {
    uint16_t clock[std::size(kClockSetup)];
    std::copy(std::begin(kClockSetup), std::end(kClockSetup), clock);
    // Word 12 of the list is the address 0x311C, so word 13 is its value. A pair inserted before
    // it moves the index. The two values must match those for 0x311C in kModeFull and kModeBinned,
    // which are sent afterwards.
    clock[kClockIndex] = index == 0 ? 0xC0 : 0x9B;
    hr = WriteSensorTable(clock, std::size(clock));
    if (Failed(hr)) return hr;
  }
  hr = WriteSensorTable(kAnalogSetup, std::size(kAnalogSetup));
  if (Failed(hr)) return hr;
  WriteReg(kWideRegister, PlbIsWide() ? 1 : 0);
  if (index == 0) {
    WriteSensorTable(kModeFull, std::size(kModeFull));
    WriteReg(kModeRegister, 0);
    // SetupWindow chooses its branch by resolutionIndex, not by the index passed in here, so the
    // two must agree by now.
    SetupWindow(kQH04Width, kQH04Height, 0, 0);
  } else if (index == 1) {
    WriteSensorTable(kModeBinned, std::size(kModeBinned));
    WriteReg(kModeRegister, 1);
    SetupWindow(kQH04Width / 2, kQH04Height / 2, 0, 0);
  }
  WriteSensorReg(kSensorStandby, 0);
  clk::SleepMs(20);
  return S_OK;
}

// Video mode starts the frames; trigger mode arms the trigger path with
// the shortest exposure and empties the frame memory.  Either way the
// start latch follows.
HRESULT CQM08::firstpush() {
  HRESULT hr;
  if (VideoMode()) {
    hr = WriteReg(kTriggerRegister, kContinuous);
  } else {
    // The short exposure has to be written before the 0, 1, 0 pulse so that the pulse runs with
    // it. PlbRefreshExpo comes only after the pulse for the same reason.
    SetExpoTime(100);
    WriteReg(kTriggerRegister, 0);
    WriteReg(kTriggerRegister, 1);
    WriteReg(kTriggerRegister, 0);
    PlbRefreshExpo();
    clk::SleepMs(5);
    // The qualified name calls the CUsb version directly, without virtual dispatch. Its result
    // decides whether the start latch is written in trigger mode.
    hr = CUsb::DdrFlush();
  }
  if (Failed(hr)) return hr;
  return WriteReg(0xEE00, 1);
}

void CQM08::StopSensor() {
  WriteSensorReg(kSensorStandby, 1);
  clk::SleepMs(20);
}

// --- Window, speed, exposure -----------------------------------------------------------------

HRESULT CQM08::SetupWindow(uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
  // SetSpeed works out the packet rows from these two fields and SetExpoTime the frame length from
  // the height, so they are stored before the speed is applied at the end.
  windowWidth = width;
  windowHeight = height;
  // At full resolution the sensor itself cuts the window, so the FPGA offsets stay at 9 and 14.
  // Binned, the FPGA does the cutting: x = 24 and y = 8 give (24 + 4) / 4 = 7 and 8 + 6 = 14.
  // Widths are written in groups of four pixels, 312 as 78.
  if (resolutionIndex == 0) {
    const SensorWindowWords sensor = QH04SensorWindow(width, height, x, y);
    WriteSensorTable(sensor.words, std::size(sensor.words));
    WriteReg(0xA200, static_cast<uint16_t>(width / 4));
    WriteReg(0xA400, static_cast<uint16_t>(height));
    WriteReg(0xA600, 9);
    WriteReg(0xA800, 14);
  } else {
    WriteReg(0xA200, static_cast<uint16_t>(width / 4));
    WriteReg(0xA400, static_cast<uint16_t>(height));
    WriteReg(0xA600, static_cast<uint16_t>((x + 4) / 4));
    WriteReg(0xA800, static_cast<uint16_t>(y + 6));
  }
  return PlbSetSpeed(speed, true);
}

HRESULT CQM08::SetSpeed(uint16_t level) {
  const bool wide = PlbIsWide();
  WriteFrameRows(*this, PacketRows(windowWidth * windowHeight, wide, true));
  // USB 2 is tested first because its line lengths do not depend on the firmware version.
  const size_t timing = IsUsb2() ? 2 : FastTiming() ? 1 : 0;
  // Levels above 3 share the last row, and a resolution index other than 0 takes the binned
  // column. Level 0 on fast USB 3 firmware, full resolution and wide samples, gives 1368.
  // SetExpoTime divides by this value, so an exposure written earlier holds only for the old line
  // length.
  lineLength = kLineLengths[std::min<uint16_t>(level, 3)][timing][resolutionIndex == 0 ? 0 : 1]
                           [wide ? 1 : 0];
  WriteReg(0x8000, static_cast<uint16_t>(lineLength));
  return WriteReg(0x1D00, 3000);
}

// The exposure in lines: the pixel clock is 32 MHz on current firmware and
// 34.783 MHz before it.
HRESULT CQM08::SetExpoTime(uint32_t microseconds) {
  const double clock_mhz = FastTiming() ? 32.0 : 34.783;
  // Adding 0.5 before the cast rounds to the nearest line. At 32 MHz and a line length of 676,
  // 10000 us are 320000 clocks, or 473 lines. A line length of 0 gives 0 lines instead of a
  // division by zero.
  const double exact = lineLength > 0 ? clock_mhz * microseconds / lineLength + 0.5 : 0.0;
  uint64_t lines = static_cast<uint64_t>(exact);
  if (lines > 0xFFFFFFFFu) lines = 0;
  // At full resolution the frame follows the window height; binned it is a fixed 2250 lines
  // whatever the window.
  const uint64_t base = resolutionIndex == 0 ? uint64_t{windowHeight} + 90 : 2250;
  uint64_t shutter, frame;
  // For a nonzero count, frame minus shutter equals the lines exposed. With a base of 2250, 473
  // lines give shutter 1777 in an unchanged frame, while 4734 lines give shutter 6 in a frame of
  // 4740. Zero lines are treated as one.
  if (lines == 0) {
    shutter = base - 1;
    frame = base;
  } else if (lines + 6 < base) {
    shutter = base - lines;
    frame = base;
  } else {
    shutter = 6;
    // The cap keeps the sum within 32 bits, since the frame length is written as two 16-bit
    // halves.
    frame = lines >= 0xFFFFFFF9u ? 0xFFFFFFFFu : lines + 6;
  }
  // The shutter is split into 8, 8 and 4 bits. The writes of 1 and 0 to 0x3001 bracket the bytes,
  // as in SetExpoGain, and a further exposure register belongs between them.
  const uint16_t list[] = {0x3001, 1,
                           0x3050, static_cast<uint16_t>(shutter & 0xFF),
                           0x3051, static_cast<uint16_t>((shutter >> 8) & 0xFF),
                           0x3052, static_cast<uint16_t>((shutter >> 16) & 0x0F),
                           0x3001, 0};
  WriteSensorTable(list, std::size(list));
  WriteReg(0x4000, static_cast<uint16_t>(frame >> 16));
  return WriteReg(0x5000, static_cast<uint16_t>(frame & 0xFFFF));
}

// The analog gain in steps of 0.3 dB.
HRESULT CQM08::SetExpoGain(uint16_t percent) {
  if (percent < 100) return E_INVALIDARG;
  // One step of 0.3 dB is 20 * log10(gain) / 0.3, hence the factor 66.67. 200 percent gives 20.07,
  // cut to 20 steps or 6 dB. Below 100 percent the logarithm would be negative, which the check
  // above rules out.
  const int word = static_cast<int>(std::log10(percent * 0.01) * 66.66666666666667);
  const uint16_t list[] = {0x3001, 1, 0x3084, static_cast<uint16_t>(word & 0xFF), 0x3085,
                           static_cast<uint16_t>((word >> 8) & 0x07), 0x3001, 0};
  return WriteSensorTable(list, std::size(list));
}

void CQM08::SetPixelFormat(int wide) {
  WriteReg(kWideRegister, static_cast<uint16_t>(wide & 0xFF));
  // Line length and packet rows depend on the sample width, so the speed is applied again after
  // the switch.
  PlbSetSpeed(speed, true);
}

// --- Trigger -----------------------------------------------------------------------------------

void CQM08::ApplyTriggerMode() {
  Trigger(VideoMode() ? kContinuous : 0);
  clk::SleepMs(20);
  // The flush follows the mode change and the pause, so that frames left over from the old mode
  // are dropped.
  DdrFlush();
}

HRESULT CQM08::Trigger(uint16_t n) {
  // Going through 0 makes each call a change of the register, even when the same count is
  // requested twice running.
  const HRESULT hr = WriteReg(kTriggerRegister, 0);
  if (Failed(hr)) return hr;
  return WriteReg(kTriggerRegister, n);
}

HRESULT CQM08::DdrRealtime(int on) { return WriteReg(0xB600, static_cast<uint16_t>(on & 0xFF)); }

// --- Region of interest ------------------------------------------------------------------------

Rect CQM08::NormalizeRoi(const Rect& roi) {
  // The edges move outwards, to 24 columns and 4 rows. {30, 5, 100, 50} becomes {24, 4, 120, 52};
  // at full resolution it then grows to the minimum of 312 x 372, giving {24, 4, 336, 376}. The
  // binned mode returns after the rounding.
  Rect r{RoundDown(roi.left, 24), RoundDown(roi.top, 4), RoundUp(roi.right, 24),
         RoundUp(roi.bottom, 4)};
  if (resolutionIndex != 0) return r;
  if (r.IsEmpty()) return Rect{0, 0, kQH04Width, kQH04Height};
  if (r.Width() <= 311) {
    // The window grows towards the side with more room. 312 is a multiple of 24, as 372 is of 4,
    // so the moved edge stays on the grid of the edge it is measured from.
    if (r.left < kQH04Width - r.right)
      r.right = r.left + 312;
    else
      r.left = r.right - 312;
  }
  if (r.Height() <= 371) {
    if (r.top < kQH04Height - r.bottom)
      r.bottom = r.top + 372;
    else
      r.top = r.bottom - 372;
  }
  return r;
}

HRESULT CQM08::WriteRoiRegs(const Rect& roi) {
  const Rect r = QH04WindowOf(roi, resolutionIndex);
  // At full resolution x is counted from the right edge: a window that touches the right border
  // gets x = 0.
  const int32_t x = resolutionIndex == 0 ? kQH04Width - r.right : r.left;
  return SetupWindow(static_cast<uint16_t>(r.Width()), static_cast<uint16_t>(r.Height()),
                     static_cast<uint16_t>(x), static_cast<uint16_t>(r.top));
}

// --- Sensor controls ---------------------------------------------------------------------------

HRESULT CQM08::SetFan(uint16_t speed_level) { return WriteReg(0x0C00, speed_level); }

HRESULT CQM08::SetCG(int level, int) { return WriteSensorReg(0x3034, level != 0 ? 1 : 0); }

HRESULT CQM08::SetBlackLevel(uint16_t level) {
  const bool wide = PlbIsWide();
  // Both registers together hold a 10-bit number: half the level for wide samples, eight times the
  // level for 8-bit ones. An 8-bit level of 40 gives 64 here and 1 in the next register, that is
  // 256 + 64 = 320. Higher bits are dropped.
  WriteSensorReg(0x30DC, wide ? (level >> 1) & 0xFF : 8 * (level & 0x1F));
  return WriteSensorReg(0x30DD, wide ? (level >> 9) & 0x03 : (level >> 5) & 0x03);
}

HRESULT CQM08::GetTemperature(int16_t* tenths) {
  if (tenths == nullptr) return E_POINTER;
  return CelsiusToTenths(ReadBoardTemperature(), tenths);
}

HRESULT CQM08::ReadFpgaVersion(uint16_t* version) {
  if (version == nullptr) return E_POINTER;
  *version = fpgaVersion;
  return S_OK;
}

}  // namespace zecam
