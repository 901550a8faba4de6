// Loading a new engine's settings from the configuration tree: the
// defaults without a tree and the clamp table, for both engines.

#include <gtest/gtest.h>

#include <functional>

#include "api/implcfg.h"
#include "pipeline/pl_engine_settings.h"
#include "pl_test_support.h"

namespace zecam::test {
namespace {

// The model offers 8-bit and 12-bit formats; the engine kind follows the
// format the test picks.
constexpr uint64_t kTwoDepths = kFormat0 | Bit(13);

// Ties a sample type to the format that selects its engine. Of returns null if the other engine
// was built, so the null checks in the tests also prove that the right kind was created.
struct Kind8 {
  using T = uint8_t;
  static constexpr uint8_t kFormat = 0;
  static PlEngine<T>* Of(PlBase& pl) { return pl.engine8.get(); }
  static constexpr uint16_t kBlackMax = 255;
};
// Samples of format 2 have 12 bits, so the black limit is 4095 and not the 65535 that the sample
// type could hold.
struct Kind16 {
  using T = uint16_t;
  static constexpr uint8_t kFormat = 2;
  static PlEngine<T>* Of(PlBase& pl) { return pl.engine16.get(); }
  static constexpr uint16_t kBlackMax = 4095;
};

// The tests run once for each Kind. Inside them the fixture is a dependent base class, so its
// members are found through this->.
template <typename Kind>
class LoadSettings : public ::testing::Test {
 protected:
  using Engine = PlEngine<typename Kind::T>;
  // Builds an engine for a model with `flags` whose configuration comes
  // from `params` and then `fill`.
  Engine* Make(uint64_t flags, const char* params,
               const std::function<void(Implcfg&)>& fill = nullptr, bool device_features = false) {
    // The settings are loaded while PlbNew creates the engine. The stored values, the camera
    // features and the pixel format must all be in place before that call; a later change would
    // not reach the loaded record.
    model_ = std::make_unique<TestModel>(flags, 100, 50);
    cfg_ = std::make_unique<Implcfg>("QT99", params);
    if (fill) fill(*cfg_);
    rig_ = std::make_unique<Rig>(model_->desc, cfg_.get());
    rig_->cam.has_ae_percent = device_features;
    rig_->cam.has_anti_shutter = device_features;
    rig_->pl.pixelFormat = Kind::kFormat;
    rig_->pl.PlbNew(nullptr);
    return Kind::Of(rig_->pl);
  }

  // Pointers, because the fixture is constructed before a test has chosen its flags and
  // parameters; Make fills them.
  std::unique_ptr<TestModel> model_;
  std::unique_ptr<Implcfg> cfg_;
  std::unique_ptr<Rig> rig_;
};

using Kinds = ::testing::Types<Kind8, Kind16>;
TYPED_TEST_SUITE(LoadSettings, Kinds);

// The device features are switched on here, which is why aePercent is 10 and antiShutter 1. The
// default rectangle covers the centre fifth: columns 40 to 60 of 100 and rows 20 to 30 of 50.
TYPED_TEST(LoadSettings, WithoutATreeAColourEngineGetsTheDefaults) {
  auto* e = this->Make(kTwoDepths, "", nullptr, true);
  ASSERT_NE(e, nullptr);
  ASSERT_FALSE(this->cfg_->HasTree());
  const PlSettings& s = e->settings;
  EXPECT_EQ(s.videoDemosaic, 0);
  EXPECT_EQ(s.stillDemosaic, 0);
  EXPECT_EQ(s.aeEnable, 1);
  EXPECT_EQ(s.aeTarget, 120);
  EXPECT_EQ(s.aePercent, 10);
  EXPECT_EQ(s.antiShutter, 1);
  EXPECT_EQ(s.expoTime, 10000u);
  EXPECT_EQ(e->realExpoTime, 10000u);
  EXPECT_EQ(s.expoGain, 100);
  EXPECT_EQ(s.wbTemp, 6503u);
  EXPECT_EQ(s.wbTint, 1000u);
  EXPECT_EQ(s.hue, 0);
  EXPECT_EQ(s.saturation, 128);
  EXPECT_EQ(s.brightness, 0);
  EXPECT_EQ(s.chrome, 0);
  EXPECT_EQ(s.contrast, 0);
  EXPECT_EQ(s.gamma, 100);
  EXPECT_EQ(s.flip, 0);
  EXPECT_EQ(s.aeRect, kDefaultRelativeRect);
  EXPECT_EQ(s.awbRect, kDefaultRelativeRect);
  EXPECT_EQ(s.abbRect, kDefaultRelativeRect);
  EXPECT_EQ(s.procFlags & kProcCurveMask, kProcCurve2);
  EXPECT_EQ(s.procFlags & kProcUsmMask, 0u);
  EXPECT_EQ(s.procFlags & kProcRotateMask, 0u);
  EXPECT_EQ(e->aeRectPx, (Rect{40, 20, 60, 30}));
}

// These values come from the open parameters and not from stored keys. In RGB mode the gains start
// at the neutral 128.
TYPED_TEST(LoadSettings, OpenParametersChooseAeAndRgbGains) {
  auto* e = this->Make(kTwoDepths, "ae=false;wb=rgb");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->settings.aeEnable, 0);
  EXPECT_EQ(e->wbGain[0], 128);
  EXPECT_EQ(e->wbGain[1], 128);
  EXPECT_EQ(e->wbGain[2], 128);
  EXPECT_EQ(e->settings.aePercent, 0);  // the device lacks the feature
}

// std::function is needed here, unlike in a table of plain lambdas, because the fill functions
// capture their key and value.
struct LoadCase {
  const char* name;
  std::function<void(Implcfg&)> fill;
  std::function<bool(const PlSettings&)> check;
};

std::vector<LoadCase> LoadCases() {
  // The returned lambda keeps the key as a pointer. String literals outlive the table, but a key
  // built at run time would not.
  auto put = [](const char* key, int32_t v) { return [key, v](Implcfg& c) { c.PutInt(key, v); }; };
  // Bad values are treated in different ways. Most are clamped, such as an exposure of 5 to 100.
  // An AutoExposureTarget of 300 gives the default 120 and not the upper limit, while 3 is clamped
  // to 16. A switch is on for 7 and off for -4. MirrorDirection 9 is clamped to 3; masking its low
  // two bits would give 1. A rotation of 45 counts as none.
  return {
      {"DemosaicAbove4", put("VideoDemosaic", 5), [](auto& s) { return s.videoDemosaic == 0; }},
      {"Demosaic3", put("StillDemosaic", 3), [](auto& s) { return s.stillDemosaic == 3; }},
      {"AeDisabled", put("AutoExposureEnable", -4), [](auto& s) { return s.aeEnable == 0; }},
      {"AeEnabled", put("AutoExposureEnable", 7), [](auto& s) { return s.aeEnable == 1; }},
      {"AeTargetUnparsable", put("AutoExposureTarget", 300),
       [](auto& s) { return s.aeTarget == 120; }},
      {"AeTargetLow", put("AutoExposureTarget", 3), [](auto& s) { return s.aeTarget == 16; }},
      {"ExposureBelowMinimum", put("ExposureTime", 5), [](auto& s) { return s.expoTime == 100; }},
      {"ExposureAboveMaximum", put("ExposureTime", 9000000),
       [](auto& s) { return s.expoTime == 2000000; }},
      {"GainClamped", put("ExposureAGain", 5000), [](auto& s) { return s.expoGain == 1600; }},
      {"TemperatureLow", put("WhiteBalanceTemp", 1000), [](auto& s) { return s.wbTemp == 2000; }},
      {"TintHigh", put("WhiteBalanceTint", 3000), [](auto& s) { return s.wbTint == 2500; }},
      {"HueHigh", put("Hue", 500), [](auto& s) { return s.hue == 180; }},
      {"SaturationLow", put("Saturation", -1), [](auto& s) { return s.saturation == 0; }},
      {"Brightness", put("Brightness", -70), [](auto& s) { return s.brightness == -64; }},
      {"Monochrome", put("MonochromeEnable", 2), [](auto& s) { return s.chrome == 1; }},
      {"GammaLow", put("Gamma", 19), [](auto& s) { return s.gamma == 20; }},
      {"GammaHigh", put("Gamma", 181), [](auto& s) { return s.gamma == 180; }},
      {"Contrast", put("Contrast", 101), [](auto& s) { return s.contrast == 100; }},
      {"Mirror", put("MirrorDirection", 9), [](auto& s) { return s.flip == 3; }},
      {"AePolicy", put("AePolicy", 9), [](auto& s) { return s.aePolicy == 3; }},
      {"AeThresholdLow", put("AeThreshold", 1), [](auto& s) { return s.aeThreshold == 2; }},
      {"AeThresholdHigh", put("AeThreshold", 40), [](auto& s) { return s.aeThreshold == 15; }},
      {"RectRight", put("AERectRight", 12000000),
       [](auto& s) { return s.aeRect.right == 10000000; }},
      {"RectLeft", put("AERectLeft", -1), [](auto& s) { return s.aeRect.left == 0; }},
      {"BlackRectTop", put("ABBRectTop", 123), [](auto& s) { return s.abbRect.top == 123; }},
      {"Hz", put("HZ50", 5), [](auto& s) { return s.lightFrequency == 2; }},
      {"Negative", put("Negative", 3), [](auto& s) { return (s.procFlags & kProcNegative) != 0; }},
      {"Rotate270", put("Rotate", 270),
       [](auto& s) { return (s.procFlags & kProcRotateMask) == kProcRotate270; }},
      {"Rotate45", put("Rotate", 45), [](auto& s) { return (s.procFlags & kProcRotateMask) == 0; }},
      {"ToneNone", put("ToneMapping", 0),
       [](auto& s) { return (s.procFlags & kProcCurveMask) == 0; }},
      {"ToneFixed", put("ToneMapping", 1),
       [](auto& s) { return (s.procFlags & kProcCurveMask) == kProcCurve1; }},
      {"ToneAbove2", put("ToneMapping", 7),
       [](auto& s) { return (s.procFlags & kProcCurveMask) == kProcCurve2; }},
      {"Usm", put("USM", 900),
       [](auto& s) { return (s.procFlags & kProcUsmMask) >> kProcUsmShift == 500; }},
  };
}

// Each case builds a fresh engine, so no value carries over from the one before. The tree is
// asserted first, because without it the stored values would not be under test. The trace names
// the failing case.
TYPED_TEST(LoadSettings, StoredValuesAreClamped) {
  for (const LoadCase& c : LoadCases()) {
    SCOPED_TRACE(c.name);
    auto* e = this->Make(kTwoDepths, "eeprom", c.fill);
    ASSERT_TRUE(this->cfg_->HasTree());
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(c.check(e->settings));
  }
}

// Stored gains are centred on 0 and the engine's on 128: 127 becomes 255 and 22 becomes 150. The
// result does not go below 1, so -200 gives 1 and not a negative gain.
TYPED_TEST(LoadSettings, RgbGainsAreHeldPlus128) {
  auto* e = this->Make(kTwoDepths, "wb=rgb;eeprom", [](Implcfg& c) {
    c.PutInt("WBGainR", -200);
    c.PutInt("WBGainG", 127);
    c.PutInt("WBGainB", 22);
  });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->wbGain[0], 1);
  EXPECT_EQ(e->wbGain[1], 255);
  EXPECT_EQ(e->wbGain[2], 150);
  EXPECT_EQ(e->settings.wbTemp, 1u | 255u << 16);
  EXPECT_EQ(e->settings.wbTint, 150u);
}

// With the features present, a stored 0 overrides the default antiShutter of 1, and 140 percent is
// limited to 100. A stored CG of 5 is limited to 2, which in the two flag bits is kProcCgBit1
// alone.
TYPED_TEST(LoadSettings, DeviceFeaturesAndModelBits) {
  auto* e = this->Make(
      kTwoDepths | kModelLowNoise | kModelCg, "eeprom",
      [](Implcfg& c) {
        c.PutInt("AntiShutterEffect", 0);
        c.PutInt("AePercent", 140);
        c.PutInt("CG", 5);
      },
      true);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->settings.antiShutter, 0);
  EXPECT_EQ(e->settings.aePercent, 100);
  EXPECT_EQ(e->settings.procFlags & (kProcCgBit0 | kProcCgBit1), kProcCgBit1);
  EXPECT_EQ(e->settings.procFlags & kProcLowNoise, 0u);
}

// The descriptor has to be changed before the engine is created, and Make gives no access to it in
// between, so the parts are built by hand. A default of 3 sets both CG bits, where a stored value
// stops at 2.
TYPED_TEST(LoadSettings, ModelDefaultsOfLowNoiseAndConversionGain) {
  auto model = std::make_unique<TestModel>(kTwoDepths | kModelLowNoise | kModelCg, 100, 50);
  model->desc.default_low_noise = 1;
  model->desc.default_cg = 3;  // a default is not clamped
  Rig rig(model->desc);
  rig.pl.pixelFormat = TypeParam::kFormat;
  rig.pl.PlbNew(nullptr);
  auto* e = TypeParam::Of(rig.pl);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->settings.procFlags & kProcLowNoise, 0u);
  EXPECT_EQ(e->settings.procFlags & (kProcCgBit0 | kProcCgBit1), kProcCgBit0 | kProcCgBit1);
}

// The black balance key ends in the format number, so each engine reads its own. One stored value
// reaches every channel and is cut from 5000 to 255 or 4095. The other keys hold values that a
// colour model would accept, which shows that they are ignored here and not clamped.
TYPED_TEST(LoadSettings, MonochromeBlackBalanceIsLimitedToTheEngineDepth) {
  auto* e = this->Make(kModelMono | kTwoDepths, "eeprom", [](Implcfg& c) {
    c.PutInt(TypeParam::kFormat == 0 ? "BBG0" : "BBG2", 5000);
    c.PutInt("Saturation", 3);
    c.PutInt("Hue", 40);
    c.PutInt("VideoDemosaic", 2);
  });
  ASSERT_NE(e, nullptr);
  for (uint16_t b : e->settings.blackBalance) EXPECT_EQ(b, TypeParam::kBlackMax);
  EXPECT_EQ(e->settings.saturation, 128);
  EXPECT_EQ(e->settings.hue, 0);
  EXPECT_EQ(e->settings.chrome, 1);
  EXPECT_EQ(e->settings.videoDemosaic, 0);  // monochrome models keep theirs
  EXPECT_EQ(e->settings.wbTemp, 6503u);
}

// Both keys are stored, and the one with the resolution index at its end must win. Each value lies
// within 100 to 2000000, so clamping cannot be what produces 4444. The table row is added before
// PlbNew, as the exposure is loaded there.
TYPED_TEST(LoadSettings, PerResolutionExposureKey) {
  auto model = std::make_unique<TestModel>(kTwoDepths, 100, 50);
  Implcfg cfg("QT99", "eeprom");
  cfg.PutU32("ExposureTime", 777);
  cfg.PutU32("ExposureTime0", 4444);
  Rig rig(model->desc, &cfg);
  rig.pl.expoTable.push_back(ExpoTableRow{100, 2000000, 10000});
  rig.pl.pixelFormat = TypeParam::kFormat;
  rig.pl.PlbNew(nullptr);
  auto* e = TypeParam::Of(rig.pl);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->settings.expoTime, 4444u);
}

}  // namespace
}  // namespace zecam::test
