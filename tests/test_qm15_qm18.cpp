// Camera models QM15 and QM18 (the 4128 x 2808 sensor on the V4 FPGA) on
// the emulated bus: the resolution set-up by its requests and the words
// that matter, the mode and window sequences, exposure, gain, speed and
// frame-memory tables, and the sensor controls.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/qm15_sensor_tables.h"
#include "device/usb_protocol.h"
#include "sensor_models_test_support.h"

namespace zecam::test {
namespace {

namespace sim = usbsim;

using V4SensorModels = SensorModelTest;

std::vector<const sim::JournalEntry*> Requests(const std::vector<sim::JournalEntry>& setups,
                                               uint8_t request) {
  std::vector<const sim::JournalEntry*> found;
  for (const sim::JournalEntry& e : setups)
    if (e.request == request) found.push_back(&e);
  return found;
}

// The set-up resets the FPGA first (request 37), selects the mode twice at
// index 2 (the pair list and the head of the mode triples), sends the start
// tables A (11), B (7), the mode (25 or 38), its window (21 or 4), the
// frame memory (8), the line words (8), the set-up table (145) and D (6),
// and starts frames only in video mode, before 0xEE00.
TEST_F(V4SensorModels, SetupResolutionAtEachIndex) {
  constexpr uint32_t kModeTriples[] = {25, 25, 38, 38};
  constexpr uint32_t kWindowTriples[] = {21, 21, 4, 4};
  for (const SensorModel* model : {&kQM15, &kQM18}) {
    Open(*model);
    for (uint32_t index = 0; index < 4; ++index) {
      SCOPED_TRACE(std::string(model->class_name) + " index " + std::to_string(index));
      HRESULT hr = E_FAIL;
      const std::string traffic = TrafficOf([&] { hr = cam_->SetupResolution(index); });
      EXPECT_EQ(hr, S_OK);
      const std::vector<sim::JournalEntry> setups = sim::SetupPackets(id_);
      ASSERT_FALSE(setups.empty());
      EXPECT_EQ(setups.front().request, usbproto::kReqResetHw);
      std::vector<uint32_t> triples;
      for (const sim::JournalEntry* e : Requests(setups, usbproto::kReqWriteHwBulk))
        triples.push_back(e->length / 6);
      // Start tables, mode, window, frame memory, the speed's frame memory
      // and line words, then the exposure, the set-up table and table D.
      ASSERT_GE(triples.size(), 9u);
      EXPECT_EQ(triples[0], 11u);
      EXPECT_EQ(triples[1], 7u);
      EXPECT_EQ(triples[2], kModeTriples[index]);
      EXPECT_EQ(triples[3], kWindowTriples[index]);
      EXPECT_EQ(triples[4], 8u) << "frame memory";
      EXPECT_EQ(triples[triples.size() - 2], 145u) << "set-up table";
      EXPECT_EQ(triples.back(), 6u) << "table D";
      // The board relays only triples addressed to its sensor as 0x0120.
      EXPECT_EQ(traffic.find("stray"), std::string::npos) << traffic;
      const sensor4128::Window w = sensor4128::kWindows[index];
      EXPECT_TRUE(HoldsInOrder(
          traffic,
          {F(0x0400, static_cast<int>(index)) + F(0x0200, 0),
           Sensor38(0x3000, 0x13) + Sensor38(0x3033, 0x10) + Sensor38(0x303C, 0x01),
           Sensor3(0x31E8, 0x20), Sensor3(0x3000, 0x12), F3(0x0400, static_cast<int>(index)),
           F3(0x0800, w.width / 4) + F3(0x0900, w.height), F(0x0700, As<CQM15Family>().lineLength),
           Sensor3(0x3047, 0x01),
           Sensor3(0x3142, 0x5F) + Sensor3(0x3143, 0x00) + Sensor3(0x3000, 0x02), Pause3(16),
           F(0x0100, 0xFFFF) + F(0xEE00, 1)}));
      EXPECT_TRUE(EndsWith(traffic, F(0x0100, 0xFFFF) + F(0xEE00, 1)));
      EXPECT_EQ(As<CQM15Family>().windowWidth, w.width);
      EXPECT_EQ(As<CQM15Family>().windowHeight, w.height);
    }
  }
  Dev().trigger_mode = 1;
  const std::string traffic = TrafficOf([&] { EXPECT_EQ(cam_->SetupResolution(1), S_OK); });
  EXPECT_EQ(CountOf(traffic, "fpga 0100="), 0u) << "no trigger word in trigger mode";
  EXPECT_TRUE(EndsWith(traffic, Sensor3(0x3000, 0x00) + F(0xEE00, 1)));
}

// A failing reset ends the set-up with its code before anything else.
TEST_F(V4SensorModels, FailedResetEndsTheSetup) {
  Open(kQM15);
  sim::InjectFault(id_, sim::Fault{sim::FaultKind::kStall, usbproto::kReqResetHw});
  HRESULT hr = S_OK;
  EXPECT_EQ(TrafficOf([&] { hr = cam_->SetupResolution(0); }), "");
  EXPECT_TRUE(Failed(hr));
}

// The full frame's mode follows the sample width; the crop and binned
// modes do not.
TEST_F(V4SensorModels, ModeSequenceFollowsTheSampleWidthAtIndexZero) {
  Open(kQM18);
  Pl().resolutionIndex = 0;
  Pl().pixelFormat = kFormat8;
  std::string traffic = TrafficOf([&] { As<CQM15Family>().SetupMode(); });
  EXPECT_TRUE(HoldsInOrder(traffic, {F3(0x0400, 0) + Sensor3(0x3004, 0) + Sensor3(0x3005, 0x06),
                                     Sensor3(0x3600, 0x7D), Sensor3(0x3ED1, 0x10)}));
  Pl().pixelFormat = kFormatWide;
  traffic = TrafficOf([&] { As<CQM15Family>().SetupMode(); });
  EXPECT_TRUE(HoldsInOrder(traffic, {F3(0x0400, 0) + Sensor3(0x3004, 0) + Sensor3(0x3005, 0x0B),
                                     Sensor3(0x3600, 0x90)}));
  // Index 3 sends 0x30DD right after 0x30E2.
  Pl().resolutionIndex = 3;
  traffic = TrafficOf([&] { As<CQM15Family>().SetupMode(); });
  EXPECT_NE(traffic.find(Sensor3(0x30E2, 0x05) + Sensor3(0x30DD, 0x00)), std::string::npos);
  // No mode beyond index 3.
  Pl().resolutionIndex = 4;
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(As<CQM15Family>().SetupMode(), S_OK); }), "");
}

// The all-zero region at index 0 is the full frame: the sensor skips no
// row, starts at row 1 and reads 2862 lines.
TEST_F(V4SensorModels, FullWindowAtIndexZero) {
  Open(kQM15);
  Pl().resolutionIndex = 0;
  const std::string traffic = TrafficOf([&] { Usb().WriteRoiRegs(Rect{}); });
  EXPECT_EQ(traffic.find(Sensor3(0x3034, 0) + Sensor3(0x3035, 1) + Sensor3(0x3036, 48) +
                         Sensor3(0x3037, 0) + Sensor3(0x3038, (4128 + 136) & 0xFF) +
                         Sensor3(0x3039, (4128 + 136) >> 8) + Sensor3(0x30DD, 1) +
                         Sensor3(0x30E0, 1) + Sensor3(0x30E1, 0) + Sensor3(0x30DE, 0) +
                         Sensor3(0x30DF, 0) + Sensor3(0x30E2, 0) + Sensor3(0x312F, 8) +
                         Sensor3(0x3130, 2862 & 0xFF) + Sensor3(0x3131, 2862 >> 8) +
                         Sensor3(0x3132, 2854 & 0xFF) + Sensor3(0x3133, 2854 >> 8) +
                         F3(0x0800, 1032) + F3(0x0900, 2808) + F3(0x0A00, 6) + F3(0x0B00, 16)),
            0u);
  // A region of a binned mode is the FPGA's alone.
  Pl().resolutionIndex = 2;
  EXPECT_EQ(TrafficOf([&] {
              Usb().WriteRoiRegs(Rect{64, 40, 1088, 552});
            }).find(F3(0x0800, 256) + F3(0x0900, 512) + F3(0x0A00, 20) + F3(0x0B00, 50)),
            0u);
}

TEST_F(V4SensorModels, ExposureLinesAndFrameLength) {
  struct Case {
    uint8_t index;
    uint32_t height;  // window
    int32_t line_length;
    uint32_t microseconds;
    uint32_t shutter, frame;
  };
  const Case cases[] = {
      {0, 2808, 3900, 10000, 1356, 1479},  // 123 lines
      {0, 2808, 3900, 0, 1475, 1479},      // below 4 lines: V - 4
      {0, 2808, 0, 10000, 1475, 1479},     // no line length: 0 lines
      {0, 2808, 3900, 200000, 5, 2474},    // 2462 lines stretch the frame
      {1, 2160, 2480, 10000, 1130 - 194, 1130}, {3, 720, 1620, 1000, 1182 - 30, 1182},
      {3, 720, 1620, 100000, 3, 2975},  // 2963 lines
      {2, 1080, 2400, 10000, 1252 - 200, 1252},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " at " + std::to_string(c.microseconds));
    Open(kQM15);
    Pl().resolutionIndex = c.index;
    As<CQM15Family>().windowHeight = c.height;
    As<CQM15Family>().lineLength = c.line_length;
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetExpoTime(c.microseconds), S_OK); }),
              Sensor3(0x300E, 0) + Sensor3(0x300F, 0) + Sensor3(0x302B, 1) +
                  Sensor3(0x302C, c.shutter & 0xFF) + Sensor3(0x302D, (c.shutter >> 8) & 0xFF) +
                  Sensor3(0x302B, 0) + F3(0x0500, static_cast<int>(c.frame >> 16)) +
                  F3(0x0600, c.frame & 0xFFFF));
  }
}

TEST_F(V4SensorModels, GainWithAndWithoutHighConversionGain) {
  Open(kQM15);
  const auto gain = [](int code) {
    return Sensor3(0x302B, 1) + Sensor3(0x300A, code & 0xFF) + Sensor3(0x300B, (code >> 8) & 7) +
           Sensor3(0x302B, 0);
  };
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetExpoGain(100), S_OK); }), gain(0));
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetExpoGain(200), S_OK); }), gain(1024));
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetExpoGain(300), S_OK); }), gain(1365));
  for (const uint16_t percent : {0, 50}) {
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetExpoGain(percent), E_INVALIDARG); }), "");
  }
  // High conversion gain: the sensor word, then the gain again, doubled.
  Pl().PL_SetCG(1);
  ASSERT_EQ(Pl().PL_GetCG(), 1);
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetExpoGain(100), S_OK); }), gain(1024));
  Pl().deviceReady = 1;  // as once streaming has started
  const std::string traffic = TrafficOf([&] { Dev().SetCG(1, 0); });
  EXPECT_EQ(traffic.find(Sensor38(0x3092, 1)), 0u);
  EXPECT_NE(traffic.find(Sensor3(0x300B, 4)), std::string::npos) << traffic;
}

TEST_F(V4SensorModels, LineLengthAndSensorLineWords) {
  struct Case {
    bool usb2;
    bool wide;
    uint8_t index;
    uint16_t level;
    int32_t line;
    uint16_t word;  // the sensor's line word
  };
  const Case cases[] = {
      {false, false, 0, 0, 3900, 1280}, {false, true, 0, 0, 7800, 2500},
      {false, false, 1, 2, 1320, 1280}, {false, false, 2, 7, 736, 736},
      {false, true, 2, 1, 1200, 1200},  {true, true, 3, 1, 3840, 960},
      {true, false, 3, 2, 1500, 540},   {true, false, 1, 0, 25500, 1280},
      {true, true, 0, 2, 24000, 2500},  {false, false, 5, 0, 1620, 1620},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + " index " + std::to_string(c.index) +
                 (c.usb2 ? " USB2" : "") + (c.wide ? " wide" : ""));
    Open(kQM18, c.usb2);
    Pl().resolutionIndex = c.index;
    Pl().pixelFormat = c.wide ? kFormatWide : kFormat8;
    const int lo = c.word & 0xFF, hi = c.word >> 8;
    const std::string words = Sensor3(0x302B, 1) + Sensor3(0x3084, lo) + Sensor3(0x3085, hi) +
                              Sensor3(0x3086, lo) + Sensor3(0x3087, hi) + Sensor3(0x30AC, lo) +
                              Sensor3(0x30AD, hi) + Sensor3(0x302B, 0);
    const std::string traffic = TrafficOf([&] { EXPECT_EQ(Dev().SetSpeed(c.level), S_OK); });
    EXPECT_TRUE(EndsWith(traffic, F(0x0700, c.line) + words)) << traffic;
    EXPECT_EQ(As<CQM15Family>().lineLength, c.line);
  }
}

// 43 8-bit or 21 wide full frames fit the frame memory; DdrRealtime writes
// the depth back when real-time mode ends.
TEST_F(V4SensorModels, FrameMemoryOfTheFullWindow) {
  Open(kQM15);
  struct Case {
    bool wide;
    uint32_t frame_bytes;
    uint16_t depth;
  };
  for (const Case& c : {Case{false, 11595520, 43}, Case{true, 23186944, 21}}) {
    Pl().pixelFormat = c.wide ? kFormatWide : kFormat8;
    const std::string traffic = TrafficOf([&] { As<CQM15Family>().SetupFrameMemory(4128, 2808); });
    EXPECT_EQ(traffic.find(F3(0xB600, c.depth) + F3(0xB800, c.frame_bytes & 0xFFF8) +
                           F3(0xBA00, static_cast<int>(c.frame_bytes >> 16))),
              0u);
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().DdrRealtime(0), S_OK); }), F(0xB600, c.depth));
  }
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().DdrRealtime(1), S_OK); }), F(0xB600, 0));
  Pl().pixelFormat = kFormat8;
  EXPECT_EQ(TrafficOf([&] {
              As<CQM15Family>().SetupFrameMemory(4128, 2808);
            }).find(F3(0xB600, 43) + F3(0xB800, 0xEF00) + F3(0xBA00, 0x00B0)),
            0u);
}

TEST_F(V4SensorModels, ControlsAndStop) {
  Open(kQM15);
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetHeat(4), S_OK); }), F(0x4E00, 0) + F(0x4D00, 1));
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetHeat(1), S_OK); }), F(0x4E00, 350) + F(0x4D00, 1));
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetFan(0), S_OK); }),
            F(0x4200, 0) + F(0x4A00, 0) + F(0x4500, 0));
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetTECTarget(-50, 1), S_OK); }), F(0x4300, 0xFFCE));
  Pl().pixelFormat = kFormatWide;
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetBlackLevel(800), S_OK); }), Sensor38(0x3042, 50));
  Pl().pixelFormat = kFormat8;
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetBlackLevel(10), S_OK); }), Sensor38(0x3042, 40));
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().DdrFlush(), S_OK); }),
            F(0xB200, 1) + "flush\n" + F(0xB200, 0));
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().Trigger(3), S_OK); }), F(0x0100, 0) + F(0x0100, 3));
  EXPECT_EQ(TrafficOf([&] { cam_->StopCamera(); }), F(0x0100, 0) + Sensor38(0x3033, 0x30));
  // The sample-width switch brackets the mode set-up with the legacy stop
  // and start.
  Pl().resolutionIndex = 1;
  const std::string traffic = TrafficOf([&] { Dev().SetPixelFormat(1); });
  EXPECT_TRUE(HoldsInOrder(traffic, {"legacy 0\n" + F(0x0200, 1), F3(0x0400, 1),
                                     F(0xB200, 1) + "flush\n" + F(0xB200, 0) + "legacy 3\n"}));
  uint16_t version = 0;
  EXPECT_EQ(Usb().ReadFpgaVersion(&version), S_OK);
  EXPECT_EQ(version, 0x0400);
}

}  // namespace
}  // namespace zecam::test
