// The emulator's model descriptor table.  Plain-map cameras answer the ready
// poll at 0xFFFF, window and trigger at 0xA200/0xA400/0x0A00; most cameras
// of the "V4" map use 0xFF00 and 0x0800/0x0900/0x0100.  Three models (QM16,
// QM17, QM19) have no trigger register: their frames run while the sensor
// streams and the host has not stopped them with legacy request 1.

#include "model_specs.h"

#include <algorithm>
#include <iterator>

namespace zecam::usbsim {
namespace {

constexpr uint16_t kPlainReady = 0xFFFF, kV4Ready = 0xFF00;
constexpr uint16_t kPlainTemp = 0x8800, kV4Temp = 0x4000;
// The plain boards of the 5440 x 3648 monochrome sensor keep it here.
constexpr uint16_t kTemp6000 = 0x6000;
constexpr uint16_t kPlainTrigger = 0x0A00, kV4Trigger = 0x0100;
constexpr uint16_t kWide = 0x0200;
constexpr uint16_t kFpga = 0x0400;  // a current FPGA: the 68-byte trailers apply
// The readout mode of the cameras whose width unit changes with it.
constexpr uint16_t kMode = 0x2000;
// The V4 boards of the 4128 x 2808 sensor address it as this triple target.
constexpr uint16_t kSensor4128Target = 0x0120;
// The 4128 x 2808 sensor on the older interfaces streams while its
// register 0x3033 holds 0x20 (0x30: standby).
constexpr uint16_t kSensorRun = 0x3033, kStreaming = 0x20;

// Resolutions: width, height, frame-rate figure, width register unit.
constexpr ResolutionSpec kResQM01[] = {
    {6064, 4040, 15, 4}, {3024, 2012, 40, 4}, {2016, 1342, 116, 4}};
constexpr ResolutionSpec kResQM02[] = {
    {5440, 3648, 18, 4}, {4096, 2160, 40, 4}, {2736, 1824, 48, 4}, {1824, 1216, 60, 4}};
constexpr ResolutionSpec kResQM03[] = {
    {5440, 3648, 18, 10}, {4080, 2160, 40, 10}, {2736, 1824, 48, 6}, {1824, 1216, 60, 4}};
constexpr ResolutionSpec kResQM04[] = {
    {5440, 3648, 18, 10}, {2736, 1824, 26, 6}, {1824, 1216, 26, 4}};
constexpr ResolutionSpec kResQM07[] = {{3840, 2160, 45, 4}, {1920, 1080, 60, 4}};
constexpr ResolutionSpec kResQM08[] = {{3840, 2160, 43, 4}, {1920, 1080, 62, 4}};
constexpr ResolutionSpec kResQM09[] = {
    {6224, 4168, 14, 4}, {3104, 2084, 37, 4}, {2064, 1386, 110, 4}};
constexpr ResolutionSpec kResQM13[] = {
    {5440, 3648, 17, 4}, {4096, 2160, 40, 4}, {2736, 1824, 50, 4}, {1824, 1216, 60, 4}};
constexpr ResolutionSpec kResQM15[] = {
    {4128, 2808, 32, 4}, {4096, 2160, 40, 4}, {2048, 1080, 60, 4}, {1360, 720, 95, 4}};
constexpr ResolutionSpec kResQM17[] = {
    {3704, 2778, 32, 4}, {4096, 2160, 40, 4}, {2048, 1080, 60, 4}, {1360, 720, 95, 4}};
constexpr ResolutionSpec kResQM19[] = {
    {8176, 5616, 8, 4}, {4128, 2808, 32, 4}, {2048, 1080, 70, 4}, {1360, 720, 107, 4}};
constexpr ResolutionSpec kResQM20[] = {
    {3008, 3008, 40, 4}, {1488, 1500, 60, 4}, {992, 998, 180, 4}};

// QM01: the exposure is counted in lines of the line length (0x8000) at a
// pixel clock of 72 MHz, 36 MHz in low-noise mode (0xDF00).  Up to a frame
// of lines the frame keeps VMAX = window height + 56 and the shutter line
// (sensor 0x05, 0x06: bits 1..8 and 9..15) moves; longer exposures stretch
// VMAX (0x4000, 0x5000) to the exposure plus 2 lines (3 in the 2x2 mode,
// 0x2000 = 1).  The gain code (sensor 0x3D, low nibble of 0x3E) is
// 4095 - 409500 / gain.
bool QM01Exposure(const uint16_t* fpga, const uint16_t* sensor, double* time_us,
                  double* gain_percent) {
  const uint32_t line = fpga[0x8000];
  const uint32_t vmax = uint32_t{fpga[0x4000]} << 16 | fpga[0x5000];
  if (line == 0 || vmax == 0) return false;
  const double clock_mhz = fpga[0xDF00] != 0 ? 36 : 72;
  const uint32_t height = fpga[0xA400];
  const uint32_t shutter = (uint32_t{sensor[0x06]} & 0x7F) << 9 | (uint32_t{sensor[0x05]} & 0xFF) << 1;
  uint32_t lines;
  if (vmax > height + 56)
    lines = vmax - (fpga[0x2000] == 1 ? 3 : 2);
  else
    lines = vmax > shutter ? vmax - shutter : 1;
  *time_us = lines * static_cast<double>(line) / clock_mhz;
  const uint32_t code = (uint32_t{sensor[0x3E]} & 0x0F) << 8 | (sensor[0x3D] & 0xFF);
  *gain_percent = 409500.0 / static_cast<double>(4095 - std::min<uint32_t>(code, 4094));
  return true;
}

#define RES(table) table, std::size(table)
#define PLAIN_WINDOW 0xA200, 0xA400, kWide
#define V4_WINDOW 0x0800, 0x0900, kWide

using L = SensorLayout;

// clang-format off
const ModelSpec kSpecs[] = {
    {"QM01", 0x12E4, true, L::kRGGB, 14, kPlainReady, 0x1291, 0xFEFF, kFpga, kPlainTemp,
     kPlainTrigger, PLAIN_WINDOW, 68, 68, 0, RES(kResQM01), 180.0, QM01Exposure, 10000},
    {"FILTERWHEEL", 0xBF10, false, L::kNone, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}, 0},
    {"QM02", 0x11E6, true, L::kRGGB, 12, kPlainReady, 0x183C, 0xFEFF, kFpga, kPlainTemp,
     kPlainTrigger, PLAIN_WINDOW, 20, 20, 0, RES(kResQM02)},
    {"QM03", 0x11A2, true, L::kRGGB, 12, kPlainReady, 0x183A, 0xFEFF, kFpga, kPlainTemp,
     kPlainTrigger, PLAIN_WINDOW, 4, 4, 0, RES(kResQM03), 180.0, nullptr, 0, kMode},
    {"QM04", 0x1112, true, L::kRGGB, 12, kPlainReady, 0x183A, 0xFEFF, kFpga, kPlainTemp,
     kPlainTrigger, PLAIN_WINDOW, 4, 4, 0, RES(kResQM04), 180.0, nullptr, 0, kMode},
    {"QM05", 0x11EC, true, L::kMono, 12, kPlainReady, 0x183C, 0xFEFF, kFpga, kPlainTemp,
     kPlainTrigger, PLAIN_WINDOW, 20, 20, 0, RES(kResQM02)},
    {"QM06", 0x11A0, true, L::kMono, 12, kPlainReady, 0x183A, 0xFEFF, kFpga, kPlainTemp,
     kPlainTrigger, PLAIN_WINDOW, 4, 4, 0, RES(kResQM03), 180.0, nullptr, 0, kMode},
    {"QM07", 0x146F, true, L::kRGGB, 16, kV4Ready, 0x585C, 0xFEFF, kFpga, kV4Temp, kV4Trigger,
     V4_WINDOW, 68, 68, 0, RES(kResQM07)},
    {"QM08", 0x1302, true, L::kRGGB, 12, kPlainReady, 0x485A, 0xFEFF, kFpga, kPlainTemp,
     kPlainTrigger, PLAIN_WINDOW, 68, 68, 0, RES(kResQM08), 100.0},
    {"QM09", 0x13DA, true, L::kRGGB, 16, kV4Ready, 0x1291, 0xFEFF, kFpga, kV4Temp, kV4Trigger,
     V4_WINDOW, 68, 68, 0, RES(kResQM09)},
    {"QM10", 0x12B7, true, L::kRGGB, 16, kPlainReady, 0x1291, 0xFEFF, kFpga, kPlainTemp,
     kPlainTrigger, PLAIN_WINDOW, 68, 68, 0, RES(kResQM09)},
    {"QM11", 0x1428, true, L::kMono, 16, kV4Ready, 0x1291, 0xFEFF, kFpga, kV4Temp, kV4Trigger,
     V4_WINDOW, 68, 68, 0, RES(kResQM09)},
    {"QM12", 0x12BF, true, L::kMono, 16, kPlainReady, 0x1291, 0xFEFF, kFpga, kPlainTemp,
     kPlainTrigger, PLAIN_WINDOW, 68, 68, 0, RES(kResQM09)},
    {"QM13", 0x1445, true, L::kMono, 12, kV4Ready, 0x183A, 0xFE00, kFpga, kV4Temp, kV4Trigger,
     V4_WINDOW, 68, 68, 0, RES(kResQM13)},
    {"QM14", 0x11D2, true, L::kMono, 12, kPlainReady, 0x230B, 0xFEFF, kFpga, kTemp6000,
     kPlainTrigger, PLAIN_WINDOW, 68, 20, 0x0300, RES(kResQM13), 118.8},
    {"QM15", 0x1433, true, L::kRGGB, 14, kV4Ready, 0x294A, 0xFEFF, kFpga, kV4Temp, kV4Trigger,
     V4_WINDOW, 68, 68, 0, RES(kResQM15), 180.0, nullptr, 0, 0, kSensor4128Target},
    {"QM16", 0x121A, true, L::kRGGB, 14, kPlainReady, 0x294A, 0xFEFF, kFpga, kTemp6000, 0,
     PLAIN_WINDOW, 68, 12, 0x0400, RES(kResQM15), 180.0, nullptr, 0, 0, 0, kSensorRun, kStreaming,
     true, 0x0400},
    {"QM17", 0x11FD, true, L::kRGGB, 14, kPlainReady, 0x294A, 0xFEFF, kFpga, kTemp6000, 0,
     PLAIN_WINDOW, 12, 12, 0, RES(kResQM17), 180.0, nullptr, 0, 0, 0, kSensorRun, kStreaming, true,
     0xFFFF},
    {"QM18", 0x143F, true, L::kMono, 14, kV4Ready, 0x294A, 0xFEFF, kFpga, kV4Temp, kV4Trigger,
     V4_WINDOW, 68, 68, 0, RES(kResQM15), 180.0, nullptr, 0, 0, kSensor4128Target},
    {"QM19", 0x12CF, true, L::kMono, 14, kPlainReady, 0x294A, 0xFEFF, kFpga, kTemp6000, 0,
     PLAIN_WINDOW, 68, 12, 0x0400, RES(kResQM19), 100.0, nullptr, 0, 0, 0, kSensorRun, kStreaming,
     true, 0x0400},
    // QM20's 0x0A00 is its window's column term, not a trigger.
    {"QM20", 0x1426, true, L::kRGGB, 14, kV4Ready, 0x1291, 0xFEFF, kFpga, kV4Temp, kV4Trigger,
     V4_WINDOW, 68, 68, 0, RES(kResQM20)},
    {"QM21", 0x12BB, true, L::kRGGB, 14, kPlainReady, 0x1291, 0xFEFF, kFpga, kPlainTemp,
     kPlainTrigger, PLAIN_WINDOW, 68, 68, 0, RES(kResQM20)},
};
// clang-format on

#undef RES
#undef PLAIN_WINDOW
#undef V4_WINDOW

}  // namespace

const ModelSpec* FindModelSpec(const std::string& class_name) {
  for (const ModelSpec& spec : kSpecs)
    if (class_name == spec.class_name) return &spec;
  return nullptr;
}

const ModelSpec* FindModelSpecByPid(uint16_t pid) {
  for (const ModelSpec& spec : kSpecs)
    if (pid == spec.pid || (spec.has_usb2_row && pid == spec.pid + 1)) return &spec;
  return nullptr;
}

bool IsFilterWheel(const ModelSpec& spec) { return spec.layout == SensorLayout::kNone; }

uint16_t TrailerBytes(const ModelSpec& spec, uint16_t fpga_version) {
  if (spec.trailer_version != 0 && fpga_version < spec.trailer_version)
    return spec.trailer_old_bytes;
  return spec.trailer_bytes;
}

const ResolutionSpec& ResolutionForWindow(const ModelSpec& spec, uint32_t width, uint32_t height) {
  const ResolutionSpec* best = &spec.res[0];
  uint64_t best_area = UINT64_MAX;
  for (size_t i = 0; i < spec.res_count; ++i) {
    const ResolutionSpec& r = spec.res[i];
    if (r.width == width && r.height == height) return r;
    const uint64_t area = uint64_t{r.width} * r.height;
    if (r.width >= width && r.height >= height && area < best_area) {
      best = &r;
      best_area = area;
    }
  }
  return *best;
}

const ResolutionSpec& ResolutionForMode(const ModelSpec& spec, uint32_t mode) {
  return mode < spec.res_count ? spec.res[mode] : spec.res[0];
}

const ResolutionSpec& ResolutionForHeight(const ModelSpec& spec, uint32_t height) {
  for (size_t i = 0; i < spec.res_count; ++i)
    if (spec.res[i].height == height) return spec.res[i];
  return spec.res[0];
}

}  // namespace zecam::usbsim
