// Camera model QM04 (the plain register map) on the emulated bus: the
// resolution set-up as golden journals, the sample-width switch, the
// still's mode switch in place, and frames that come at the full size
// whatever region is asked for.  Speed, exposure, region and trigger tables
// shared with the other models are in test_qm02_family.cpp.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/usb_protocol.h"
#include "qm02_family_test_support.h"

namespace zecam::test {
namespace {

namespace sim = usbsim;

// The mode table of each resolution: readout mode, window words, mode.
std::string ModeTable(uint32_t index) {
  switch (index) {
    case 0:
      return ModeWords(0x00, 0x00, 0x03, 0x10, 0x00) + F(0xA200, 0x0220) + F(0xA400, 0x0E40) +
             F(0xA600, 0x000F) + F(0xA800, 0x0029) + F(0x2000, 0);
    case 1:
      return ModeWords(0x22, 0x19, 0x11, 0x50, 0x00) + F(0xA200, 0x01C8) + F(0xA400, 0x0720) +
             F(0xA600, 0x000B) + F(0xA800, 0x000F) + F(0x2000, 1);
    default:
      return ModeWords(0x33, 0x2E, 0x18, 0x10, 0x00) + F(0xA200, 0x01C8) + F(0xA400, 0x04C0) +
             F(0xA600, 0x000B) + F(0xA800, 0x000F) + F(0x2000, 2);
  }
}

// The sensor's registers cleared, its black level set, and its start.
std::string SensorStart() {
  return S(0x08, 0) + S(0x0D, 0) + S(0x0E, 0) + S(0x0F, 0) + S(0x10, 0) + S(0x11, 0) + S(0x1A, 0) +
         S(0x45, 1) + S(0x6F, 0) + S(0x70, 0) + S(0x71, 0) + S(0x72, 0) + StartList();
}

using QM04Test = FamilyCameraTest;

// Each index in 8-bit samples on USB 3 at the default speed (2) and fan (1),
// with the default exposure of 10 ms: the start-up pairs, the sample width,
// the mode table and the speed for it, the sensor's start, a short run at
// 1 ms of exposure, the continuous trigger and the fan switch.
TEST_F(QM04Test, ResolutionSetupAtEachIndex) {
  Open(kQM04Model);
  ASSERT_NE(cam_, nullptr);
  ASSERT_EQ(Pl().speed, 2);
  ASSERT_EQ(Pl().fanSpeed, 1);
  ASSERT_EQ(Pl().PlbExpoTime(), 10000u);
  struct Case {
    int line;
    std::string shutter;          // for 10 ms
    std::string startup_shutter;  // for 1 ms
  };
  const Case cases[] = {
      {736, ShutterWords(3728 - 651, 3728), ShutterWords(3728 - 64, 3728)},
      {258, ShutterWords(3713 - 1859, 3713), ShutterWords(3713 - 185, 3713)},
      {214, ShutterWords(3744 - 2242, 3744), ShutterWords(3744 - 223, 3744)},
  };
  for (uint32_t index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    const Case& c = cases[index];
    const std::string expected = StartupPairs() + F(0x0200, 0) + S(0x02, 0) + ModeTable(index) +
                                 F(0x8000, c.line) + c.shutter + SensorStart() + c.startup_shutter +
                                 TriggerCount(0xFFFF) + TriggerCount(0) + TriggerCount(0xFFFF) +
                                 F(0x0C00, 1);
    HRESULT hr = E_FAIL;
    EXPECT_EQ(TrafficOf([&] { hr = cam_->SetupResolution(index); }), expected);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(Family().lineLength, c.line);
  }
  // In trigger mode the sensor stays stopped; a stopped fan stays off.
  Dev().trigger_mode = 1;
  Pl().fanSpeed = 0;
  const std::string traffic = TrafficOf([&] { EXPECT_EQ(cam_->SetupResolution(0), S_OK); });
  const std::string tail = TriggerCount(0xFFFF) + TriggerCount(0) + F(0x0C00, 0);
  EXPECT_TRUE(EndsWith(traffic, tail)) << traffic;
}

TEST_F(QM04Test, SampleWidthSwitchKeepsTheMode) {
  Open(kQM04Model);
  ASSERT_NE(cam_, nullptr);
  ASSERT_EQ(cam_->SetupResolution(0), S_OK) << "the speed reaches a started device only";
  Pl().pixelFormat = kFormat12;
  EXPECT_EQ(TrafficOf([&] { Dev().SetPixelFormat(1); }),
            F(0x0200, 1) + F(0x8000, 1472) + ShutterWords(3728 - 325, 3728));
}

// A still at another resolution switches the mode table in place: the
// sensor stops and goes to standby, takes the table, its speed and gain,
// and starts again.
TEST_F(QM04Test, StillSwitchesTheModeInPlace) {
  Open(kQM04Model);
  ASSERT_NE(cam_, nullptr);
  ASSERT_EQ(cam_->SetupResolution(0), S_OK);
  EXPECT_EQ(TrafficOf([&] { cam_->StillCapture(2, true, false); }),
            TriggerCount(0) + S(0x00, 0x03) + ModeTable(2) + F(0x8000, 214) +
                ShutterWords(3744 - 2242, 3744) + S(0x09, 0) + S(0x0A, 0) + StartList() +
                TriggerCount(0xFFFF));
  EXPECT_EQ(Pl().resolutionIndex, 2);
  cam_->StillCapture(0, false, false);
  EXPECT_EQ(Pl().resolutionIndex, 0);
  EXPECT_EQ(sim::FpgaRegister(id_, 0x2000), 0);
}

// No region: the row lacks the region capability, the region writer sends
// nothing and frames come at the resolution's full size.
TEST_F(QM04Test, FramesAreTheFullSizeWhateverTheRegion) {
  Open(kQM04Model);
  ASSERT_NE(cam_, nullptr);
  Pl().resolutionIndex = 1;
  EXPECT_EQ(Dev().NormalizeRoi(Rect{0, 0, 100, 100}), Rect{});
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(cam_->usb->WriteRoiRegs(Rect{0, 0, 100, 100}), S_OK); }), "");
  ASSERT_EQ(cam_->SetupResolution(1), S_OK);
  ASSERT_EQ(cam_->usb->VenReq({0, usbproto::kReqNewStart, 0, 0}, nullptr, 0, nullptr), S_OK);
  std::vector<uint8_t> buffer(2736 * 1824 + 4096);
  RawFrame frame;
  frame.data = buffer.data();
  frame.capacity = buffer.size();
  frame.pixel_format = kFormat8;
  RunFlag running{1};
  const Rect region{0, 0, 100, 100};
  ASSERT_EQ(Pl().PlbReadFrame(frame, 2736, 1824, &region, &running), 1);
  EXPECT_EQ(frame.size, 2736u * 1824u + 4u);
}

}  // namespace
}  // namespace zecam::test
