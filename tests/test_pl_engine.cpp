// Engine creation per pixel and output format, the settings block's
// defaults, clamps and preset form, and the matrix helpers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "api/implcfg.h"
#include "pipeline/pl_engine_settings.h"
#include "pl_test_support.h"

namespace zecam::test {
namespace {

// The buffer size is given in bytes, so that one column serves both engines, whose samples take
// one and two bytes.
struct EngineCase {
  const char* name;
  uint64_t flags;
  uint8_t format;
  uint32_t rgb;
  bool engine16;
  uint8_t work_bits;
  size_t work_buffer_bytes;  // 0: works in the output buffer
};

class EngineCreation : public ::testing::TestWithParam<EngineCase> {};

// Both formats must be set before PlbNew, which picks the engine from them. Exactly one of the two
// engine pointers may be filled, so each is checked against the same flag.
TEST_P(EngineCreation, PicksTheEngineAndItsWorkBuffer) {
  const EngineCase& c = GetParam();
  TestModel m(c.flags, 30, 20);
  Rig rig(m.desc);
  rig.pl.pixelFormat = c.format;
  rig.pl.rgb = c.rgb;
  rig.pl.PlbNew(nullptr);
  ASSERT_EQ(rig.pl.engine16 != nullptr, c.engine16);
  ASSERT_EQ(rig.pl.engine8 != nullptr, !c.engine16);
  // WithEngine hands over whichever engine exists. The generic lambda is compiled for both sample
  // types, so its checks may use just the members the two engines share.
  rig.pl.WithEngine([&](auto& e) {
    EXPECT_EQ(e.workBits, c.work_bits);
    EXPECT_EQ(e.workBuffer.size() * sizeof(e.workBuffer[0]), c.work_buffer_bytes);
    EXPECT_EQ(e.outChannels, OutputChannels(c.rgb));
    // Regions start as the centre fifth of the processing size.
    EXPECT_EQ(e.aeRectPx, (Rect{12, 8, 18, 12}));
    EXPECT_EQ(e.awbRectPx, e.aeRectPx);
    EXPECT_EQ(e.abbRectPx, e.aeRectPx);
    EXPECT_EQ(e.aeState, -1);
    EXPECT_EQ(e.usmRadius, 2u);
  });
}

constexpr uint64_t kMono = kModelMono;
// A 16-bit engine can work in the output buffer when the output has the same 16-bit samples and
// channels. It needs its own buffer for 8-bit output, as in 2 bytes * 90 samples * 20 rows for 30
// RGB pixels a row, or 120 samples for kOutRgb32. Grey output from a colour model needs one too,
// with a single sample per pixel. The work depth is the deepest the model offers, not that of the
// chosen format: format 1 works at 10 bits alone, but at 14 once Bit(14) is set.
INSTANTIATE_TEST_SUITE_P(
    Table, EngineCreation,
    ::testing::Values(
        EngineCase{"Rgb24On8Bit", kFormat0, 0, kOutRgb24, false, 8, 0},
        EngineCase{"Format2On16Bit", kFormat0 | Bit(13), 2, kOutRgb24, true, 12, 2 * 90 * 20},
        EngineCase{"Rgb48WritesTheOutput", kFormat0 | Bit(13), 2, kOutRgb48, true, 12, 0},
        EngineCase{"Rgb64WritesTheOutput", kFormat0 | Bit(15), 4, kOutRgb64, true, 16, 0},
        EngineCase{"Grey16OnColourNeedsWork", kFormat0 | Bit(12), 1, kOutGrey16, true, 10,
                   2 * 30 * 20},
        EngineCase{"Grey16OnMonoWritesTheOutput", kMono | kFormat0 | Bit(14), 3, kOutGrey16, true,
                   14, 0},
        EngineCase{"WidestDepthIsTheWorkDepth", kFormat0 | Bit(12) | Bit(14), 1, kOutRgb24, true,
                   14, 2 * 90 * 20},
        EngineCase{"Format0OnWideModelIs8Bit", kFormat0 | Bit(13), 0, kOutRgb24, false, 8, 0},
        EngineCase{"Format10On16Bit", kFormat0 | Bit(33), 10, kOutRgb32, true, 12, 2 * 120 * 20},
        EngineCase{"Format5On8Bit", kFormat0 | Bit(27), 5, kOutRgb24, false, 8, 0}),
    [](const auto& info) { return info.param.name; });

// The engine processes 32 by 24 pixels and delivers 30 by 20, so the larger frame cannot be worked
// on in the output buffer. The work buffer follows the processing size: 32 * 3 = 96 bytes a row,
// 24 rows.
TEST(EngineCreationSize, DifferentProcessingSizeGivesAWorkBufferToThe8BitEngine) {
  TestModel m(kFormat0, 30, 20);
  const ResolutionEntry raw[1] = {{32, 24, 25, 1, 1}};
  m.desc.still_res_table = raw;
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  ASSERT_TRUE(rig.pl.engine8);
  EXPECT_EQ(rig.pl.engine8->rawWidth, 32);
  EXPECT_EQ(rig.pl.engine8->outWidth, 30);
  EXPECT_EQ(rig.pl.engine8->workBuffer.size(), size_t{96 * 24});
}

// One zero dimension is enough to leave the controller without an engine, so callers cannot take
// one for granted after PlbNew.
TEST(EngineCreationSize, EmptyResolutionCreatesNoEngine) {
  TestModel m(kFormat0, 0, 20);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  EXPECT_FALSE(rig.pl.HasEngine());
}

// The first matrix row sums to 2 and is halved to 1, 0, 0; the last already sums to 1 and is kept.
// Rows that sum to 1 keep neutral grey unchanged.
TEST(EngineCreationColour, MatrixAndInitialGainsFollowTheControllerFlags) {
  TestModel m(kFormat0, 30, 20);
  const double matrix[9] = {2, 0, 0, 0, 1, 0, 0, 0.5, 0.5};
  std::copy(matrix, matrix + 9, m.desc.color_matrix);
  m.desc.init_wb_gain[0] = 300;
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  const PlEngine8& e = *rig.pl.engine8;
  EXPECT_DOUBLE_EQ(e.colorMatrix[0], 1.0);  // row divided by its sum
  EXPECT_DOUBLE_EQ(e.colorMatrix[8], 0.5);
  EXPECT_TRUE(e.matrixEnabled);  // the last row mixes green and blue
  EXPECT_EQ(e.initWbGain[0], 300);

  // The flags are read when an engine is created, so the first engine is deleted before they
  // change. The 0.5 makes the controller's own matrix differ from identity, which proves that the
  // engine ignores it. The initial gain likewise returns to the neutral 256 instead of the model's
  // 300.
  rig.pl.PL_Delete();
  rig.pl.useColorMatrix = 0;
  rig.pl.useInitWbGain = 0;
  rig.pl.colorMatrix[1] = 0.5;
  rig.pl.PlbNew(nullptr);
  EXPECT_TRUE(IsIdentityMatrix(rig.pl.engine8->colorMatrix));
  EXPECT_EQ(rig.pl.engine8->initWbGain[0], 256);
}

// The tolerance lies between 1e-8, which passes, and 1e-6, which does not. NaN needs care: each
// ordered comparison with it is false, so a check that looks for too large a difference would take
// it for identity.
TEST(MatrixHelpers, IdentityToleranceAndRowNormalisation) {
  double m[9] = {1, 1e-8, 0, 0, 1, -1e-8, 0, 0, 1};
  EXPECT_TRUE(IsIdentityMatrix(m));
  m[1] = 1e-6;
  EXPECT_FALSE(IsIdentityMatrix(m));
  m[0] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(IsIdentityMatrix(m));

  // The first row sums to 2 and is halved. The second sums to 1.005, close enough to stay as it
  // is. The third sums to 0, and dividing by that would fill the row with NaN.
  double rows[9] = {1, 1, 0, 0.5, 0.505, 0, 0, 0, 0};
  NormalizeMatrixRows(rows);
  EXPECT_DOUBLE_EQ(rows[0], 0.5);
  EXPECT_DOUBLE_EQ(rows[3], 0.5);  // within 0.01 of 1: kept
  EXPECT_DOUBLE_EQ(rows[8], 0.0);  // a zero row stays finite
}

// --- Settings block ---------------------------------------------------------

class SettingsTest : public ::testing::Test {
 protected:
  // The engine is built in the constructor, so a derived fixture chooses the model flags and open
  // parameters through its base initialiser, before any settings exist.
  explicit SettingsTest(uint64_t flags = kFormat0, const char* params = "")
      : model_(flags, 100, 50), cfg_("QT99", params), rig_(model_.desc, &cfg_) {
    rig_.pl.PlbNew(nullptr);
  }
  PlEngine8& Engine() { return *rig_.pl.engine8; }
  PlSettings Defaults() {
    PlSettings s;
    PL_DefaultSettings(Engine(), &s);
    return s;
  }

  // The order of these members matters: rig_ is built from the descriptor and the configuration,
  // so it must be constructed after them and destroyed before them.
  TestModel model_;
  Implcfg cfg_;
  Rig rig_;
};

TEST_F(SettingsTest, DefaultsOfANewEngine) {
  const PlSettings s = Defaults();
  EXPECT_EQ(s.pipelineFlags, 0xFF);
  EXPECT_EQ(s.aeTarget, 120);
  EXPECT_EQ(s.aeEnable, 1);
  EXPECT_EQ(s.expoTime, 10000u);
  EXPECT_EQ(s.saturation, 128);
  EXPECT_EQ(s.gamma, 100);
  EXPECT_EQ(s.wbTemp, 6503u);
  EXPECT_EQ(s.wbTint, 1000u);
  EXPECT_EQ(s.levelHigh[3], 255);
  EXPECT_EQ(s.aeRect, kDefaultRelativeRect);
  EXPECT_DOUBLE_EQ(s.vignetMidPoint, 0.125);
  EXPECT_EQ(s.lightFrequency, 2);
  EXPECT_EQ(s.procFlags, kProcCurve2 | kProcHotPixelRepair);
  EXPECT_EQ(s.aePolicy, 1);
  EXPECT_EQ(s.aeThreshold, 5u);
  // A new engine starts with no rotation and exactly one curve mode.
  EXPECT_EQ(Engine().settings.procFlags & kProcCurveMask, kProcCurve2);
}

// Plain function pointers suffice because the lambdas in the table capture nothing. A case that
// needs a captured value would not convert.
struct ClampCase {
  const char* name;
  void (*set)(PlSettings&);
  bool (*check)(const PlSettings&);
};

// SettingsTest already derives from ::testing::Test, so the parameter comes from
// WithParamInterface. TestWithParam would bring in a second Test base.
class SettingsClamp : public SettingsTest, public ::testing::WithParamInterface<ClampCase> {};

// Each case changes one setting in an otherwise valid record. The result must be 1: a value out of
// range is corrected, not refused.
TEST_P(SettingsClamp, AppliedRecordIsClamped) {
  PlSettings s = Defaults();
  GetParam().set(s);
  ASSERT_EQ(PL_ApplySettings(&Engine(), &s), 1);
  EXPECT_TRUE(GetParam().check(Engine().settings));
}

// Most numbers move to the nearest limit, such as an aeTarget of 10 to 16 and 250 to 220. Some
// choices do not: demosaic 9 becomes 0, and of two rotation bits the 90 degree one stays. Black
// balance stops at 255, the top of the 8-bit engine.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsClamp,
    ::testing::Values(
        ClampCase{"AeTargetLow", [](PlSettings& s) { s.aeTarget = 10; },
                  [](const PlSettings& s) { return s.aeTarget == 16; }},
        ClampCase{"AeTargetHigh", [](PlSettings& s) { s.aeTarget = 250; },
                  [](const PlSettings& s) { return s.aeTarget == 220; }},
        ClampCase{"GammaHigh", [](PlSettings& s) { s.gamma = 200; },
                  [](const PlSettings& s) { return s.gamma == 180; }},
        ClampCase{"HueLow", [](PlSettings& s) { s.hue = -999; },
                  [](const PlSettings& s) { return s.hue == -180; }},
        ClampCase{"SaturationHigh", [](PlSettings& s) { s.saturation = 300; },
                  [](const PlSettings& s) { return s.saturation == 255; }},
        ClampCase{"Brightness", [](PlSettings& s) { s.brightness = 65; },
                  [](const PlSettings& s) { return s.brightness == 64; }},
        ClampCase{"Contrast", [](PlSettings& s) { s.contrast = -101; },
                  [](const PlSettings& s) { return s.contrast == -100; }},
        ClampCase{"Temperature", [](PlSettings& s) { s.wbTemp = 1000; },
                  [](const PlSettings& s) { return s.wbTemp == 2000; }},
        ClampCase{"Tint", [](PlSettings& s) { s.wbTint = 9999; },
                  [](const PlSettings& s) { return s.wbTint == 2500; }},
        ClampCase{"VignetAmount", [](PlSettings& s) { s.vignetAmount = -150; },
                  [](const PlSettings& s) { return s.vignetAmount == -100; }},
        ClampCase{"VignetMidPoint", [](PlSettings& s) { s.vignetMidPoint = 0.5; },
                  [](const PlSettings& s) { return s.vignetMidPoint == 0.25; }},
        ClampCase{"ExposureTime", [](PlSettings& s) { s.expoTime = 50; },
                  [](const PlSettings& s) { return s.expoTime == 100; }},
        ClampCase{"Gain", [](PlSettings& s) { s.expoGain = 9000; },
                  [](const PlSettings& s) { return s.expoGain == 1600; }},
        ClampCase{"Demosaic", [](PlSettings& s) { s.videoDemosaic = 9; },
                  [](const PlSettings& s) { return s.videoDemosaic == 0; }},
        ClampCase{"Flip", [](PlSettings& s) { s.flip = 0xFF; },
                  [](const PlSettings& s) { return s.flip == 3; }},
        ClampCase{"LightFrequency", [](PlSettings& s) { s.lightFrequency = 7; },
                  [](const PlSettings& s) { return s.lightFrequency == 2; }},
        ClampCase{"AeThreshold", [](PlSettings& s) { s.aeThreshold = 99; },
                  [](const PlSettings& s) { return s.aeThreshold == 15u; }},
        ClampCase{"BlackBalance", [](PlSettings& s) { s.blackBalance[1] = 4000; },
                  [](const PlSettings& s) { return s.blackBalance[1] == 255; }},
        ClampCase{"Sharpening", [](PlSettings& s) { s.procFlags |= 0x1FFu << kProcUsmShift; },
                  [](const PlSettings& s) {
                    // The nine bits set above hold 511, so the field can carry more than the
                    // allowed 500.
                    return ((s.procFlags & kProcUsmMask) >> kProcUsmShift) == 500;
                  }},
        ClampCase{
            "OneRotation", [](PlSettings& s) { s.procFlags |= kProcRotate90 | kProcRotate270; },
            [](const PlSettings& s) { return (s.procFlags & kProcRotateMask) == kProcRotate90; }},
        ClampCase{"RectInside",
                  [](PlSettings& s) {
                    // Relative rectangles count in ten-millionths of the frame side, so 10000000
                    // is the far edge and 20000000 is cut back to it.
                    s.aeRect = Rect{-5, 0, 20000000, 100};
                  },
                  [](const PlSettings& s) {
                    return s.aeRect == (Rect{0, 0, 10000000, 100});
                  }},
        ClampCase{"EmptyBlackBalanceRect",
                  [](PlSettings& s) {
                    // Left equals right, so the rectangle has no width. It is replaced by the
                    // default as a whole, since clamping the edges could not give it an area.
                    s.abbRect = Rect{5000, 0, 5000, 100};
                  },
                  [](const PlSettings& s) { return s.abbRect == kDefaultRelativeRect; }}),
    [](const auto& info) { return info.param.name; });

// The valid hue of 30 travels with the bad value, and the engine must still hold 0 afterwards. All
// fields have to be checked before the first one is stored. Clamping by comparison would let NaN
// through.
TEST_F(SettingsTest, NonFiniteRecordIsRefusedAndChangesNothing) {
  PlSettings s = Defaults();
  s.hue = 30;
  s.vignetAmount = std::numeric_limits<double>::infinity();
  EXPECT_EQ(PL_ApplySettings(&Engine(), &s), 0);
  s.vignetAmount = 0;
  s.vignetMidPoint = std::nan("");
  EXPECT_EQ(PL_ApplySettings(&Engine(), &s), 0);
  EXPECT_EQ(Engine().settings.hue, 0);
  // The sample type is spelled out because it cannot be deduced from nullptr.
  EXPECT_EQ(PL_ApplySettings<uint8_t>(nullptr, &s), 0);
  EXPECT_EQ(PL_ApplySettings(&Engine(), nullptr), 0);
}

// Half of 100 columns gives 50. The full 50 rows give a bottom of 49, one below the height. The
// exposure and gain copies must follow the record as well.
TEST_F(SettingsTest, ApplyingRecomputesPixelRectanglesAndExposureCopies) {
  PlSettings s = Defaults();
  s.awbRect = Rect{0, 0, 5000000, 10000000};
  s.expoTime = 20000;
  s.expoGain = 200;
  ASSERT_EQ(PL_ApplySettings(&Engine(), &s), 1);
  EXPECT_EQ(Engine().awbRectPx, (Rect{0, 0, 50, 49}));
  EXPECT_EQ(Engine().realExpoTime, 20000u);
  EXPECT_EQ(Engine().realGain, 200);
}

// The record is filled with 0xAB first, so a padding byte that is not written shows up as
// non-zero. The rectangle is changed in pixels alone, which proves that the preset is computed
// back from aeRectPx and not copied from settings.
TEST_F(SettingsTest, PresetStateIsTheStoredLayout) {
  Engine().settings.hue = -7;
  Engine().settings.procFlags |= kProcNegative;
  Engine().aeRectPx = Rect{10, 5, 30, 25};
  PlSettings out;
  std::memset(static_cast<void*>(&out), 0xAB, sizeof out);
  ASSERT_EQ(PL_GetPresetState(&Engine(), &out), 1);
  // The offsets are part of the stored form: hue at 12, the rectangle at 56, the flags at 116.
  // Moving a field in PlSettings would change the meaning of presets already saved.
  uint8_t bytes[152];
  std::memcpy(bytes, &out, sizeof bytes);
  int32_t hue;
  std::memcpy(&hue, bytes + 12, 4);
  EXPECT_EQ(hue, -7);
  uint32_t flags;
  std::memcpy(&flags, bytes + 116, 4);
  EXPECT_TRUE(flags & kProcNegative);
  int32_t ae_left;
  std::memcpy(&ae_left, bytes + 56, 4);
  EXPECT_EQ(ae_left, 1000000);  // 10 of 100 pixels
  EXPECT_EQ(bytes[112], 2);     // light frequency
  for (int padding : {38, 39, 89, 95, 113, 115, 143, 148, 151}) EXPECT_EQ(bytes[padding], 0);
  EXPECT_EQ(PL_GetPresetState<uint8_t>(nullptr, &out), 0);
}

class RgbSettingsTest : public SettingsTest {
 protected:
  RgbSettingsTest() : SettingsTest(kFormat0, "wb=rgb") {}
};

// In this mode the two fields carry gains: red in the low 16 bits of wbTemp, green in the high 16
// and blue in wbTint. The neutral wbTemp is therefore 8388736, and a clamp to the temperature
// range would destroy both gains.
TEST_F(RgbSettingsTest, GainsArePackedAndTemperatureIsNotClamped) {
  PlSettings s = Defaults();
  EXPECT_EQ(s.wbTemp, 128u | 128u << 16);
  EXPECT_EQ(s.wbTint, 128u);
  s.wbTemp = 150u | 100u << 16;
  s.wbTint = 90;
  ASSERT_EQ(PL_ApplySettings(&Engine(), &s), 1);
  EXPECT_EQ(Engine().wbGain[0], 150);
  EXPECT_EQ(Engine().wbGain[1], 100);
  EXPECT_EQ(Engine().wbGain[2], 90);
  PlSettings out;
  PL_GetPresetState(&Engine(), &out);
  EXPECT_EQ(out.wbTemp, 150u | 100u << 16);
  EXPECT_EQ(out.wbTint, 90u);
}

class MonoSettingsTest : public SettingsTest {
 protected:
  MonoSettingsTest() : SettingsTest(kModelMono | kFormat0) {}
};

// The colour values are valid in themselves and the call succeeds, but a monochrome model
// overrides them instead of refusing the record.
TEST_F(MonoSettingsTest, MonochromeModelsKeepNeutralColour) {
  PlSettings s = Defaults();
  EXPECT_EQ(s.chrome, 1);
  s.saturation = 0;
  s.hue = 90;
  s.chrome = 0;
  ASSERT_EQ(PL_ApplySettings(&Engine(), &s), 1);
  EXPECT_EQ(Engine().settings.saturation, 128);
  EXPECT_EQ(Engine().settings.hue, 0);
  EXPECT_EQ(Engine().settings.chrome, 1);
}

// Each limit is judged separately, and a value below its minimum leaves the old limit alone.
// Passing 0 is thus a way to set just the other one. Too large a value is not ignored but capped:
// 5000000 becomes 2000000 and a gain of 9000 becomes 1600, which the later 90 does not lower.
TEST_F(SettingsTest, AeLimitsNeedValuesAboveTheMinimum) {
  PlEngine8& e = Engine();
  const uint32_t time = e.aeMaxTime;
  PL_SetAeLimits(&e, 50, 0);  // below expoMin
  EXPECT_EQ(e.aeMaxTime, time);
  PL_SetAeLimits(&e, 5000000, 0);
  EXPECT_EQ(e.aeMaxTime, 2000000u);  // capped at expoMax
  PL_SetAeLimits(&e, 0, 9000);
  EXPECT_EQ(e.aeMaxGain, 1600);
  PL_SetAeLimits(&e, 0, 90);
  EXPECT_EQ(e.aeMaxGain, 1600);
  int32_t hsb[3];
  EXPECT_EQ(PL_GetHSB(&e, hsb), 1);
  EXPECT_EQ(hsb[1], 128);
}

}  // namespace
}  // namespace zecam::test
