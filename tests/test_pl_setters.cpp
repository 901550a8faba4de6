// The controller's setters, switches and getters against a recording
// device: ranges and result codes, what reaches the device and when, what
// the engine keeps, and the values recorded before the first start that the
// start re-sends in its order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ae_test_support.h"
#include "api/implcfg.h"
#include "pipeline/pl_start_stop.h"
#include "pl_test_support.h"

namespace zecam::test {
namespace {

// The TEC and fan flags are joined because put_Fan(0) also switches the TEC off. Heating and the
// light source have flags of their own and are added where a test needs them.
constexpr uint64_t kThermal = kModelTecTarget | kModelTecOnOff | kModelFan;

// A started controller with an 8-bit engine; the device calls of the start
// are forgotten.
struct Started {
  // The order matters: PlbNew creates the engine, and the first start step makes the device
  // setters send at once instead of only recording. Clearing the calls last lets a test compare
  // the whole list with just what it caused.
  explicit Started(uint64_t flags, Implcfg* cfg = nullptr, int width = 64, int height = 32)
      : m(flags, width, height), rig(m.desc, cfg) {
    rig.pl.PlbNew(nullptr);
    rig.pl.InitPipeLineStep1(0);
    rig.cam.calls.clear();
  }
  PlBase& pl() { return rig.pl; }
  // Valid only while the engine exists. Once PL_Delete has run, tests must go through pl(), whose
  // engine setters then answer E_UNEXPECTED.
  PlEngine8& e() { return *rig.pl.engine8; }
  // The model is declared before the rig because the rig is built from m.desc; members are
  // initialised in declaration order and destroyed in reverse.
  TestModel m;
  Rig rig;
};

// --- Rotation, flip, marker, flags --------------------------------------------------------

TEST(PlSetRotate, SetsOneRotationBitAndReportsChanges) {
  Started s(kFormat0);
  struct Step {
    int32_t degrees;
    HRESULT result;
    int32_t reads;
  };
  // Each step starts from the state the one before it left. An angle without a bit of its own,
  // such as 45 or -90, clears the rotation: the first 45 changes 90 to 0 and gives S_OK, the
  // second finds nothing to change and gives S_FALSE.
  const Step steps[] = {{90, S_OK, 90},   {45, S_OK, 0},       {45, S_FALSE, 0}, {270, S_OK, 270},
                        {180, S_OK, 180}, {180, S_FALSE, 180}, {-90, S_OK, 0}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.degrees);
    EXPECT_EQ(s.pl().PL_SetRotate(step.degrees), step.result);
    // Starting at -1, which is no expected reading, shows that the getter really stores a value,
    // even for 0.
    int32_t degrees = -1;
    EXPECT_EQ(s.pl().PL_GetRotate(&degrees), S_OK);
    EXPECT_EQ(degrees, step.reads);
  }
  EXPECT_EQ(s.pl().PL_GetRotate(nullptr), E_POINTER);
  // Rotation is kept in the engine, so without one both calls fail, even with valid arguments.
  s.pl().PL_Delete();
  int32_t degrees = 0;
  EXPECT_EQ(s.pl().PL_SetRotate(90), E_UNEXPECTED);
  EXPECT_EQ(s.pl().PL_GetRotate(&degrees), E_UNEXPECTED);
}

TEST(PlEngineSwitches, FlipMarkerFlagsAndCurve) {
  Started s(kFormat0);
  uint8_t flip = 9;
  EXPECT_EQ(s.pl().put_Flip(3), S_OK);
  EXPECT_EQ(s.pl().get_Flip(&flip), S_OK);
  EXPECT_EQ(flip, 3);
  EXPECT_EQ(s.pl().get_Flip(nullptr), E_POINTER);
  EXPECT_EQ(s.pl().put_AuxRectShow(true), S_OK);
  EXPECT_EQ(s.e().auxRectShow, 1);
  s.e().settings.pipelineFlags = 0x04;
  EXPECT_EQ(s.pl().get_PipelineFlags(), 0x04);

  // No curves on the model: 0 whatever the flags.
  s.e().settings.procFlags |= kProcCurve1;
  EXPECT_EQ(s.pl().get_Curve(), 0);
  s.m.desc.curve_supported = 1;
  EXPECT_EQ(s.pl().get_Curve(), 1);
  // The curve mode is a field of several bits, so the old mode is masked out before the new one is
  // set. Otherwise both curve bits would be on together.
  s.e().settings.procFlags = (s.e().settings.procFlags & ~kProcCurveMask) | kProcCurve2;
  EXPECT_EQ(s.pl().get_Curve(), 2);
  s.e().settings.procFlags &= ~kProcCurveMask;
  EXPECT_EQ(s.pl().get_Curve(), 0);

  s.pl().PL_Delete();
  // The 9 shows that a failing get_Flip still writes its output: the caller finds 0 there and not
  // a stale value.
  flip = 9;
  EXPECT_EQ(s.pl().put_Flip(1), E_UNEXPECTED);
  EXPECT_EQ(s.pl().get_Flip(&flip), E_UNEXPECTED);
  EXPECT_EQ(flip, 0);
  EXPECT_EQ(s.pl().put_AuxRectShow(true), E_UNEXPECTED);
  EXPECT_EQ(s.pl().get_PipelineFlags(), 0);
  EXPECT_EQ(s.pl().get_Curve(), 0);
}

TEST(PlEngineSwitches, LinearTablesGoToTheEngineOfTheirWidth) {
  Started s(kFormat0);
  // The tables hold one entry for each input value, 256 for bytes and 65536 for 16-bit samples.
  // The checks below compare pointers, as the tables are not copied, so they must outlive their
  // use by the controller and the engine.
  const std::vector<uint8_t> first(256, 1), second(256, 2);
  const std::vector<uint16_t> wide(65536, 3);
  // With an 8-bit engine only the narrow table reaches the engine. The wide one is kept in the
  // controller's hooks, from which a later engine gets its tables.
  s.pl().put_Linear(first.data(), wide.data());
  EXPECT_EQ(s.e().linearLut, first.data());
  EXPECT_EQ(s.pl().hooks.linear16, wide.data());
  // A null table leaves the engine's as it is; the next engine gets none.
  s.pl().put_Linear(nullptr, wide.data());
  EXPECT_EQ(s.e().linearLut, first.data());
  EXPECT_EQ(s.pl().hooks.linear8, nullptr);
  s.pl().put_Linear(second.data(), nullptr);
  EXPECT_EQ(s.e().linearLut, second.data());
}

TEST(PlEngineSwitches, ColorMatrixFollowsTheOption) {
  Started s(kFormat0);
  const double model[9] = {2.0, -0.5, -0.5, 0, 1, 0, 0, 0, 1};  // first row sums to 1
  std::copy(model, model + 9, s.pl().colorMatrix);
  // With the option off the engine gets the identity matrix as well as a cleared switch, so no old
  // coefficients remain in it.
  s.pl().useColorMatrix = 0;
  s.pl().PlbApplyColorMatrix();
  EXPECT_EQ(s.e().matrixEnabled, 0);
  EXPECT_EQ(std::vector<double>(s.e().colorMatrix, s.e().colorMatrix + 9),
            (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  s.pl().useColorMatrix = 1;
  // The second row is now 0, 2, 0 with the sum 2, so its middle element becomes 1. Rows that sum
  // to 1 leave a grey pixel grey.
  s.pl().colorMatrix[4] = 2.0;  // the second row is divided by its sum
  s.pl().PlbApplyColorMatrix();
  EXPECT_EQ(s.e().matrixEnabled, 1);
  EXPECT_DOUBLE_EQ(s.e().colorMatrix[0], 2.0);
  EXPECT_DOUBLE_EQ(s.e().colorMatrix[4], 1.0);
  // A model without a matrix (first element 0) changes nothing.
  s.pl().colorMatrix[0] = 0;
  s.pl().useColorMatrix = 0;
  // With the option off this call would clear the switch if the model had a matrix. The switch
  // staying at 1 shows that the zero first element ends the call before the option is looked at.
  s.pl().PlbApplyColorMatrix();
  EXPECT_EQ(s.e().matrixEnabled, 1);
}

TEST(PlEngineSwitches, InitialGainsFollowTheOption) {
  Started s(kFormat0);
  const int32_t gains[3] = {300, 256, 400};
  std::copy(gains, gains + 3, s.pl().initWbGain);
  s.pl().PlbApplyInitWBGain();
  EXPECT_EQ(std::vector<int32_t>(s.e().initWbGain, s.e().initWbGain + 3),
            (std::vector<int32_t>{300, 256, 400}));
  // With the option off the engine is not left with the model's gains but gets 256 in each
  // channel, the neutral gain.
  s.pl().useInitWbGain = 0;
  s.pl().PlbApplyInitWBGain();
  EXPECT_EQ(std::vector<int32_t>(s.e().initWbGain, s.e().initWbGain + 3),
            (std::vector<int32_t>{256, 256, 256}));
  // No gains on the model (monochrome rows carry 0): nothing changes.
  s.pl().useInitWbGain = 1;
  // The option is on again, so only the zero gain can stop the update. The engine keeps 256
  // instead of taking a gain of 0.
  s.pl().initWbGain[0] = 0;
  s.pl().PlbApplyInitWBGain();
  EXPECT_EQ(s.e().initWbGain[0], 256);
}

// --- Exposure limits and getters ------------------------------------------------------------

TEST(PlMaxAutoExpo, TimeAndGainLimits) {
  struct Case {
    uint32_t time;
    uint16_t gain;
    HRESULT result;
    uint32_t max_time;
    uint16_t max_gain;
  };
  // The rig's exposure range is 100..2,000,000 us, the model's gain range
  // 100..1600.
  const Case cases[] = {
      {0, 0, S_OK, 350000, 500},
      {50, 800, S_OK, 350000, 800},
      {3000000, 1600, S_OK, 2000000, 1600},
      {100, 99, S_OK, 100, 500},
      {500000, 5000, S_OK, 500000, 1600},
      {5000001, 800, E_INVALIDARG, 1, 2},
      {500000, 5001, E_INVALIDARG, 1, 2},
  };
  // Zero or a value below the range selects the default: time 50 gives 350000, gain 99 gives 500.
  // Above the range it is cut to the top: 3000000 becomes 2000000, and gain 5000 becomes 1600.
  // Beyond 5000000 or 5000 the call is refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.time << ", " << c.gain);
    Started s(kFormat0);
    // The limits start at 1 and 2, values no accepted call produces here. A refused call must
    // leave both, even if only one argument was wrong.
    s.pl().aeMaxTime = 1;
    s.pl().aeMaxGain = 2;
    EXPECT_EQ(s.pl().put_MaxAutoExpoTimeAGain(c.time, c.gain), c.result);
    EXPECT_EQ(s.pl().aeMaxTime, c.max_time);
    EXPECT_EQ(s.pl().aeMaxGain, c.max_gain);
  }
  Started s(kFormat0);
  ASSERT_EQ(s.pl().put_MaxAutoExpoTimeAGain(600000, 900), S_OK);
  // An accepted call updates the engine's limits along with the controller's, so a running auto
  // exposure works with the new ones.
  EXPECT_EQ(s.e().aeMaxTime, 600000u);
  EXPECT_EQ(s.e().aeMaxGain, 900);
}

TEST(PlModeExpoTime, TheModesTimeGoesThroughTheExposureSetter) {
  TestModel m(kAeModelFlags, 64, 32);
  Implcfg cfg("QT99", "eeprom");
  ExposureCam cam;
  Rig rig(m.desc, &cfg);
  // The test's own camera replaces the rig's and needs the model pointer before the controller
  // uses it. Both assignments come before PlbNew.
  cam.model = &m.desc.pub;
  rig.pl.device = &cam;
  rig.pl.PlbNew(nullptr);
  // No start step runs in this test, so the flag that lets the exposure setter reach the device is
  // set by hand.
  rig.pl.deviceReady = 1;
  rig.pl.videoModeTime = 20000;
  rig.pl.triggerModeTime = 300000;
  // The device's trigger mode picks the time: 1 takes triggerModeTime, 0 takes videoModeTime.
  cam.trigger_mode = 1;
  rig.pl.PlbApplyModeExpoTime();
  EXPECT_EQ(cam.time, 300000u);
  EXPECT_EQ(rig.pl.engine8->settings.expoTime, 300000u);
  cam.trigger_mode = 0;
  rig.pl.PlbApplyModeExpoTime();
  EXPECT_EQ(cam.time, 20000u);
  // A time outside the range is refused by the setter: nothing changes.
  rig.pl.videoModeTime = 50;
  rig.pl.PlbApplyModeExpoTime();
  EXPECT_EQ(rig.pl.engine8->settings.expoTime, 20000u);
  // Three calls were made but two reached the device. The time of 50 lies below the lower limit of
  // 100 and was refused before anything was sent.
  EXPECT_EQ(cam.Only({"SetExpoTime"}),
            (std::vector<std::string>{"SetExpoTime(300000)", "SetExpoTime(20000)"}));
}

TEST(PlGetters, ExpoGainDemosaicAndWhiteBalanceRegion) {
  TestModel m(kFormat0, 64, 32);
  ResolutionEntry processing[1] = {ResolutionEntry{128, 64, 25, 1, 1}};
  // The description only points to the table, so the local array has to live as long as the rig
  // that uses it.
  m.desc.still_res_table = processing;  // frames are processed at twice the size
  Rig rig(m.desc);
  uint16_t gain = 0;
  Rect awb;
  uint8_t method = 7;
  // Without an engine the getter reports an error but still fills in the model's default gain, so
  // the output can be used even then.
  EXPECT_EQ(rig.pl.get_ExpoAGain(&gain), E_UNEXPECTED);
  EXPECT_EQ(gain, 100);  // the model's default
  EXPECT_EQ(rig.pl.get_AwbRect(&awb), E_UNEXPECTED);
  EXPECT_EQ(rig.pl.get_Demosaic(1, &method), E_UNEXPECTED);

  rig.pl.PlbNew(nullptr);
  rig.pl.engine8->settings.expoGain = 250;
  EXPECT_EQ(rig.pl.get_ExpoAGain(&gain), S_OK);
  EXPECT_EQ(gain, 250);
  EXPECT_EQ(rig.pl.get_ExpoAGain(nullptr), E_POINTER);

  // The code for a null pointer differs from getter to getter: E_FAIL here, E_POINTER in
  // get_ExpoAGain and E_UNEXPECTED in get_Demosaic. Callers may depend on each.
  EXPECT_EQ(rig.pl.get_AwbRect(nullptr), E_FAIL);
  // The engine keeps the window in processing pixels, at twice the frame's size. The getter halves
  // each edge and drops the fraction: 51, 25, 77, 37 become 25, 12, 38, 18.
  rig.pl.engine8->awbRectPx = Rect{51, 25, 77, 37};
  EXPECT_EQ(rig.pl.get_AwbRect(&awb), S_OK);
  EXPECT_EQ(awb, (Rect{25, 12, 38, 18}));

  rig.pl.engine8->settings.videoDemosaic = 1;
  rig.pl.engine8->settings.stillDemosaic = 3;
  EXPECT_EQ(rig.pl.get_Demosaic(1, &method), S_OK);
  EXPECT_EQ(method, 1);
  EXPECT_EQ(rig.pl.get_Demosaic(2, &method), S_OK);
  EXPECT_EQ(method, 3);
  // Selector 1 reads the video method and 2 the still method. Selector 0 asks for one answer for
  // both, which exists only if they agree; here they are 1 and 3.
  EXPECT_EQ(rig.pl.get_Demosaic(0, &method), E_INVALIDARG);
  EXPECT_EQ(rig.pl.get_Demosaic(3, &method), E_INVALIDARG);
  EXPECT_EQ(rig.pl.get_Demosaic(1, nullptr), E_UNEXPECTED);
  // Now both methods are 1, so selector 0 has a single answer to give.
  rig.pl.engine8->settings.stillDemosaic = 1;
  method = 0;
  EXPECT_EQ(rig.pl.get_Demosaic(0, &method), S_OK);
  EXPECT_EQ(method, 1);
}

// --- Device-side settings -------------------------------------------------------------------

struct BlackCase {
  // The depth flags decide the scale of the accepted values, and the format decides the scale sent
  // to the device. max is the largest level accepted, sent_for_max what the device then receives.
  uint64_t depth;
  uint8_t format;
  uint16_t max;
  uint16_t sent_for_max;
};

TEST(PlBlackLevel, ScaleOfTheFirstWideDepth) {
  // The base maximum is 31, multiplied by 4, 16, 64 or 256 for the deeper modes: Bit(13) gives 31
  // * 16 = 496. In format 0 the level is divided back before sending, so 496 goes out as 31. With
  // two depth flags the lower one counts: Bit(12) with Bit(15) gives 124.
  const BlackCase cases[] = {
      {0, 0, 31, 31},         {Bit(12), 0, 124, 31},           {Bit(12), 1, 124, 124},
      {Bit(13), 0, 496, 31},  {Bit(33), 0, 496, 31},           {Bit(14), 0, 1984, 31},
      {Bit(15), 0, 7936, 31}, {Bit(12) | Bit(15), 0, 124, 31},
  };
  for (const BlackCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth flags " << c.depth << ", format " << int{c.format});
    Started s(kFormat0 | kModelBlackLevel | c.depth);
    s.pl().pixelFormat = c.format;
    EXPECT_EQ(s.pl().put_BlackLevel(c.max + 1), E_INVALIDARG);
    EXPECT_EQ(s.pl().put_BlackLevel(c.max), S_OK);
    EXPECT_EQ(s.pl().blackLevel, c.max);
    // The list holds a single call, so the level one above the maximum was refused before it
    // reached the device.
    EXPECT_EQ(s.rig.cam.calls,
              std::vector<std::string>{"SetBlackLevel(" + std::to_string(c.sent_for_max) + ")"});
    uint16_t level = 0;
    EXPECT_EQ(s.pl().get_BlackLevel(&level), S_OK);
    // The getter returns the level on the device's scale, not the number that was passed in: after
    // 496 it reads 31, while the blackLevel field keeps 496.
    EXPECT_EQ(level, c.sent_for_max);
    EXPECT_EQ(s.pl().get_BlackLevel(nullptr), E_POINTER);
  }
  Started s(kFormat0);
  uint16_t level = 0;
  EXPECT_EQ(s.pl().put_BlackLevel(1), E_NOTIMPL);
  EXPECT_EQ(s.pl().get_BlackLevel(&level), E_NOTIMPL);
}

TEST(PlThermal, TecTargetRangeAndFanOffSwitchesTheTecOffFirst) {
  Started s(kFormat0 | kThermal);
  // The target range is -300 to 400 with both ends allowed, so the test tries the nearest value
  // outside each end.
  EXPECT_EQ(s.pl().put_TECTarget(-301), E_INVALIDARG);
  EXPECT_EQ(s.pl().put_TECTarget(401), E_INVALIDARG);
  EXPECT_EQ(s.pl().put_TECTarget(400), S_OK);
  EXPECT_EQ(s.pl().tecTarget, 400);
  // Switching the fan off must stop the TEC first, since the cooler would otherwise go on
  // producing heat that no fan carries away. The exact call list below fixes that order.
  EXPECT_EQ(s.pl().put_Fan(0), S_OK);
  EXPECT_EQ(s.pl().put_Fan(3), E_INVALIDARG);  // the model's maximum is 2
  EXPECT_EQ(s.rig.cam.calls,
            (std::vector<std::string>{"SetTECTarget(400)", "SetTEC(0)", "SetFan(0)"}));
  Started plain(kFormat0);
  EXPECT_EQ(plain.pl().put_TECTarget(0), E_NOTIMPL);
  EXPECT_EQ(plain.pl().put_Fan(1), E_NOTIMPL);
}

TEST(PlDeviceSetters, AePercentAntiShutterDenoiseAndConversionGain) {
  Implcfg cfg("QT99", "eeprom");
  Started s(kFormat0 | kModelCg, &cfg);
  EXPECT_EQ(s.pl().put_AePercent(101), E_INVALIDARG);
  EXPECT_EQ(s.pl().put_AePercent(60), S_OK);
  EXPECT_EQ(s.e().settings.aePercent, 60);
  // The engine's value is noted first because the next call splits the two sides: 150 goes to the
  // device and the result is S_OK, but the engine keeps what it had.
  const uint8_t kept = s.e().settings.antiShutter;
  EXPECT_EQ(s.pl().put_AntiShutterEffect(150), S_OK);
  EXPECT_EQ(s.e().settings.antiShutter, kept);  // too large for the engine, sent all the same
  EXPECT_EQ(s.pl().put_AntiShutterEffect(70), S_OK);
  EXPECT_EQ(s.e().settings.antiShutter, 70);
  EXPECT_EQ(s.pl().put_Denoise(40), S_OK);
  // The value is also written to the configuration under this key.
  EXPECT_EQ(cfg.Find<uint32_t>("Denoise"), 40u);
  EXPECT_EQ(s.pl().PL_SetCG(2), S_OK);
  EXPECT_EQ(s.pl().PL_GetCG(), 2);
  EXPECT_EQ(s.pl().PL_SetCG(1), S_OK);
  EXPECT_EQ(s.pl().PL_GetCG(), 1);
  EXPECT_EQ(s.rig.cam.calls, (std::vector<std::string>{"SetAePercent(60)", "SetAntiShutter(150)",
                                                       "SetAntiShutter(70)", "SetDenoise(40)",
                                                       "SetCG(2)", "SetCG(1)"}));
  // The model has the conversion gain flag but not the low-noise flag. Each feature is checked by
  // its own flag, so one does not unlock the other.
  EXPECT_EQ(s.pl().PL_SetLowNoise(1), E_NOTIMPL);
  Started plain(kFormat0);
  EXPECT_EQ(plain.pl().PL_SetCG(1), E_NOTIMPL);
}

// The device's low-noise switch reads the engine's flag back.
class LowNoiseCam : public RecordingCam {
 public:
  // A borrowed pointer, which must be set before the first SetLowNoise call, because that call
  // goes through it.
  PlBase* pl = nullptr;
  HRESULT SetLowNoise(int on) override {
    // The record holds the argument and the engine's flag as seen during the call. If the flag
    // were set only afterwards, switching on would read "1,0".
    return Recorded("SetLowNoise", on, static_cast<int>(pl->PL_GetLowNoise()));
  }
};

TEST(PlDeviceSetters, LowNoiseFlagIsSetBeforeTheDeviceReadsIt) {
  Started s(kFormat0 | kModelLowNoise);
  LowNoiseCam cam;
  cam.pl = &s.pl();
  s.pl().device = &cam;
  EXPECT_EQ(s.pl().PL_SetLowNoise(1), S_OK);
  EXPECT_EQ(s.pl().PL_SetLowNoise(0), S_OK);
  EXPECT_EQ(cam.calls, (std::vector<std::string>{"SetLowNoise(1,1)", "SetLowNoise(0,0)"}));
  // The local camera is destroyed before the controller, being declared after it. The rig's own
  // device is put back so that the controller's clean-up does not use a dead object.
  s.pl().device = &s.rig.cam;
}

TEST(PlDeviceSetters, ReadoutModeGoesOutOnlyBeyondTheFirstResolution) {
  Started s(kFormat0 | kModelBinSkip);
  ASSERT_EQ(s.pl().readoutMode, 1u);
  // Any non-zero mode counts as 1. The mode is already 1, so this call changes nothing.
  s.pl().put_Mode(5);  // the same truth: nothing
  s.pl().put_Mode(0);
  EXPECT_EQ(s.pl().readoutMode, 0u);
  EXPECT_TRUE(s.rig.cam.calls.empty());  // resolution 0
  // Beyond the first resolution a change goes to the device at once. At resolution 0, as above, it
  // is only kept in readoutMode.
  s.pl().resolutionIndex = 1;
  s.pl().put_Mode(1);
  s.pl().put_Mode(0);
  EXPECT_EQ(s.rig.cam.calls, (std::vector<std::string>{"SetMode(1,0)", "SetMode(0,1)"}));
  Started plain(kFormat0);
  // Without the flag the request is dropped entirely: the mode is not even recorded.
  plain.pl().put_Mode(1);
  EXPECT_EQ(plain.pl().readoutMode, 0u);
}

// --- Sharpening --------------------------------------------------------------------------------

constexpr uint32_t Usm(uint32_t strength, uint32_t radius, uint32_t threshold) {
  // Strength takes the low 16 bits, radius the next 8 and threshold the top 8; the shifts bind
  // tighter than the ORs. Usm(300, 3, 7) is 0x0703012C.
  return strength | radius << 16 | threshold << 24;
}

TEST(PlSetUsm, EngineSharpening) {
  Started s(kFormat0);
  // Zero switches sharpening off, but a radius of 0 is still replaced by 2, so the engine holds a
  // usable radius.
  EXPECT_EQ(s.pl().PL_SetUSM(0), S_OK);
  EXPECT_EQ((s.e().settings.procFlags & kProcUsmMask) >> kProcUsmShift, 0u);
  EXPECT_EQ(s.e().usmRadius, 2u);
  EXPECT_EQ(s.e().usmThreshold, 0u);
  EXPECT_EQ(s.pl().PL_SetUSM(Usm(300, 3, 7)), S_OK);
  EXPECT_EQ((s.e().settings.procFlags & kProcUsmMask) >> kProcUsmShift, 300u);
  EXPECT_EQ(s.e().usmRadius, 3u);
  EXPECT_EQ(s.e().usmThreshold, 7u);
  // The whole flag word is kept, not just the strength field, to show that a refused call touches
  // none of its bits.
  const uint32_t flags = s.e().settings.procFlags;
  EXPECT_EQ(s.pl().PL_SetUSM(Usm(100, 11, 0)), E_INVALIDARG);
  EXPECT_EQ(s.pl().PL_SetUSM(Usm(501, 1, 0)), E_INVALIDARG);
  EXPECT_EQ(s.e().settings.procFlags, flags);
  EXPECT_EQ(s.e().usmRadius, 3u);
  // This device reports no sharpening of its own, so the engine does the work and nothing is sent.
  EXPECT_TRUE(s.rig.cam.calls.empty());
  s.pl().PL_Delete();
  EXPECT_EQ(s.pl().PL_SetUSM(0), E_UNEXPECTED);
}

TEST(PlSetUsm, DeviceSharpeningKeepsValuesOnlyOnceTheDeviceTookThem) {
  Implcfg cfg("QT99", "eeprom");
  Started s(kFormat0, &cfg);
  s.rig.cam.has_sharpening = true;
  EXPECT_EQ(s.pl().PL_SetUSM(Usm(100, 11, 0)), E_INVALIDARG);
  // A device error is passed on, and neither the controller nor the configuration takes the
  // values. If they were stored anyway, the retry would look unchanged, return S_FALSE and leave
  // the device without them.
  s.rig.cam.sharpening_result = E_FAIL;
  EXPECT_EQ(s.pl().PL_SetUSM(Usm(300, 3, 7)), E_FAIL);
  EXPECT_EQ(s.pl().usmStrength, 0);
  EXPECT_FALSE(cfg.Find<uint32_t>("UsmStrength"));
  // The same values are still new: sent again.
  s.rig.cam.sharpening_result = S_OK;
  EXPECT_EQ(s.pl().PL_SetUSM(Usm(300, 3, 7)), S_OK);
  // After the successful send the values count as current, so repeating them sends nothing. The
  // two recorded calls are the failed attempt and the retry.
  EXPECT_EQ(s.pl().PL_SetUSM(Usm(300, 3, 7)), S_FALSE);
  EXPECT_EQ(s.rig.cam.calls,
            (std::vector<std::string>{"SetSharpening(300,3,7)", "SetSharpening(300,3,7)"}));
  EXPECT_EQ(cfg.Find<uint32_t>("UsmStrength"), 300u);
  EXPECT_EQ(cfg.Find<uint32_t>("UsmRadius"), 3u);
  EXPECT_EQ(cfg.Find<uint32_t>("UsmThreshold"), 7u);
  // Radius 0 means 2; the engine's strength stays 0.
  EXPECT_EQ(s.pl().PL_SetUSM(Usm(300, 0, 7)), S_OK);
  EXPECT_EQ(s.pl().usmRadius, 2);
  // The strength stays out of the engine's flags while the device sharpens, or the picture would
  // be sharpened twice.
  EXPECT_EQ(s.e().settings.procFlags & kProcUsmMask, 0u);
}

// --- Recorded before the first start ------------------------------------------------------------

// A present device takes thermal and light-source settings at once, without
// a stream; the other device settings wait for the first start step.
TEST(PlRecordedSettings, ThermalSettingsReachAPresentDeviceWithoutAStream) {
  TestModel m(kFormat0 | kModelBlackLevel | kThermal | kModelHeat | kModelLightSource, 64, 32);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  EXPECT_EQ(rig.pl.put_Fan(1), S_OK);
  EXPECT_EQ(rig.pl.put_TECTarget(-50), S_OK);
  EXPECT_EQ(rig.pl.put_Heat(2), S_OK);
  EXPECT_EQ(rig.pl.put_LightSource(3), S_OK);
  // S_FALSE means that the level was recorded but not sent. The device is present, but no start
  // step has run, and that is what this setter waits for.
  EXPECT_EQ(rig.pl.put_BlackLevel(7), S_FALSE);
  EXPECT_EQ(rig.cam.calls, (std::vector<std::string>{"SetFan(1)", "SetTECTarget(-50)", "SetHeat(2)",
                                                     "SetLightSource(3)"}));
}

TEST(PlRecordedSettings, AnsweredOneAndResentByTheStartInItsOrder) {
  TestModel m(kFormat0 | kModelBlackLevel | kThermal | kModelHeat | kModelLightSource | kModelCg,
              64, 32);
  Implcfg cfg("QT99", "eeprom");
  Rig rig(m.desc, &cfg);
  // The capabilities are switched on before the start, which would otherwise have no reason to
  // send these three settings to the device.
  rig.cam.has_denoise = rig.cam.has_sharpening = rig.cam.has_ae_percent = true;
  rig.pl.PlbNew(nullptr);
  // The thermal setters and the light source wait for a present device,
  // the others for the first start step.
  rig.cam.alive = false;
  EXPECT_EQ(rig.pl.put_Denoise(30), S_FALSE);
  EXPECT_EQ(rig.pl.PL_SetUSM(Usm(200, 4, 9)), S_FALSE);
  EXPECT_EQ(rig.pl.put_AePercent(40), S_FALSE);
  EXPECT_EQ(rig.pl.PL_SetCG(2), S_FALSE);
  EXPECT_EQ(rig.pl.put_BlackLevel(7), S_FALSE);
  EXPECT_EQ(rig.pl.put_TECTarget(-50), S_FALSE);
  EXPECT_EQ(rig.pl.put_Fan(1), S_FALSE);
  EXPECT_EQ(rig.pl.put_Heat(2), S_FALSE);
  EXPECT_EQ(rig.pl.put_LightSource(3), S_FALSE);
  EXPECT_EQ(rig.pl.put_AntiShutterEffect(1), S_FALSE);
  // No setter so far may have touched the device. Each only stored its value and answered S_FALSE,
  // so the calls checked below come from the start.
  EXPECT_TRUE(rig.cam.calls.empty());

  // The device must be present again before the first step, because that is when the recorded
  // values start to go out.
  rig.cam.alive = true;
  rig.pl.InitPipeLineStep1(0);
  rig.pl.InitPipeLineStep2();
  // The start follows its own order: the conversion gain was set fourth but goes out last.
  // SetTEC(1) comes from the start itself, as the test sets no TEC switch. The open bracket in
  // "SetTEC(" keeps that filter from also matching SetTECTarget.
  EXPECT_EQ(
      rig.cam.Only({"SetDenoise", "SetSharpening", "SetAePercent", "SetBlackLevel", "SetTECTarget",
                    "SetFan", "SetTEC(", "SetHeat", "SetLightSource", "SetCG"}),
      (std::vector<std::string>{"SetDenoise(30)", "SetSharpening(200,4,9)", "SetAePercent(40)",
                                "SetBlackLevel(7)", "SetTECTarget(-50)", "SetFan(1)", "SetTEC(1)",
                                "SetHeat(2)", "SetLightSource(3)", "SetCG(2)"}));
}

}  // namespace
}  // namespace zecam::test
