// Camera models QM03 and QM06 (the V2 FPGA) on the emulated bus: the mode
// set-up as golden journals, the window in the units of each mode, the full
// mode's frame length by sample width, the sample-width switch and the
// still's mode switch.  Speed, exposure, region and trigger tables shared
// with the other models are in test_qm02_family.cpp.

#include <gtest/gtest.h>

#include <string>

#include "device/usb_protocol.h"
#include "qm02_family_test_support.h"

namespace zecam::test {
namespace {

namespace sim = usbsim;

class V2Test : public FamilyCameraTest {
 protected:
  CQM02FamilyV2& V2() { return As<CQM02FamilyV2>(); }
};

// The mode set-up at each index in 8-bit samples on USB 3 at the default
// speed (2) and fan (2), with the default exposure of 10 ms: the start-up
// list, the sample width, the readout mode, the window and the speed for
// it, the sensor's start, the continuous trigger and the fan.  QM06 sends
// the same.
TEST_F(V2Test, ModeSetupAtEachIndex) {
  struct Case {
    std::string mode;
    std::string window;
    int line;
    std::string shutter;
  };
  const Case cases[] = {
      // The full mode's 8-bit window: the sensor's rows, the FPGA's row
      // word at its origin.
      {ModeWords(0x00, 0x00, 0x01, 0x20, 0x50) + F(0x2000, 0),
       S(0x6F, 0) + S(0x70, 0) + S(0x71, 0) + S(0x72, 0) + F(0xA200, 544) + F(0xA400, 3648) +
           F(0xA600, 11) + F(0xA800, 40),
       720, ShutterWords(3728 - 667, 3728)},
      {ModeWords(0x00, 0x54, 0x41, 0x00, 0x00) + F(0x2000, 1),
       F(0xA200, 408) + F(0xA400, 2160) + F(0xA600, 11) + F(0xA800, 16), 526,
       ShutterWords(2240 - 913, 2240)},
      {ModeWords(0x22, 0x19, 0x11, 0x50, 0x00) + F(0x2000, 2),
       F(0xA200, 456) + F(0xA400, 1824) + F(0xA600, 11) + F(0xA800, 14), 270,
       ShutterWords(3713 - 1778, 3713)},
      {ModeWords(0x33, 0x2E, 0x18, 0x10, 0x00) + F(0x2000, 3),
       F(0xA200, 456) + F(0xA400, 1216) + F(0xA600, 11) + F(0xA800, 14), 210,
       ShutterWords(3744 - 2286, 3744)},
  };
  for (const FamilyModel* model : {&kQM03Model, &kQM06Model}) {
    Open(*model);
    ASSERT_NE(cam_, nullptr);
    ASSERT_EQ(Pl().speed, 2);
    ASSERT_EQ(Pl().fanSpeed, 2);
    ASSERT_EQ(Pl().PlbExpoTime(), 10000u);
    for (uint32_t index = 0; index < 4; ++index) {
      SCOPED_TRACE(std::string(model->class_name) + " index " + std::to_string(index));
      const Case& c = cases[index];
      const std::string expected = S(0x00, 0x03) + StartupPairs() + F(0x0200, 0) + S(0x02, 0) +
                                   S(0x08, 0) + S(0x1A, 0) + c.mode + c.window + F(0x8000, c.line) +
                                   c.shutter + StartList() + TriggerCount(0xFFFF) + F(0x0C00, 2);
      HRESULT hr = E_FAIL;
      EXPECT_EQ(TrafficOf([&] { hr = cam_->SetupResolution(index); }), expected);
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(Family().lineLength, c.line);
    }
  }
}

// Wide samples in the full mode: other mode words, the window as single
// writes, and a frame as long as the sensor reads whatever the window.
TEST_F(V2Test, WideFullMode) {
  Open(kQM03Model);
  ASSERT_NE(cam_, nullptr);
  Pl().pixelFormat = kFormat12;
  const std::string traffic = TrafficOf([&] { ASSERT_EQ(cam_->SetupResolution(0), S_OK); });
  EXPECT_TRUE(HoldsInOrder(
      traffic,
      {F(0x0200, 1), ModeWords(0x00, 0x00, 0x03, 0x10, 0x00) + F(0x2000, 0) + F(0xA200, 544) +
                         F(0xA400, 3648) + F(0xA600, 11) + F(0xA800, 40) + F(0x8000, 1440)}));
  V2().fullFrameHeight = 1800;
  Family().lineLength = 1440;
  // 333 lines of 1440 clocks.
  EXPECT_EQ(TrafficOf([&] { Dev().SetExpoTime(10000); }), ShutterWords(3728 - 333, 3728));
  Pl().pixelFormat = kFormat8;
  EXPECT_EQ(TrafficOf([&] { Dev().SetExpoTime(10000); }), ShutterWords(1880 - 333, 1880))
      << "8-bit: the window's height and 80";
}

TEST_F(V2Test, WindowInTheUnitsOfEachMode) {
  Open(kQM03Model);
  ASSERT_NE(cam_, nullptr);
  ASSERT_EQ(cam_->SetupResolution(0), S_OK) << "the speed reaches a started device only";
  struct Case {
    uint8_t resolution;
    uint8_t format;
    Rect region;
    std::string window;
    uint16_t full_frame;  // after the window
  };
  const Case cases[] = {
      // (3648 - 1800) / 2 = 924 lines of blanking; columns of 10 from 11 units left.
      {0,
       kFormat8,
       {80, 100, 1120, 1900},
       S(0x6F, 100) + S(0x70, 0) + S(0x71, 0x9C) + S(0x72, 3) + F(0xA200, 104) + F(0xA400, 1800) +
           F(0xA600, 19) + F(0xA800, 40),
       1800},
      {0,
       kFormat12,
       {80, 100, 1120, 1900},
       F(0xA200, 104) + F(0xA400, 1800) + F(0xA600, 19) + F(0xA800, 140),
       1800},
      {1,
       kFormat8,
       {160, 20, 1120, 420},
       F(0xA200, 96) + F(0xA400, 400) + F(0xA600, 27) + F(0xA800, 36),
       3648},
      {2,
       kFormat8,
       {96, 50, 576, 650},
       F(0xA200, 80) + F(0xA400, 600) + F(0xA600, 27) + F(0xA800, 64),
       3648},
      {3,
       kFormat8,
       {96, 50, 576, 650},
       F(0xA200, 120) + F(0xA400, 600) + F(0xA600, 35) + F(0xA800, 64),
       3648},
      // The all-zero region is the full window of the mode.
      {1,
       kFormat8,
       {0, 0, 0, 0},
       F(0xA200, 408) + F(0xA400, 2160) + F(0xA600, 11) + F(0xA800, 16),
       3648},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.resolution});
    Pl().resolutionIndex = c.resolution;
    Pl().pixelFormat = c.format;
    V2().fullFrameHeight = 3648;
    const std::string traffic = TrafficOf([&] { EXPECT_GE(cam_->usb->WriteRoiRegs(c.region), 0); });
    EXPECT_EQ(traffic.substr(0, c.window.size()), c.window);
    EXPECT_EQ(traffic.substr(c.window.size(), 10), "fpga 8000=") << "then the speed";
    EXPECT_EQ(V2().fullFrameHeight, c.full_frame);
  }
}

// The switch holds the stream (legacy stop), runs the mode set-up, sends
// gain and exposure again, empties the frame memory and starts again; the
// window is the mode's full one afterwards.
TEST_F(V2Test, SampleWidthSwitchRunsTheModeSetUp) {
  Open(kQM03Model);
  ASSERT_NE(cam_, nullptr);
  ASSERT_EQ(cam_->SetupResolution(2), S_OK);
  ASSERT_GE(cam_->usb->WriteRoiRegs(Rect{96, 50, 576, 650}), 0);
  ASSERT_EQ(sim::FpgaRegister(id_, 0xA400), 600);
  Pl().pixelFormat = kFormat12;
  const std::string traffic = TrafficOf([&] { Dev().SetPixelFormat(1); });
  EXPECT_EQ(traffic.substr(0, 9), "legacy 0\n");
  EXPECT_TRUE(HoldsInOrder(traffic, {"legacy 0\n" + S(0x00, 0x03) + StartupPairs() + F(0x0200, 1),
                                F(0xA200, 456) + F(0xA400, 1824),
                                StartList() + TriggerCount(0xFFFF) + F(0x0C00, 2) + S(0x09, 0) +
                                    S(0x0A, 0) + "fpga 1000=0b"}));
  EXPECT_TRUE(EndsWith(traffic, "flush\nlegacy 3\n")) << traffic;
  EXPECT_EQ(sim::FpgaRegister(id_, 0xA400), 1824);
}

// A still at another resolution runs the mode set-up for it; after the
// still the preview's comes back.
TEST_F(V2Test, StillRunsTheModeSetUpOfItsResolution) {
  Open(kQM03Model);
  ASSERT_NE(cam_, nullptr);
  ASSERT_EQ(cam_->SetupResolution(0), S_OK);
  const std::string to_still = TrafficOf([&] { cam_->StillCapture(3, true, false); });
  EXPECT_EQ(Pl().resolutionIndex, 3);
  const std::string setup = TrafficOf([&] { EXPECT_EQ(V2().SetupMode(), S_OK); });
  EXPECT_EQ(to_still, setup);
  EXPECT_EQ(sim::FpgaRegister(id_, 0xA400), 1216);
  cam_->StillCapture(0, false, false);
  EXPECT_EQ(Pl().resolutionIndex, 0);
  EXPECT_EQ(sim::FpgaRegister(id_, 0xA400), 3648);
  EXPECT_EQ(sim::FpgaRegister(id_, 0x2000), 0);
}

}  // namespace
}  // namespace zecam::test
