// Camera models QM16, QM17 and QM19 (the 4128 x 2808 sensor family on the
// older FPGA interfaces) on the emulated bus: open and the kept FPGA
// version, the sensor initialisation by model, FPGA revision and index, its
// settling pauses, software triggers and the stop after each triggered
// frame, the window, frame-memory, exposure, gain and region tables, the
// cooling controls, and raw frames as the cameras send them.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/qm16_qm17_qm19.h"
#include "device/usb_protocol.h"
#include "sensor_models_test_support.h"

namespace zecam::test {
namespace {

namespace sim = usbsim;

const SensorModel kQM16{"QM16", "QH08", 0x121A, CreateQM16, Unopened<ImplQM16>,
                        false,  false};
const SensorModel kQM17{"QM17", "QH08", 0x11FD, CreateQM17, Unopened<ImplQM17>,
                        false,  false};
const SensorModel kQM19{"QM19", "QH09", 0x12CF, CreateQM19, Unopened<ImplQM19>,
                        false,  true};
constexpr uint16_t kOldFpga = 0x0300;

// The next request `request` stalls.
sim::Fault Stall(int request) {
  sim::Fault fault;
  fault.request = request;
  return fault;
}

// A sensor register of a bulk pair list.
std::string SensorPair(int reg, int value) {
  char text[48];
  std::snprintf(text, sizeof text, "sensor %04x=%04x r218\n", reg, value);
  return text;
}

// Sensor writes of one request each, in order.
std::string Sensors(std::initializer_list<std::pair<int, int>> writes) {
  std::string text;
  for (const auto& [reg, value] : writes) text += Sensor38(reg, value);
  return text;
}

std::vector<uint32_t> BulkPairCounts(sim::DeviceId id) {
  std::vector<uint32_t> counts;
  for (const sim::JournalEntry& e : sim::SetupPackets(id))
    if (e.request == usbproto::kReqWriteRegBulk) counts.push_back(e.length / 4);
  return counts;
}

class OlderSensorModels : public SensorModelTest {
 protected:
  CQM16Family& Family() { return As<CQM16Family>(); }

  // Library time the calling thread's sleeps took during `action`.
  int64_t SleptMs(const std::function<void()>& action) {
    clk::StepSleepsOfThisThreadForTesting();
    const int64_t start = clk::NowMs();
    action();
    const int64_t slept = clk::NowMs() - start;
    clk::SetSpeedupForTesting(20);
    return slept;
  }
};

// --- Open ----------------------------------------------------------------------------

TEST_F(OlderSensorModels, FactoriesOpenAndKeepTheFpgaVersion) {
  struct Case {
    const SensorModel* model;
    std::optional<uint16_t> fpga;
    uint16_t kept;
    bool fresh;
    uint32_t trailer;
  };
  const Case cases[] = {{&kQM16, std::nullopt, 0x0400, true, 68},
                        {&kQM16, kOldFpga, kOldFpga, false, 12},
                        {&kQM17, std::nullopt, 0, false, 12},
                        {&kQM19, std::nullopt, 0x0400, true, 68},
                        {&kQM19, 0x03FF, 0x03FF, false, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model->class_name) + " " + std::to_string(c.fpga.value_or(0)));
    Open(*c.model, false, c.fpga);
    const std::vector<sim::JournalEntry> setups = sim::SetupPackets(id_);
    size_t version_reads = 0;
    for (const sim::JournalEntry& e : setups)
      if (e.request == usbproto::kReqReadReg && (e.index ^ Usb().ScrambleWord()) == 0xFEFF)
        ++version_reads;
    // A register read takes two requests.
    EXPECT_EQ(version_reads, c.model == &kQM17 ? 0u : 2u) << "the version read ends the open";
    EXPECT_EQ(Family().fpgaVersion, c.kept);
    EXPECT_EQ(Family().NewFpga(), c.fresh);
    EXPECT_EQ(Family().TrailerBytes(), c.trailer);
    for (const sim::JournalEntry& e : setups)
      EXPECT_NE(e.request, usbproto::kReqLegacyInit) << "no legacy start at open";
    sim::ClearJournal(id_);
    uint16_t version = 0;
    ASSERT_EQ(Usb().ReadFpgaVersion(&version), S_OK);
    if (c.model != &kQM17) {
      EXPECT_EQ(version, c.kept);
      EXPECT_TRUE(sim::SetupPackets(id_).empty()) << "the kept version, not read again";
    }
  }
}

// --- Sensor initialisation -----------------------------------------------------------------

// What each model, revision and index sends: 0xB400 only on the older FPGA
// (never on QM19), the mode register (QM19: 1, 0, 2, 3), table A (11
// pairs), the common table (145 pairs; QM19 227, whose 146th is 0x371C),
// the mode pairs, the window, the closing list with 0x3033 = 0x20, 0xEE00
// (QM16: newer FPGA; QM19: window taller than 1023 lines) and the fan.
TEST_F(OlderSensorModels, InitialisationByModelRevisionAndIndex) {
  struct Case {
    const SensorModel* model;
    std::optional<uint16_t> fpga;
    uint32_t index;
    uint16_t mode;
    bool b400, ee00;
    uint32_t common, mode_pairs;
  };
  const Case cases[] = {
      {&kQM16, std::nullopt, 0, 0, false, true, 145, 24},
      {&kQM16, std::nullopt, 1, 1, false, true, 145, 20},
      {&kQM16, std::nullopt, 2, 2, false, true, 145, 32},
      {&kQM16, kOldFpga, 0, 0, true, false, 145, 24},
      {&kQM16, kOldFpga, 3, 3, true, false, 145, 32},
      {&kQM17, std::nullopt, 0, 0, true, false, 145, 20},
      {&kQM17, std::nullopt, 1, 1, true, false, 145, 20},
      {&kQM19, std::nullopt, 0, 1, false, true, 227, 31},
      {&kQM19, std::nullopt, 1, 0, false, true, 227, 24},
      {&kQM19, kOldFpga, 2, 2, false, true, 227, 32},
      {&kQM19, std::nullopt, 3, 3, false, false, 227, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model->class_name) + " fpga " +
                 std::to_string(c.fpga.value_or(0x400)) + " index " + std::to_string(c.index));
    Open(*c.model, false, c.fpga);
    Pl().fanSpeed = 1;
    HRESULT hr = E_FAIL;
    const std::string traffic = TrafficOf([&] { hr = cam_->SetupResolution(c.index); });
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(CountOf(traffic, "fpga b400=0007"), c.b400 ? 1u : 0u);
    EXPECT_EQ(CountOf(traffic, "fpga ee00=0001"), c.ee00 ? 1u : 0u);
    const std::vector<uint32_t> bulk = BulkPairCounts(id_);
    ASSERT_EQ(bulk.size(), 3u);
    EXPECT_EQ(bulk[0], 11u) << "table A";
    EXPECT_EQ(bulk[1], c.common) << "common table";
    EXPECT_EQ(bulk[2], c.mode_pairs) << "mode pairs";
    EXPECT_TRUE(HoldsInOrder(
        traffic,
        {F(0x2000, c.mode), Sensors({{0x3000, 0x13}, {0x3008, 0x00}, {0x3019, 0x00}}),
         Sensors({{0x3033, 0x30}, {0x303C, 0x01}}), SensorPair(0x31E8, 0x20),
         Sensors({{0x3000, 0x12}, {0x3A43, 0x00}, {0x310B, 0x00}}), SensorPair(0x3047, 0x01),
         SensorPair(0x3143, 0x00) + (c.common == 227 ? SensorPair(0x371C, 0x02) : std::string()),
         Sensors({{0x3000, 0x02}, {0x35E5, 0x92}, {0x35E5, 0x9A}, {0x3000, 0x00}, {0x3033, 0x20},
                  {0x3017, 0xA8}})}));
    EXPECT_TRUE(EndsWith(traffic, F(0x0C00, 1))) << "the fan speed last";
  }
}

// QM17's first FPGA writes are one list: a failure there ends the set-up;
// on QM16's older FPGA 0xB400 is checked; later failures of checked steps
// end it with their code.
TEST_F(OlderSensorModels, FailedCheckedStepsEndTheInitialisation) {
  Open(kQM17);
  sim::InjectFault(id_, Stall(usbproto::kReqWriteReg));
  std::string traffic = TrafficOf([&] { EXPECT_LT(cam_->SetupResolution(0), 0); });
  EXPECT_EQ(CountOf(traffic, "sensor"), 0u);
  Open(kQM16);
  sim::InjectFault(id_,
                   Stall(usbproto::kReqWriteRegBulk));
  traffic = TrafficOf([&] { EXPECT_LT(cam_->SetupResolution(0), 0); });
  EXPECT_EQ(CountOf(traffic, "sensor 3000=0012"), 0u) << "table A failed: nothing after it";
}

// The settling pause: 300 ms on USB 3; on USB 2 by index (QM19's first two
// both as QM16's full frame), speed level and sample width.
TEST_F(OlderSensorModels, SettlingPauseByLinkIndexSpeedAndWidth) {
  struct Case {
    const SensorModel* model;
    uint32_t index;
    uint16_t speed;
    bool wide;
    int64_t usb2_ms;
  };
  const Case cases[] = {{&kQM16, 0, 0, true, 1800}, {&kQM16, 0, 0, false, 1300},
                        {&kQM16, 0, 2, true, 900},  {&kQM16, 1, 1, true, 900},
                        {&kQM16, 2, 0, true, 700},  {&kQM16, 2, 1, true, 300},
                        {&kQM16, 0, 3, true, 0},    {&kQM16, 3, 3, false, 300},
                        {&kQM19, 1, 0, true, 1800}, {&kQM19, 0, 1, false, 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model->class_name) + " index " + std::to_string(c.index) +
                 " speed " + std::to_string(c.speed) + (c.wide ? " wide" : " 8-bit"));
    int64_t slept[2] = {};
    for (const bool usb2 : {false, true}) {
      Open(*c.model, usb2);
      Pl().pixelFormat = c.wide ? kFormatWide : kFormat8;
      Pl().speed = c.speed;
      slept[usb2] = SleptMs([&] { EXPECT_EQ(cam_->SetupResolution(c.index), S_OK); });
    }
    EXPECT_EQ(slept[1] - slept[0], c.usb2_ms - 300);
  }
}

// --- Triggers ------------------------------------------------------------------------------

// In trigger mode the set-up waits for a software trigger, which runs it
// whole and starts frames (legacy 3); each frame's end stops them again;
// Trigger(0) only stops.  A failed trigger keeps the re-initialisation
// asked for.
TEST_F(OlderSensorModels, SoftwareTriggerRunsTheInitialisationAndFramesStopAgain) {
  Open(kQM16);
  Dev().trigger_mode = 1;
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(cam_->SetupResolution(0), S_OK); }), "");
  std::string traffic = TrafficOf([&] { EXPECT_EQ(Dev().Trigger(1), S_OK); });
  EXPECT_TRUE(HoldsInOrder(traffic, {"legacy 0\n", F(0xB200, 1) + "flush\n",
                                     Sensors({{0x3000, 0x13}}), Sensors({{0x3033, 0x20}}),
                                     F(0xEE00, 1), "fpga 0c00=", F(0xB200, 1) + "flush\n"}));
  EXPECT_TRUE(EndsWith(traffic, F(0xB200, 0) + "legacy 3\n"));
  EXPECT_EQ(Family().reinitialising, 0);
  EXPECT_EQ(TrafficOf([&] { Family().AfterCompleteFrame(); }), F(0x0200, 1) + "legacy 0\nflush\n");
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().Trigger(0), S_OK); }),
            "legacy 0\n" + F(0xB200, 1) + "flush\n" + F(0xB200, 0));
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().Trigger(5), S_OK); }).find(Sensor38(0x3033, 0x20)) !=
                std::string::npos,
            true)
      << "any other count re-initialises";

  sim::InjectFault(id_,
                   Stall(usbproto::kReqWriteRegBulk));
  EXPECT_LT(Dev().Trigger(1), 0);
  EXPECT_EQ(Family().reinitialising, 1);
  EXPECT_EQ(Dev().Trigger(0), S_OK);
  EXPECT_EQ(Family().reinitialising, 0);

  Dev().trigger_mode = 0;
  EXPECT_EQ(TrafficOf([&] { Family().AfterCompleteFrame(); }), "") << "video mode runs on";
}

// The switch to trigger mode stops and flushes; back to video mode it
// re-initialises and starts frames.  A pixel-format change in trigger mode
// waits for the next trigger.
TEST_F(OlderSensorModels, TriggerModeSwitchAndPixelFormat) {
  Open(kQM17);
  Dev().trigger_mode = 1;
  EXPECT_EQ(TrafficOf([&] { Dev().ApplyTriggerMode(); }), F(0x0200, 1) + "legacy 0\nflush\n");
  EXPECT_EQ(TrafficOf([&] { Dev().SetPixelFormat(1); }), "");
  Dev().trigger_mode = 0;
  Pl().pixelFormat = kFormatWide;
  const std::string traffic = TrafficOf([&] { Dev().ApplyTriggerMode(); });
  EXPECT_TRUE(HoldsInOrder(traffic, {F(0x0200, 0) + "legacy 0\nflush\n", F(0x0200, 1),
                                     Sensors({{0x3033, 0x20}})}));
  EXPECT_TRUE(EndsWith(traffic, "legacy 3\n"));
}

// --- Tables --------------------------------------------------------------------------------

// Exposure lines at L / 60 us: the shutter line moves within the frame,
// longer exposures stretch it, beyond 16 bits the frame counts thousands.
TEST_F(OlderSensorModels, ExposureTable) {
  struct Case {
    const SensorModel* model;
    uint32_t index;
    uint16_t height;
    uint32_t time;
    uint32_t shutter, frame;
    bool thousands;
  };
  const Case cases[] = {
      {&kQM16, 0, 2808, 1000, 1489, 1504, false},
      {&kQM16, 0, 2808, 100000, 8, 1546, false},
      {&kQM16, 0, 2808, 5000000, 8, 76, true},
      {&kQM16, 0, 2808, 0, 1503, 1504, false},
      {&kQM16, 2, 1080, 1000, 1185, 1200, false},
      {&kQM16, 0, 2808, 4259450, 8, 0xFFFF, false},  // 65530 lines
      {&kQM19, 0, 5616, 0, 5712, 5716, false},
      {&kQM19, 0, 5616, 1000000, 12, 15397, false},
      {&kQM19, 1, 2808, 100, 1500, 1504, false},  // 2 lines
      {&kQM17, 0, 2778, 1000000000, 8, 15384, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model->class_name) + " " + std::to_string(c.time));
    Open(*c.model);
    Pl().resolutionIndex = static_cast<uint8_t>(c.index);
    Family().lineLength = 3900;
    Family().windowHeight = c.height;
    const std::string traffic = TrafficOf([&] { EXPECT_EQ(Dev().SetExpoTime(c.time), S_OK); });
    EXPECT_EQ(traffic, Sensors({{0x302B, 1},
                                {0x302C, static_cast<int>(c.shutter & 0xFF)},
                                {0x302D, static_cast<int>(c.shutter >> 8)},
                                {0x300E, c.thousands ? 0xE7 : 0},
                                {0x300F, c.thousands ? 0x03 : 0},
                                {0x30A9, static_cast<int>(c.frame & 0xFF)},
                                {0x30AA, static_cast<int>((c.frame >> 8) & 0xFF)},
                                {0x30AB, static_cast<int>((c.frame >> 16) & 0x0F)},
                                {0x302B, 0}}));
  }
}

TEST_F(OlderSensorModels, GainCodesStepsAndRefusedGains) {
  struct Case {
    const SensorModel* model;
    uint16_t percent;
    int code;
    int step;  // -1: no step register
  };
  const Case cases[] = {{&kQM16, 100, 0, -1},       {&kQM16, 200, 1024, -1},
                        {&kQM17, 2000, 1843, 1},    {&kQM17, 16100, 0x799, 3},
                        {&kQM17, 1900, 1940, 0},    {&kQM19, 4000, 1843, 2},
                        {&kQM19, 8000, 1843, 3},    {&kQM19, 16000, 1945, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model->class_name) + " " + std::to_string(c.percent));
    Open(*c.model);
    Pl().PL_SetCG(0);
    const std::string traffic = TrafficOf([&] { EXPECT_EQ(Dev().SetExpoGain(c.percent), S_OK); });
    std::string expected = Sensors({{0x302B, 1}, {0x300A, c.code & 0xFF}, {0x300B, c.code >> 8}});
    if (c.step >= 0) expected += Sensor38(0x3012, c.step);
    EXPECT_EQ(traffic, expected + Sensor38(0x302B, 0));
  }
  // High conversion gain doubles the gain: 2000 % is 40 times.
  Pl().PL_SetCG(1);
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetExpoGain(2000), S_OK); }),
            Sensors({{0x302B, 1}, {0x300A, 0x33}, {0x300B, 0x07}, {0x3012, 2}, {0x302B, 0}}));
  for (const SensorModel* model : {&kQM16, &kQM17}) {
    Open(*model);
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetExpoGain(99), E_INVALIDARG); }), "");
  }
}

TEST_F(OlderSensorModels, FrameMemoryGeometry) {
  struct Case {
    const SensorModel* model;
    std::optional<uint16_t> fpga;
    bool wide;
    uint16_t width, height;
    std::string words;
  };
  const Case cases[] = {
      {&kQM16, std::nullopt, false, 4128, 2808, F(0x5A00, 0x0204) + F(0x5C00, 14040) + F(0x5E00, 0)},
      {&kQM16, kOldFpga, false, 4128, 2808, F(0x5C00, 0x0408) + F(0x5E00, 25272)},
      {&kQM16, std::nullopt, true, 4128, 2808, F(0x5A00, 0x0408) + F(0x5C00, 25272) + F(0x5E00, 0)},
      {&kQM17, std::nullopt, false, 3704, 2778, F(0x5C00, 0x0F07) + F(0x5E00, 22224)},
      // 8176 / 1024: 7 units and 0x3F0 over (63 64ths), 8 units a row.
      {&kQM19, std::nullopt, false, 8176, 5616, F(0x5A00, 0x3F07) + F(0x5C00, 44928 & 0xFFFF) +
                                                    F(0x5E00, 44928 >> 16)},
      {&kQM19, kOldFpga, true, 8176, 5616, F(0x5A00, 0x3C1F) + F(0x5C00, (5616 * 32) & 0xFFFF) +
                                               F(0x5E00, (5616 * 32) >> 16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model->class_name) + " " + std::to_string(c.width));
    Open(*c.model, false, c.fpga);
    Pl().pixelFormat = c.wide ? kFormatWide : kFormat8;
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Family().SetupFrameMemory(c.width, c.height), S_OK); }),
              c.words);
  }
}

// The FPGA window words: the width in units of 4 (newer FPGA) or 8, the
// fixed column and row terms of the sensor-cropped modes, x / unit + 4 and
// y + 10 in the binned ones, where the older FPGA stores two lines a row.
TEST_F(OlderSensorModels, WindowWordsByModelRevisionAndIndex) {
  struct Case {
    const SensorModel* model;
    std::optional<uint16_t> fpga;
    uint32_t index;
    uint16_t w, h, x, y;
    int a200, a600, a800;
    bool crop;
  };
  const Case cases[] = {
      {&kQM16, std::nullopt, 0, 4128, 2808, 0, 0, 1032, 6, 16, true},
      {&kQM16, std::nullopt, 1, 4096, 2160, 0, 0, 1024, 7, 10, true},
      {&kQM16, std::nullopt, 2, 1024, 540, 16, 8, 256, 8, 18, false},
      {&kQM16, kOldFpga, 0, 4128, 2808, 0, 0, 516, 2, 2, true},
      {&kQM16, kOldFpga, 1, 4096, 2160, 0, 0, 512, 4, 8, true},
      {&kQM16, kOldFpga, 3, 1360, 720, 16, 8, 170, 6, 18, false},
      {&kQM17, std::nullopt, 0, 3704, 2778, 0, 0, 463, 4, 10, true},
      {&kQM17, std::nullopt, 2, 2048, 1080, 0, 0, 256, 4, 10, false},
      {&kQM19, std::nullopt, 0, 8176, 5616, 0, 0, 2044, 8, 36, true},
      {&kQM19, kOldFpga, 0, 8176, 5616, 0, 0, 1022, 8, 4, true},
      {&kQM19, std::nullopt, 1, 4128, 2808, 0, 0, 1032, 6, 16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model->class_name) + " fpga " +
                 std::to_string(c.fpga.value_or(0x400)) + " index " + std::to_string(c.index));
    Open(*c.model, false, c.fpga);
    Pl().resolutionIndex = static_cast<uint8_t>(c.index);
    const std::string traffic =
        TrafficOf([&] { EXPECT_EQ(Family().SetupWindow(c.w, c.h, c.x, c.y), S_OK); });
    EXPECT_EQ(CountOf(traffic, "sensor 3034=0000 r38"), c.crop ? 1u : 0u);
    EXPECT_TRUE(HoldsInOrder(traffic, {F(0xA200, c.a200) + F(0xA400, c.h) + F(0xA600, c.a600) +
                                       F(0xA800, c.a800)}));
    EXPECT_EQ(Family().windowHeight, c.h);
    const bool old_layout = !Family().NewFpga() && c.model != &kQM19;
    EXPECT_NE(traffic.find(old_layout ? "fpga 5c00=" : "fpga 5a00="), std::string::npos);
  }
  // QM19's own crop of the full grid.
  Open(kQM19);
  Pl().resolutionIndex = 0;
  const std::string traffic = TrafficOf([&] { Family().SetupWindow(4080, 2000, 96, 800); });
  EXPECT_TRUE(HoldsInOrder(traffic, {Sensors({{0x3034, 0x00},
                                              {0x3035, 0x01},
                                              {0x3036, 192},
                                              {0x3037, 0},
                                              {0x3038, (96 + 4080 + 176) & 0xFF},
                                              {0x3039, (96 + 4080 + 176) >> 8},
                                              {0x30DD, 0x01},
                                              {0x30E0, 100},
                                              {0x30E1, 0},
                                              {0x30DE, (5616 - 2000) / 8 & 0xFF},
                                              {0x30DF, (5616 - 2000) / 8 >> 8},
                                              {0x30E2, 0x00},
                                              {0x312F, 0x20},
                                              {0x3130, (2000 + 48) & 0xFF},
                                              {0x3131, (2000 + 48) >> 8},
                                              {0x3132, (2000 + 16) & 0xFF},
                                              {0x3133, (2000 + 16) >> 8}})}));
}

// Regions: columns of 24 where the sensor crops (8 when binned), rows of
// 4, the model's minimum sizes; right and bottom stay inside the frame
// (rounded past it, the frame came in another length); trigger mode aligns
// as video mode does.
TEST_F(OlderSensorModels, RegionAlignment) {
  struct Case {
    const SensorModel* model;
    uint32_t index;
    Rect in, out;
  };
  const Case cases[] = {
      {&kQM16, 0, {0, 0, 100, 100}, {0, 0, 120, 1392}},
      {&kQM16, 1, {0, 0, 4090, 2160}, {0, 0, 4096, 2160}},
      {&kQM16, 1, {30, 10, 4000, 1000}, {24, 8, 4008, 1088}},
      {&kQM16, 2, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {&kQM16, 2, {3, 5, 1001, 999}, {0, 4, 1008, 1000}},
      {&kQM17, 0, {0, 0, 3700, 2777}, {0, 0, 3704, 2778}},
      {&kQM17, 0, {0, 0, 0, 0}, {0, 0, 3704, 2778}},
      {&kQM19, 0, {2, 0, 8174, 5616}, {0, 0, 8176, 5616}},
      {&kQM19, 1, {0, 2000, 200, 2010}, {0, 1948, 216, 2012}},
      {&kQM19, 0, {0, 5000, 120, 5010}, {0, 3932, 120, 5012}},
  };
  for (const Case& c : cases) {
    Open(*c.model);
    Pl().resolutionIndex = static_cast<uint8_t>(c.index);
    for (const uint8_t trigger : {0, 1}) {
      SCOPED_TRACE(std::string(c.model->class_name) + " index " + std::to_string(c.index) +
                   " trigger " + std::to_string(trigger));
      Dev().trigger_mode = trigger;
      const Rect r = Dev().NormalizeRoi(c.in);
      EXPECT_EQ(r.left, c.out.left);
      EXPECT_EQ(r.top, c.out.top);
      EXPECT_EQ(r.right, c.out.right);
      EXPECT_EQ(r.bottom, c.out.bottom);
    }
  }
}

TEST_F(OlderSensorModels, SpeedWritesTheSensorLineLengthOnly) {
  Open(kQM19, true);
  Pl().resolutionIndex = 0;  // QM19's full grid takes the 4096 x 2160 column
  Pl().pixelFormat = kFormatWide;
  const std::string traffic = TrafficOf([&] { EXPECT_EQ(Dev().SetSpeed(0), S_OK); });
  EXPECT_EQ(Family().lineLength, 42000);
  EXPECT_EQ(traffic, Sensors({{0x302B, 1},
                              {0x3084, 42000 & 0xFF},
                              {0x3085, 42000 >> 8},
                              {0x3086, 42000 & 0xFF},
                              {0x3087, 42000 >> 8},
                              {0x30AC, 42000 & 0xFF},
                              {0x30AD, 42000 >> 8},
                              {0x302B, 0}}));
}

// --- Sensor controls -----------------------------------------------------------------------

TEST_F(OlderSensorModels, HeaterCoolingAndTemperature) {
  Open(kQM16);
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetHeat(0), S_OK); }), F(0x2500, 0));
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetHeat(3), S_OK); }), F(0x4700, 150) + F(0x4500, 1));
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetTEC(1), S_OK); }),
            F(0x2700, 0) + F(0xB000, 0) + F(0xD000, 0) + F(0xA000, 0x30) + F(0x2700, 1));
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetTEC(0), S_OK); }), F(0x2700, 0) + F(0xF000, 0));
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetTECTarget(-5, 0), S_OK); }), F(0x2600, 0xFFFB));
  EXPECT_EQ(TrafficOf([&] { cam_->StopCamera(); }), F(0x0C00, 0) + Sensor38(0x3033, 0x30));
  int16_t tenths = 0;
  EXPECT_EQ(Dev().GetTemperature(&tenths), S_OK);
  EXPECT_EQ(tenths, 250);
  sim::InjectFault(id_, Stall(usbproto::kReqWriteReg));
  EXPECT_LT(Dev().SetTEC(1), 0) << "the first failing write, not S_OK";
  sim::InjectFault(id_, Stall(usbproto::kReqWriteReg));
  EXPECT_EQ(Dev().GetTemperature(&tenths), E_FAIL);

  Open(kQM17);
  EXPECT_EQ(TrafficOf([&] { Dev().SetHeat(3); }), "") << "no heater";
}

TEST_F(OlderSensorModels, FlushByRevision) {
  Open(kQM16, false, kOldFpga);
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().DdrFlush(), S_OK); }), "");
  Open(kQM19);
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().DdrFlush(), S_OK); }),
            F(0xB200, 1) + "flush\n" + F(0xB200, 0));
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().DdrRealtime(1), S_OK); }), F(0xB600, 1));
}

// --- Frames ----------------------------------------------------------------------------------

// Raw frames as the cameras send them: QM17's full 8-bit frame with its
// 12-byte trailer; QM19's 12- and 68-byte trailers (the second with
// sequence and time stamp); a QM19 region clamped to the frame's edge
// streams at its size inside the buffer.
TEST_F(OlderSensorModels, RawFrames) {
  struct Case {
    const SensorModel* model;
    std::optional<uint16_t> fpga;
    uint32_t index;
    bool wide;
    std::optional<Rect> roi;
    uint32_t bytes;
    bool counted;
  };
  const Case cases[] = {
      {&kQM17, std::nullopt, 0, false, std::nullopt, 10289724, false},
      {&kQM19, kOldFpga, 1, true, std::nullopt, 4128 * 2808 * 2 + 12, false},
      {&kQM19, std::nullopt, 1, true, std::nullopt, 4128 * 2808 * 2 + 68, true},
      {&kQM19, std::nullopt, 0, true, Rect{2, 0, 8174, 5616}, 8176 * 5616 * 2 + 68, true},
      {&kQM16, kOldFpga, 2, false, std::nullopt, 2048 * 1080 + 12, false},
  };
  std::vector<uint8_t> buffer(CQM19::kFrameBytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model->class_name) + " index " + std::to_string(c.index));
    Open(*c.model, false, c.fpga);
    Pl().pixelFormat = c.wide ? kFormatWide : kFormat8;
    ASSERT_EQ(cam_->SetupResolution(c.index), S_OK);
    Rect window{};
    if (c.roi) {
      window = Dev().NormalizeRoi(*c.roi);
      ASSERT_EQ(Usb().WriteRoiRegs(window), S_OK);
    }
    ASSERT_EQ(Usb().VenReq({0, usbproto::kReqNewStart, 0, 0}, nullptr, 0, nullptr), S_OK);
    int32_t width = 0, height = 0;
    Pl().OutputSize(&width, &height);
    RunFlag running{1};
    for (uint32_t n = 0; n < 2; ++n) {
      RawFrame frame;
      frame.data = buffer.data();
      frame.capacity = c.model == &kQM19 ? buffer.size() : size_t{c.model == &kQM17
                                                                      ? CQM17::kFrameBytes
                                                                      : CQM16::kFrameBytes};
      frame.pixel_format = c.wide ? kFormatWide : kFormat8;
      ASSERT_EQ(Pl().PlbReadFrame(frame, width, height, c.roi ? &window : nullptr, &running), 1);
      EXPECT_EQ(frame.size, c.bytes);
      const uint32_t flags = ZECAM_FRAMEINFO_FLAG_SEQ | ZECAM_FRAMEINFO_FLAG_TIMESTAMP;
      EXPECT_EQ(frame.flags & flags, c.counted ? flags : 0u);
    }
  }
}

}  // namespace
}  // namespace zecam::test
