// Replacing the engine: unchanged parameters keep it, a pixel-format switch
// while streaming carries the settings over and converts the black balance
// to the new format's scale.

#include <gtest/gtest.h>

#include "api/implcfg.h"
#include "pipeline/pl_engine_settings.h"
#include "pl_test_support.h"

namespace zecam::test {
namespace {

TEST(PlbInit, UnchangedParametersKeepTheEngine) {
  TestModel m(kFormat0, 64, 32);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  PlEngine8* before = rig.pl.engine8.get();
  // Comparing pointers alone could miss a new engine placed at the same address; this marker would
  // be lost with the old one.
  before->settings.hue = 33;
  EXPECT_EQ(rig.pl.PlbInit(0, false), 0);
  EXPECT_EQ(rig.pl.engine8.get(), before);
  EXPECT_EQ(rig.pl.engine8->settings.hue, 33);

  // A constructed pipeline without PlbNew has no engine, and PlbInit reports no change instead of
  // creating one.
  TestPipeline empty;
  empty.PlbConstruct(m.desc, nullptr, 1, 1, 0);
  EXPECT_EQ(empty.PlbInit(0, false), 0);
}

TEST(PlbInit, AChangedOutputOptionReplacesTheEngineKeepingSettings) {
  TestModel m(kFormat0, 64, 32);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  rig.pl.engine8->settings.gamma = 150;
  // This field lies on the engine itself and not in its settings, so copying the settings alone
  // would lose it.
  rig.pl.engine8->auxRectShow = 1;
  // Only the pipeline's option changes here. The engine keeps its own copy, and PlbInit finds the
  // difference, builds a new engine and returns 1.
  rig.pl.bgr = 1;
  EXPECT_EQ(rig.pl.PlbInit(0, false), 1);
  ASSERT_TRUE(rig.pl.engine8);
  EXPECT_EQ(rig.pl.engine8->bgr, 1);
  EXPECT_EQ(rig.pl.engine8->colorCodes[4], 2);  // red of RGGB goes to index 2
  EXPECT_EQ(rig.pl.engine8->settings.gamma, 150);
  EXPECT_EQ(rig.pl.engine8->auxRectShow, 1);
}

TEST(SetPixelFormat, SwitchWhileStreamingOnATwoFormatModel) {
  TestModel m(kFormat0 | Bit(13) | kModelBlackLevel, 64, 32);
  Implcfg cfg("QT99", "eeprom");
  Rig rig(m.desc, &cfg);
  rig.pl.PlbNew(nullptr);
  ASSERT_EQ(rig.pl.InitPipeLineStep1(0), S_OK);  // no anti-shutter feature
  rig.pl.InitPipeLineStep2();
  // This reference is good only until the switch below, which destroys the 8-bit engine.
  PlEngine8& e8 = *rig.pl.engine8;
  e8.settings.hue = 20;
  e8.settings.saturation = 90;
  e8.settings.contrast = -30;
  e8.settings.gamma = 70;
  e8.awbRectPx = Rect{10, 5, 20, 10};
  e8.wbGain[0] = 300;
  const uint16_t black[3] = {3, 4, 5};
  rig.pl.PL_SetBlackBalance(black);
  // Drops the calls made by the start, so that the log holds only what the switches send.
  rig.cam.calls.clear();

  rig.pl.SetPixelFormat(2, false, true);
  ASSERT_FALSE(rig.pl.engine8);
  ASSERT_TRUE(rig.pl.engine16);
  const PlEngine16& e16 = *rig.pl.engine16;
  EXPECT_EQ(rig.pl.pixelFormat, 2);
  EXPECT_EQ(e16.settings.hue, 20);
  EXPECT_EQ(e16.settings.saturation, 90);
  EXPECT_EQ(e16.settings.contrast, -30);
  EXPECT_EQ(e16.settings.gamma, 70);
  EXPECT_EQ(e16.awbRectPx, (Rect{10, 5, 20, 10}));
  // Each value grows by a factor of 16 with the format's scale: 3 becomes 48, 4 becomes 64 and 5
  // becomes 80.
  EXPECT_EQ(e16.settings.blackBalance[0], 48);
  EXPECT_EQ(e16.settings.blackBalance[1], 64);
  EXPECT_EQ(e16.settings.blackBalance[2], 80);
  // The camera is sent 1 while the pipeline and the configuration hold 2, so the two numberings
  // must not be mixed.
  EXPECT_EQ(rig.cam.Only({"SetPixelFormat"}), std::vector<std::string>{"SetPixelFormat(1)"});
  EXPECT_EQ(cfg.Find<uint8_t>("PixelFormat"), std::optional<uint8_t>(2));
  // The black balance of the old format was stored under its keys.
  EXPECT_EQ(cfg.Find<uint16_t>("BBG0"), std::optional<uint16_t>(4));

  // And back: the 16-bit values return to the 8-bit scale.
  rig.pl.SetPixelFormat(0, false, true);
  ASSERT_TRUE(rig.pl.engine8);
  // The way back divides by the same 16, 80 / 16 = 5, so a round trip loses nothing.
  EXPECT_EQ(rig.pl.engine8->settings.blackBalance[2], 5);
  EXPECT_EQ(rig.cam.Only({"SetPixelFormat"}).back(), "SetPixelFormat(0)");
}

TEST(SetPixelFormat, BlackBalanceScalesBetweenTwoWideFormats) {
  TestModel m(kFormat0 | Bit(13) | Bit(15), 64, 32);
  Rig rig(m.desc);
  // Set before PlbNew so that the first engine is already the 16-bit one.
  rig.pl.pixelFormat = 2;
  rig.pl.PlbNew(nullptr);
  const uint16_t black[3] = {100, 4095, 1};
  rig.pl.PL_SetBlackBalance(black);
  rig.pl.SetPixelFormat(4, false, true);
  ASSERT_TRUE(rig.pl.engine16);
  EXPECT_EQ(rig.pl.engine16->settings.blackBalance[0], 1600);
  // The largest 12-bit value still fits its 16-bit field after scaling: 4095 * 16 = 65520.
  EXPECT_EQ(rig.pl.engine16->settings.blackBalance[1], 65520);
  // Both formats use the 16-bit engine, so the conversion has to follow the formats and cannot
  // depend on the engine's sample type.
  rig.pl.SetPixelFormat(2, false, true);
  EXPECT_EQ(rig.pl.engine16->settings.blackBalance[0], 100);
  EXPECT_EQ(rig.pl.engine16->settings.blackBalance[1], 4095);
}

TEST(SetPixelFormat, CurrentOrUnsupportedFormatsChangeNothing) {
  TestModel m(kFormat0 | Bit(13) | Bit(27), 64, 32);
  Implcfg cfg("QT99", "eeprom");
  Rig rig(m.desc, &cfg);
  rig.pl.PlbNew(nullptr);
  PlEngine8* engine = rig.pl.engine8.get();
  // Format 0 is the current one, and 3 and 12 are not offered by this model. The unchanged
  // pointer, empty call log and missing key show that each request ends before any side effect.
  rig.pl.SetPixelFormat(0, false, true);
  rig.pl.SetPixelFormat(3, false, true);
  rig.pl.SetPixelFormat(12, false, true);
  EXPECT_EQ(rig.pl.engine8.get(), engine);
  EXPECT_TRUE(rig.cam.calls.empty());
  EXPECT_FALSE(cfg.Find<uint8_t>("PixelFormat"));

  rig.pl.SetPixelFormat(5, false, true);
  EXPECT_EQ(rig.pl.pixelFormat, 5);
  // This three-format model gets the pipeline's own number through a different camera call from
  // the one the two-format model uses.
  EXPECT_EQ(rig.cam.Only({"SetPixelFormat"}), std::vector<std::string>{"SetPixelFormatIndex(5)"});
}

TEST(SetPixelFormat, WhileStoppedOnlyRecordsTheFormat) {
  TestModel m(kFormat0 | Bit(13), 64, 32);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  // The last argument says that no stream is running. Until the next start the recorded format and
  // the engine disagree: format 2 is set while the 8-bit engine stays.
  rig.pl.SetPixelFormat(2, false, false);
  EXPECT_EQ(rig.pl.pixelFormat, 2);
  EXPECT_TRUE(rig.pl.engine8);  // the engine follows at the next start
  // The first start step compares the engine with the recorded format and replaces it, so the
  // 16-bit engine is there before the second step runs.
  rig.pl.InitPipeLineStep1(0);
  EXPECT_TRUE(rig.pl.engine16);
}

}  // namespace
}  // namespace zecam::test
