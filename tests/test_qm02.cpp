// Camera models QM02 and QM05 (the V3 FPGA) on the emulated bus: the
// resolution set-up as golden journals, the window and its transfer
// geometry, the trigger with its long-exposure states, the sample-width
// switch and the still's mode switch.  Speed, exposure and region tables
// shared with the other models are in test_qm02_family.cpp.

#include <gtest/gtest.h>

#include <string>

#include "device/usb_protocol.h"
#include "qm02_family_test_support.h"

namespace zecam::test {
namespace {

namespace sim = usbsim;

// --- The V3 trigger's journal --------------------------------------------------------

// The sensor stopped with the count cleared, and the window latch toggled.
std::string Stop() { return F(0xB600, 0) + S(0x08, 0x00) + S(0x00, 0x00) + F(0x0A00, 0); }
std::string Latch() { return F(0xE800, 0) + F(0xE800, 1); }
// The tail every short trigger ends with.
std::string Tail(int count) { return F(0x0A00, 0) + "flush\n" + Latch() + F(0x0A00, count); }
// Trigger(count) with an exposure of at most 5 s and no long exposure armed.
std::string ShortTrigger(int count) {
  if (count == 0) return Stop() + "flush\n" + Latch() + Tail(0);
  if (count == 0xFFFF) return Stop() + "flush\n" + Latch() + F(0x0A00, 0xFFFF) + Tail(0xFFFF);
  return Tail(count);
}
// The long exposure's start around the flush, and its undoing.
std::string LongArm() {
  return S(0x08, 0x00) + F(0xE600, 0) + F(0x0A00, 0) + F(0x0A00, 1) + F(0x0A00, 0) + F(0xE600, 1);
}
std::string LongRelease() {
  return S(0x08, 0x01) + F(0xB600, 1) + Latch() + F(0x0A00, 1) + S(0x00, 0x10) + F(0xB600, 1);
}
std::string UndoLong() { return F(0xB600, 0) + S(0x08, 0x00) + S(0x00, 0x00); }

class V3Test : public FamilyCameraTest {
 protected:
  CQM02FamilyV3& V3() { return As<CQM02FamilyV3>(); }
};

// --- Resolution set-up -------------------------------------------------------------------

// Each index in 8-bit samples on USB 3 at the default speed (3) and fan (2),
// with the default exposure of 10 ms: the start-up list, the sample width,
// the readout mode, the window with its speed and transfer geometry, the
// speed, the sensor's start, the continuous trigger and the fan.
TEST_F(V3Test, ResolutionSetupAtEachIndex) {
  Open(kQM02Model);
  ASSERT_NE(cam_, nullptr);
  ASSERT_EQ(Pl().speed, 3);
  ASSERT_EQ(Pl().fanSpeed, 2);
  ASSERT_EQ(Pl().PlbExpoTime(), 10000u);
  struct Case {
    std::string mode;
    std::string window;  // the FPGA's window words (and the sensor's rows)
    int line;            // line length at speed 3
    std::string shutter;
    std::string geometry;
  };
  const Case cases[] = {
      // 752 = 720 + 32; 638 lines of the 3728 of a 3648-line window.
      {ModeWords(0x00, 0x00, 0x01, 0x20, 0x50) + F(0x2000, 0) + F(0x0200, 0),
       S(0x6F, 0) + S(0x70, 0) + S(0x71, 0) + S(0x72, 0) + F(0xA200, 1360) + F(0xA400, 3648) +
           F(0xA600, 30) + F(0xA800, 41),
       752, ShutterWords(3728 - 638, 3728), F(0x5A00, 0x280A) + F(0x5C00, 40128) + F(0x5E00, 0)},
      {ModeWords(0x00, 0x54, 0x41, 0x00, 0x00) + F(0x2000, 1) + F(0x0200, 0),
       F(0xA200, 1024) + F(0xA400, 2160) + F(0xA600, 20) + F(0xA800, 17), 520,
       ShutterWords(2240 - 923, 2240), F(0x5A00, 0x0008) + F(0x5C00, 8 * 2160) + F(0x5E00, 0)},
      {ModeWords(0x22, 0x19, 0x11, 0x50, 0x00) + F(0x2000, 2) + F(0x0200, 0),
       F(0xA200, 684) + F(0xA400, 1824) + F(0xA600, 17) + F(0xA800, 15), 250,
       ShutterWords(3713 - 1920, 3713), F(0x5A00, 0x1605) + F(0x5C00, 6 * 1824) + F(0x5E00, 0)},
      {ModeWords(0x33, 0x2E, 0x18, 0x10, 0x00) + F(0x2000, 3) + F(0x0200, 0),
       F(0xA200, 456) + F(0xA400, 1216) + F(0xA600, 11) + F(0xA800, 15), 200,
       ShutterWords(3744 - 2400, 3744), F(0x5A00, 0x2403) + F(0x5C00, 4 * 1216) + F(0x5E00, 0)},
  };
  for (uint32_t index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    const Case& c = cases[index];
    const std::string speed = F(0x8000, c.line) + c.shutter;
    const std::string window = ShortTrigger(0) + "flush\n" + c.window + speed + F(0xE800, 0) +
                               c.geometry + F(0xE800, 1) + ShortTrigger(0xFFFF);
    const std::string expected = S(0x00, 0x03) + StartupPairs() + F(0x0200, 0) + S(0x02, 0) +
                                 S(0x08, 0) + S(0x1A, 0) + c.mode + window + speed + StartList() +
                                 ShortTrigger(0xFFFF) + F(0x0C00, 2);
    HRESULT hr = E_FAIL;
    EXPECT_EQ(TrafficOf([&] { hr = cam_->SetupResolution(index); }), expected);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(Pl().resolutionIndex, index);
    EXPECT_EQ(Family().lineLength, c.line);
    EXPECT_EQ(sim::FpgaRegister(id_, 0x0A00), 0xFFFF) << "video mode runs continuously";
  }
}

TEST_F(V3Test, TriggerModeLeavesTheSensorStopped) {
  Open(kQM02Model);
  ASSERT_NE(cam_, nullptr);
  Dev().trigger_mode = 1;
  ASSERT_EQ(cam_->SetupResolution(1), S_OK);
  EXPECT_EQ(sim::FpgaRegister(id_, 0x0A00), 0);
}

// --- Window -------------------------------------------------------------------------------

// A region of 1000 x 800 at (80, 100): in the full mode the sensor places
// its rows, centred by (3648 - 800) / 2 = 1424; the frame follows its
// height.  QM02's wide full window puts the top in the FPGA's word instead;
// QM05 keeps the sensor's rows.
TEST_F(V3Test, WindowOfTheFullModeBySampleWidthAndModel) {
  const std::string sensor_rows = S(0x6F, 100) + S(0x70, 0) + S(0x71, 0x90) + S(0x72, 0x05);
  const std::string words = F(0xA200, 250) + F(0xA400, 800) + F(0xA600, 50);
  struct Case {
    const FamilyModel* model;
    uint8_t format;
    std::string window;
  };
  const Case cases[] = {
      {&kQM02Model, kFormat8, sensor_rows + words + F(0xA800, 41)},
      {&kQM02Model, kFormat12, words + F(0xA800, 141)},
      {&kQM05Model, kFormat8, sensor_rows + words + F(0xA800, 41)},
      {&kQM05Model, kFormat12, sensor_rows + words + F(0xA800, 41)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model->class_name) + (c.format ? " wide" : " 8-bit"));
    Open(*c.model);
    ASSERT_NE(cam_, nullptr);
    Pl().pixelFormat = c.format;
    ASSERT_GE(cam_->SetupResolution(0), 0);
    const std::string traffic = TrafficOf([&] {
      EXPECT_GE(cam_->usb->WriteRoiRegs(Rect{80, 100, 1080, 900}), 0);
    });
    EXPECT_TRUE(HoldsInOrder(traffic, {ShortTrigger(0) + "flush\n" + c.window + "fpga 8000="}));
    EXPECT_EQ(V3().windowWidth, 1000);
    EXPECT_EQ(V3().windowHeight, 800);
    EXPECT_EQ(V3().windowLeft, 80);
    EXPECT_EQ(V3().windowTop, 100);
    EXPECT_EQ(V3().fullFrameHeight, 800);
  }
}

// The transfer geometry moves lines in blocks of 256 wide or 512 8-bit
// samples.
TEST_F(V3Test, TransferGeometryOfTheFullWindow) {
  Open(kQM02Model);
  ASSERT_NE(cam_, nullptr);
  Pl().resolutionIndex = 0;
  for (const bool wide : {true, false}) {
    Pl().pixelFormat = wide ? kFormat12 : kFormat8;
    const std::string geometry = wide ? F(0x5A00, 0x1015) + F(0x5C00, 14720) + F(0x5E00, 1)
                                      : F(0x5A00, 0x280A) + F(0x5C00, 40128) + F(0x5E00, 0);
    const std::string traffic = TrafficOf([&] { V3().SetupWindow(5440, 3648, 0, 0); });
    EXPECT_TRUE(HoldsInOrder(traffic, {F(0xE800, 0) + geometry + F(0xE800, 1)})) << wide;
  }
}

// --- Trigger ----------------------------------------------------------------------------------

TEST_F(V3Test, ShortTriggers) {
  Open(kQM02Model);
  ASSERT_NE(cam_, nullptr);
  for (const int count : {0, 0xFFFF, 1, 3}) {
    HRESULT hr = E_FAIL;
    EXPECT_EQ(TrafficOf([&] { hr = Dev().Trigger(static_cast<uint16_t>(count)); }),
              ShortTrigger(count))
        << count;
    EXPECT_EQ(hr, S_OK);
  }
}

// Above 5 s a single trigger arms the sensor's long exposure; a burst cannot
// be exposed so long and is refused without a word sent (the caller would
// wait for frames that never come); the next short trigger undoes the long
// exposure first.
TEST_F(V3Test, LongExposureStates) {
  Open(kQM02Model);
  ASSERT_NE(cam_, nullptr);
  SetExposure(6000000);
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().Trigger(1), S_OK); }),
            LongArm() + "flush\n" + LongRelease());
  EXPECT_TRUE(V3().longExposure);
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().Trigger(2), E_INVALIDARG); }), "");
  EXPECT_TRUE(V3().longExposure);

  SetExposure(1000000);
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().Trigger(2), S_OK); }), UndoLong() + Tail(2));
  EXPECT_FALSE(V3().longExposure);

  // A stop or a continuous trigger above 5 s ends after the latch.
  SetExposure(6000000);
  ASSERT_EQ(Dev().Trigger(1), S_OK);
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().Trigger(0), S_OK); }), Stop() + "flush\n" + Latch());
  EXPECT_FALSE(V3().longExposure);
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().Trigger(0xFFFF), S_OK); }),
            Stop() + "flush\n" + Latch() + F(0x0A00, 0xFFFF));
}

TEST_F(V3Test, AFailedWriteEndsTheTrigger) {
  Open(kQM02Model);
  ASSERT_NE(cam_, nullptr);
  SetExposure(6000000);
  sim::InjectFault(id_, {sim::FaultKind::kStall, usbproto::kReqFlush});
  EXPECT_LT(Dev().Trigger(1), 0);
  EXPECT_FALSE(V3().longExposure) << "not armed";
}

// --- Sample width and stills ---------------------------------------------------------------------

TEST_F(V3Test, SampleWidthSwitchRewritesTheStoredWindow) {
  Open(kQM02Model);
  ASSERT_NE(cam_, nullptr);
  ASSERT_GE(cam_->SetupResolution(0), 0);
  ASSERT_GE(cam_->usb->WriteRoiRegs(Rect{80, 100, 1080, 900}), 0);
  Pl().pixelFormat = kFormat12;
  const std::string traffic = TrafficOf([&] { Dev().SetPixelFormat(1); });
  EXPECT_TRUE(HoldsInOrder(
      traffic, {S(0x05, 0x03) + S(0x06, 0x30) + S(0x07, 0x50) + F(0x0200, 1) + ShortTrigger(0) +
                    "flush\n" + F(0xA200, 250) + F(0xA400, 800) + F(0xA600, 50) + F(0xA800, 141),
                F(0x5A00, 0x3A03) + F(0x5C00, 4 * 800)}));
  // Outside the full mode the sensor's mode words stay.
  Pl().resolutionIndex = 2;
  EXPECT_TRUE(
      HoldsInOrder(TrafficOf([&] { Dev().SetPixelFormat(0); }), {F(0x0200, 0) + ShortTrigger(0)}));
}

// A still at another resolution: the sensor stops, goes to standby and
// runs the still's mode; after the still the preview's mode comes back.
TEST_F(V3Test, StillSwitchesTheModeInPlace) {
  Open(kQM02Model);
  ASSERT_NE(cam_, nullptr);
  ASSERT_GE(cam_->SetupResolution(0), 0);
  const std::string to_still = TrafficOf([&] { cam_->StillCapture(3, true, false); });
  EXPECT_EQ(Pl().resolutionIndex, 3);
  EXPECT_TRUE(
      HoldsInOrder(to_still, {ShortTrigger(0) + S(0x00, 0x03) + ModeWords(0x33, 0x2E, 0x18, 0x10, 0x00) +
                             F(0x2000, 3) + F(0x0200, 0) + ShortTrigger(0),
                         F(0xA200, 456) + F(0xA400, 1216), StartList() + ShortTrigger(0xFFFF)}));
  EXPECT_EQ(to_still.find(F(0x0C00, 2)), std::string::npos) << "no fan word";
  EXPECT_EQ(to_still.find(StartupPairs()), std::string::npos) << "no start-up list";
  EXPECT_EQ(sim::FpgaRegister(id_, 0xA400), 1216);

  cam_->StillCapture(0, false, false);
  EXPECT_EQ(Pl().resolutionIndex, 0);
  EXPECT_EQ(sim::FpgaRegister(id_, 0xA400), 3648);
  EXPECT_EQ(sim::FpgaRegister(id_, 0x2000), 0);
}

}  // namespace
}  // namespace zecam::test
