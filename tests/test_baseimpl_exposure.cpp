// The camera instance's exposure operations on model rows built in the
// test: time and gain with their ranges, the real exposure time, the
// automatic exposure's switch, target and limits, the mains frequency, the
// times kept for trigger and video mode, the regions in delivered-image and
// processing pixels, and the answers without an engine.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/baseimpl.h"
#include "camera_test_support.h"
#include "pipeline/pl_settings.h"

namespace zecam::test {
namespace {

// Drives exposure calls through Api() on a camera built over a recording fake device, then
// compares the return code, the value read back, the engine's fields and the list of calls the
// device received. MakeExpoCamera sets the exposure range and starting times and opens the camera;
// the fixtures own the model and that camera, so changes made by one test do not reach the next.
// The parameterised suites feed one table row per test and mostly check that a refused value
// leaves the earlier one standing. Calls reach the device only once pl->deviceReady is set, so
// tests that look at exposure traffic set it first.
constexpr uint32_t kExpoMin = 100, kExpoMax = 3600000000u, kExpoDefault = 10000;
// Bit 0: the model takes exposure times and gains.
constexpr uint64_t kSensorKind = Bit(0);
// A configuration with a (new, empty) tree for the keys.
constexpr const char* kWithTree = "ini=/nonexistent/zecam/exposure.ini";

// A fake device that records the exposure it is sent, and can refuse it.
class ExpoDevice : public FakeDevice {
 public:
  // Returned by both setters after the call is recorded, so a refused exposure still shows up in
  // the list of calls.
  HRESULT answer = S_OK;
  HRESULT SetExpoTime(uint32_t t) override {
    Recorded("SetExpoTime", t);
    return answer;
  }
  HRESULT SetExpoGain(uint16_t g) override {
    Recorded("SetExpoGain", g);
    return answer;
  }
};
using ExpoCamera = TestCamera<CFake<ExpoDevice>>;

// A camera of `flags` whose exposure range is QM01's, opened.
std::unique_ptr<ExpoCamera> MakeExpoCamera(const ModelDesc& model, const char* params = "") {
  // The range and both times are written between construction and OpenDevice, so they are already
  // in place when the camera opens. The maximum, 3600000000 us, fits an unsigned 32-bit value but
  // not a signed one.
  auto cam = std::make_unique<ExpoCamera>(model, NewConfig(params));
  cam->pl->expoMin = kExpoMin;
  cam->pl->expoMax = kExpoMax;
  cam->pl->expoTime = kExpoDefault;
  cam->pl->videoModeTime = kExpoDefault;
  cam->OpenDevice();
  return cam;
}

class Exposure : public testing::Test {
 protected:
  // Must stay declared before cam_: members are initialised in this order and cam_ is built from
  // model_.desc. Destruction runs the other way, so the camera goes before its model.
  CameraModel model_{kSensorKind};
  std::unique_ptr<ExpoCamera> cam_ = MakeExpoCamera(model_.desc);
  // Dereferences the engine without a check, so it may be used only while the engine exists; the
  // test that deletes the engine keeps to Api().
  PlEngine8& Engine() { return *cam_->pl->Engine8(); }
};

// --- Time and gain --------------------------------------------------------------------------

struct ValueCase {
  // Shared by the time and gain tables; hr also tells the test which value to expect afterwards,
  // the new one or the default.
  const char* name;
  uint32_t value;
  HRESULT hr;
};

class ExposureTime : public Exposure, public testing::WithParamInterface<ValueCase> {};

// A refused time must not be clamped or stored: after 99 or 3600000001 the getter still gives the
// 10000 set up by MakeExpoCamera.
TEST_P(ExposureTime, TakesTimesOfTheRange) {
  const ValueCase& c = GetParam();
  EXPECT_EQ(Api(*cam_).put_ExpoTime(c.value), c.hr);
  uint32_t t = 0;
  ASSERT_EQ(Api(*cam_).get_ExpoTime(&t), S_OK);
  EXPECT_EQ(t, c.hr == S_OK ? c.value : kExpoDefault);
}

// Both ends of the range belong to it, and one step beyond either is refused. 3000000000 lies
// above the signed 32-bit maximum of 2147483647, so a signed comparison or store on the way would
// show here. kExpoMax + 1 does not wrap in 32 bits.
INSTANTIATE_TEST_SUITE_P(Table, ExposureTime,
                         testing::Values(ValueCase{"BelowTheMinimum", kExpoMin - 1, E_INVALIDARG},
                                         ValueCase{"Minimum", kExpoMin, S_OK},
                                         ValueCase{"TwentyMs", 20000, S_OK},
                                         ValueCase{"ThreeThousandSeconds", 3000000000u, S_OK},
                                         ValueCase{"Maximum", kExpoMax, S_OK},
                                         ValueCase{"AboveTheMaximum", kExpoMax + 1, E_INVALIDARG}),
                         [](const auto& info) { return info.param.name; });

class Gain : public Exposure, public testing::WithParamInterface<ValueCase> {};

// The test row's gains run from 100 to 1600.
TEST_P(Gain, TakesGainsOfTheModelsRange) {
  const ValueCase& c = GetParam();
  // The table holds 32-bit values while the call takes 16 bits; the gains listed all fit, so the
  // cast changes none of them.
  EXPECT_EQ(Api(*cam_).put_ExpoAGain(static_cast<uint16_t>(c.value)), c.hr);
  uint16_t g = 0;
  ASSERT_EQ(Api(*cam_).get_ExpoAGain(&g), S_OK);
  EXPECT_EQ(g, c.hr == S_OK ? c.value : 100u);
  if (c.hr == S_OK) {
    // Taken as handed on: the automatic exposure starts from it.
    EXPECT_EQ(Engine().realGain, c.value);
    // The device is not marked ready here, yet sentGain already follows the accepted gain.
    EXPECT_EQ(cam_->pl->sentGain, c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Gain,
                         testing::Values(ValueCase{"BelowTheMinimum", 99, E_INVALIDARG},
                                         ValueCase{"Minimum", 100, S_OK},
                                         ValueCase{"ThreeHundred", 300, S_OK},
                                         ValueCase{"Maximum", 1600, S_OK},
                                         ValueCase{"AboveTheMaximum", 1601, E_INVALIDARG}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Exposure, RangesAndPointers) {
  uint32_t min = 0, max = 0, def = 0;
  EXPECT_EQ(Api(*cam_).get_ExpTimeRange(&min, &max, &def), S_OK);
  EXPECT_EQ(min, kExpoMin);
  EXPECT_EQ(max, kExpoMax);
  EXPECT_EQ(def, kExpoDefault);
  // The outputs of the range getters are optional one by one, and leaving out all three is still a
  // success.
  EXPECT_EQ(Api(*cam_).get_ExpTimeRange(nullptr, nullptr, nullptr), S_OK);
  uint16_t gmin = 0, gmax = 0, gdef = 0;
  EXPECT_EQ(Api(*cam_).get_ExpoAGainRange(&gmin, nullptr, &gdef), S_OK);
  EXPECT_EQ(Api(*cam_).get_ExpoAGainRange(nullptr, &gmax, nullptr), S_OK);
  EXPECT_EQ(gmin, 100);
  EXPECT_EQ(gmax, 1600);
  EXPECT_EQ(gdef, 100);
  // Getters with a single output refuse null instead. The two limit getters fail when both
  // pointers are null; a null time with a valid gain pointer is accepted, as the test of a model's
  // own minimum gain uses.
  EXPECT_EQ(Api(*cam_).get_ExpoTime(nullptr), E_POINTER);
  EXPECT_EQ(Api(*cam_).get_RealExpoTime(nullptr), E_POINTER);
  EXPECT_EQ(Api(*cam_).get_AutoExpoEnable(nullptr), E_POINTER);
  EXPECT_EQ(Api(*cam_).get_AutoExpoTarget(nullptr), E_POINTER);
  EXPECT_EQ(Api(*cam_).get_HZ(nullptr), E_POINTER);
  EXPECT_EQ(Api(*cam_).get_AEAuxRect(nullptr), E_POINTER);
  EXPECT_EQ(Api(*cam_).get_AuxRect(nullptr), E_POINTER);
  EXPECT_EQ(Api(*cam_).get_AuxRectShow(nullptr), E_POINTER);
  EXPECT_EQ(Api(*cam_).get_MaxAutoExpoTimeAGain(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(Api(*cam_).get_MinAutoExpoTimeAGain(nullptr, nullptr), E_POINTER);
}

// A device that refuses the exposure: the failure comes back and the engine
// keeps the new value; the same value goes out again with the next call.
TEST_F(Exposure, DeviceFailureComesBackAndTheEngineKeepsTheValue) {
  // Without this nothing would be sent and the refusal could not come back.
  cam_->pl->deviceReady = 1;
  cam_->hw().answer = E_DEVICE_IO;
  EXPECT_EQ(Api(*cam_).put_ExpoAGain(300), E_DEVICE_IO);
  EXPECT_EQ(Api(*cam_).put_ExpoTime(20000), E_DEVICE_IO);
  uint16_t g = 0;
  uint32_t t = 0;
  EXPECT_EQ(Api(*cam_).get_ExpoAGain(&g), S_OK);
  EXPECT_EQ(Api(*cam_).get_ExpoTime(&t), S_OK);
  EXPECT_EQ(g, 300);
  EXPECT_EQ(t, 20000u);
  cam_->hw().answer = S_OK;
  // Cleared so that the list holds only the retry. The gain already equals the engine's 300, so
  // the resend shows that a repeat is skipped only after a successful send. The time refused
  // earlier is not sent along with the gain.
  cam_->hw().calls.clear();
  EXPECT_EQ(Api(*cam_).put_ExpoAGain(300), S_OK);
  EXPECT_EQ(cam_->hw().calls, std::vector<std::string>{"SetExpoGain(300)"});
}

// Only a change goes to the device.
TEST_F(Exposure, EachChangeIsSentOnce) {
  // Set before the first change; the second round repeats both values and must add nothing to the
  // list.
  cam_->pl->deviceReady = 1;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Api(*cam_).put_ExpoTime(20000), S_OK);
    EXPECT_EQ(Api(*cam_).put_ExpoAGain(250), S_OK);
  }
  EXPECT_EQ(cam_->hw().calls, (std::vector<std::string>{"SetExpoTime(20000)", "SetExpoGain(250)"}));
}

// --- The real exposure time ---------------------------------------------------------------------

struct RealTimeCase {
  // In hz, 1 is 50 Hz, 0 is 60 Hz and 2 is direct current; the times are in microseconds.
  const char* name;
  int32_t hz;
  uint32_t time;
  uint32_t real;
};

class RealExposureTime : public Exposure, public testing::WithParamInterface<RealTimeCase> {};

// The time is rounded to the nearest whole number of half periods, but never to none. At 50 Hz a
// half period is 10000 us: 14999 gives 1 of them, 15000 is 1.5 and rounds up to 2, and 100 would
// round to 0 but is raised to 1.
TEST_P(RealExposureTime, WholeHalfPeriodsOfTheMains) {
  const RealTimeCase& c = GetParam();
  ASSERT_EQ(Api(*cam_).put_HZ(c.hz), S_OK);
  ASSERT_EQ(Api(*cam_).put_ExpoTime(c.time), S_OK);
  uint32_t real = 0;
  ASSERT_EQ(Api(*cam_).get_RealExpoTime(&real), S_OK);
  EXPECT_EQ(real, c.real);
}

// The long 60 Hz rows need the exact half period of 1000000 / 120 us. 3000000000 us is exactly
// 360000 of them and comes back unchanged, whereas counting in steps of 8333 would give 360014
// steps, or 2999996662. A product such as 3000000000 * 120 also needs more than 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, RealExposureTime,
    testing::Values(RealTimeCase{"Hz50JustBelowHalfAPeriod", 1, 14999, 10000},
                    RealTimeCase{"Hz50HalfAPeriod", 1, 15000, 20000},
                    RealTimeCase{"Hz50ShortestIsOnePeriod", 1, 100, 10000},
                    RealTimeCase{"Hz60JustBelowHalfAPeriod", 0, 4166, 8333},
                    RealTimeCase{"Hz60ThreeThousandSeconds", 0, 3000000000u, 3000000000u},
                    RealTimeCase{"Hz60AtTheMaximum", 0, kExpoMax, kExpoMax},
                    RealTimeCase{"Hz50ThreeThousandSeconds", 1, 3000000000u, 3000000000u},
                    RealTimeCase{"DirectCurrentUnchanged", 2, 15001, 15001}),
    [](const auto& info) { return info.param.name; });

// --- Automatic exposure -----------------------------------------------------------------------

struct TargetCase {
  // The target is 16 bits wide so that the table can hold values that do not fit a byte.
  const char* name;
  uint16_t target;
  HRESULT hr;
};

class AutoExpoTarget : public Exposure, public testing::WithParamInterface<TargetCase> {};

// The range must be checked on the full 16-bit value: if it were cut to a byte first, 272 would
// pass as 16. A refused target leaves kAeTargetDefault in place.
TEST_P(AutoExpoTarget, WholeValueInSixteenToTwoHundredTwenty) {
  const TargetCase& c = GetParam();
  EXPECT_EQ(Api(*cam_).put_AutoExpoTarget(c.target), c.hr);
  uint16_t target = 0;
  ASSERT_EQ(Api(*cam_).get_AutoExpoTarget(&target), S_OK);
  EXPECT_EQ(target, c.hr == S_OK ? c.target : kAeTargetDefault);
}

// 272 keeps 16 in its low byte.
INSTANTIATE_TEST_SUITE_P(Table, AutoExpoTarget,
                         testing::Values(TargetCase{"Fifteen", 15, E_INVALIDARG},
                                         TargetCase{"Sixteen", 16, S_OK},
                                         TargetCase{"Same", kAeTargetDefault, S_OK},
                                         TargetCase{"TwoHundredTwenty", 220, S_OK},
                                         TargetCase{"TwoHundredTwentyOne", 221, E_INVALIDARG},
                                         TargetCase{"TwoHundredSeventyTwo", 272, E_INVALIDARG}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Exposure, AutoExpoSwitchIsTheEngines) {
  // Modes 1 and 2 must read back as themselves, so the switch is not reduced to on and off. The
  // closing 0 checks the way back from 2. The starting -1 below is none of the modes, so a getter
  // that wrote nothing would be noticed.
  for (const int32_t mode : {0, 1, 2, 0}) {
    EXPECT_EQ(Api(*cam_).put_AutoExpoEnable(mode), S_OK);
    int32_t enable = -1;
    EXPECT_EQ(Api(*cam_).get_AutoExpoEnable(&enable), S_OK);
    EXPECT_EQ(enable, mode);
  }
}

// In video mode the frame memory's real-time mode follows the switch; with
// DDR_DEPTH set it stays as it is.
TEST(AutoExpoSwitch, SendsTheRealtimeModeAgain) {
  // The frame memory bit is added because the real-time mode checked here belongs to that memory.
  CameraModel model(kSensorKind | kModelFrameMemory);
  auto cam = MakeExpoCamera(model.desc);
  EXPECT_EQ(Api(*cam).put_AutoExpoEnable(1), S_OK);
  EXPECT_EQ(cam->dev->realtime, 1);
  EXPECT_EQ(Api(*cam).put_AutoExpoEnable(0), S_OK);
  EXPECT_EQ(cam->dev->realtime, 0);
  cam->ddrDepth = 1;
  // 7 is neither of the values the switch sends, so any write to the mode would be visible.
  cam->dev->realtime = 7;
  EXPECT_EQ(Api(*cam).put_AutoExpoEnable(1), S_OK);
  EXPECT_EQ(cam->dev->realtime, 7);
}

// The stored fields are what must be read back after the call; in refused rows they repeat the
// values the test set beforehand. The upper and lower limit tables share this type.
struct LimitCase {
  const char* name;
  uint32_t time;
  uint16_t gain;
  HRESULT hr;
  uint32_t stored_time;
  uint16_t stored_gain;
};

class AutoExpoMaxLimits : public Exposure, public testing::WithParamInterface<LimitCase> {};

// The exposure range is 100 us to an hour; gains run from 100 to 1600.
TEST_P(AutoExpoMaxLimits, DefaultsAndRanges) {
  const LimitCase& c = GetParam();
  // Starting values that differ from the defaults of 350000 and 500, so that a refused call, which
  // keeps them, can be told from one that falls back to the defaults.
  ASSERT_EQ(Api(*cam_).put_MaxAutoExpoTimeAGain(123456, 700), S_OK);
  EXPECT_EQ(Api(*cam_).put_MaxAutoExpoTimeAGain(c.time, c.gain), c.hr);
  uint32_t t = 0;
  uint16_t g = 0;
  ASSERT_EQ(Api(*cam_).get_MaxAutoExpoTimeAGain(&t, &g), S_OK);
  EXPECT_EQ(t, c.stored_time);
  EXPECT_EQ(g, c.stored_gain);
  // The limit is held twice, once for the getter and once in the engine, and the two must agree
  // even after a refusal.
  EXPECT_EQ(Engine().aeMaxTime, c.stored_time);
  EXPECT_EQ(Engine().aeMaxGain, c.stored_gain);
}

// Time and gain fall back separately: 50 us is below the minimum of 100 and becomes 350000, while
// the 800 beside it is taken. Too small a value is replaced by the default, not raised to the
// minimum, so a gain of 50 becomes 500. A refusal covers the pair: 5000001 with gain 0 leaves 700
// standing and does not set the gain to 500.
INSTANTIATE_TEST_SUITE_P(
    Table, AutoExpoMaxLimits,
    testing::Values(LimitCase{"ZeroMeansTheDefaults", 0, 0, S_OK, 350000, 500},
                    LimitCase{"BelowTheExposureMinimum", 50, 800, S_OK, 350000, 800},
                    LimitCase{"FiveSeconds", 5000000, 1600, S_OK, 5000000, 1600},
                    LimitCase{"AboveFiveSeconds", 5000001, 0, E_INVALIDARG, 123456, 700},
                    LimitCase{"GainBelowTheModelsMinimum", 200000, 50, S_OK, 200000, 500},
                    LimitCase{"GainAboveFiveThousand", 200000, 5001, E_INVALIDARG, 123456, 700}),
    [](const auto& info) { return info.param.name; });

class AutoExpoMinLimits : public Exposure, public testing::WithParamInterface<LimitCase> {};

// Unlike the upper limits, a value that is too small but not zero is refused here; only zero
// selects the default.
TEST_P(AutoExpoMinLimits, DefaultsFloorsAndTheUpperLimitsUntouched) {
  const LimitCase& c = GetParam();
  ASSERT_EQ(Api(*cam_).put_MinAutoExpoTimeAGain(20000, 150), S_OK);
  EXPECT_EQ(Api(*cam_).put_MinAutoExpoTimeAGain(c.time, c.gain), c.hr);
  uint32_t t = 0;
  uint16_t g = 0;
  ASSERT_EQ(Api(*cam_).get_MinAutoExpoTimeAGain(&t, &g), S_OK);
  EXPECT_EQ(t, c.stored_time);
  EXPECT_EQ(g, c.stored_gain);
  EXPECT_EQ(Engine().aeMinTime, c.stored_time);
  EXPECT_EQ(Engine().aeMinGain, c.stored_gain);
  // A lower limit never caps the automatic exposure from above.
  ASSERT_EQ(Api(*cam_).get_MaxAutoExpoTimeAGain(&t, &g), S_OK);
  // These are the upper defaults, which no call in this test has changed.
  EXPECT_EQ(t, 350000u);
  EXPECT_EQ(g, 500);
  EXPECT_EQ(Engine().aeMaxTime, 350000u);
  EXPECT_EQ(Engine().aeMaxGain, 500);
}

// 5000 is below the floor of 10000 and is refused, as is a gain of 99. In that gain row the time
// of 0 is not applied either, so 20000 stays. The last row goes past the upper limits of 350000
// and 500 and is still accepted: the two pairs are not checked against each other.
INSTANTIATE_TEST_SUITE_P(
    Table, AutoExpoMinLimits,
    testing::Values(LimitCase{"ZeroMeansTheDefaults", 0, 0, S_OK, 10000, 100},
                    LimitCase{"TimeBelowTenMs", 5000, 100, E_INVALIDARG, 20000, 150},
                    LimitCase{"GainBelowOneHundred", 0, 99, E_INVALIDARG, 20000, 150},
                    LimitCase{"GainOfTwoHundred", 0, 200, S_OK, 10000, 200},
                    LimitCase{"AboveTheUpperLimits", 400000, 900, S_OK, 400000, 900}),
    [](const auto& info) { return info.param.name; });

// A model whose gains begin above 100 raises the minimum gain to its own.
TEST(AutoExpoMinLimitsOfAModel, GainRisesToTheModelsMinimum) {
  CameraModel model(kSensorKind);
  // Changed before the camera is built from the row. Gain 0 then selects the default of 100, which
  // lies below 150 and is raised to it.
  model.desc.gain_min = 150;
  auto cam = MakeExpoCamera(model.desc);
  EXPECT_EQ(Api(*cam).put_MinAutoExpoTimeAGain(0, 0), S_OK);
  uint16_t g = 0;
  EXPECT_EQ(Api(*cam).get_MinAutoExpoTimeAGain(nullptr, &g), S_OK);
  EXPECT_EQ(g, 150);
}

// --- Mains frequency -------------------------------------------------------------------------

TEST_F(Exposure, MainsFrequencyModes) {
  // The rows run in order on one camera, so the stored value of a refused row is the one left by
  // the row before; starting with 1 makes that visible.
  struct {
    int32_t value;
    HRESULT hr;
    int32_t stored;
  } const cases[] = {
      {1, S_OK, 1}, {3, E_INVALIDARG, 1}, {-1, E_INVALIDARG, 1}, {0, S_OK, 0}, {2, S_OK, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(Api(*cam_).put_HZ(c.value), c.hr) << c.value;
    int32_t hz = -1;
    EXPECT_EQ(Api(*cam_).get_HZ(&hz), S_OK);
    EXPECT_EQ(hz, c.stored) << c.value;
  }
}

// With automatic exposure off a new mode re-quantises the time and sends
// it at once; with it on, the next evaluated frame does.
TEST_F(Exposure, MainsFrequencySendsTheTimeOnlyWhileAutomaticExposureIsOff) {
  // Direct current first, so that 15000 is not rounded, and the device is marked ready only after
  // the time is set, which keeps that time out of the list.
  ASSERT_EQ(Api(*cam_).put_HZ(2), S_OK);
  ASSERT_EQ(Api(*cam_).put_AutoExpoEnable(1), S_OK);
  ASSERT_EQ(Api(*cam_).put_ExpoTime(15000), S_OK);
  cam_->pl->deviceReady = 1;
  EXPECT_EQ(Api(*cam_).put_HZ(1), S_OK);
  EXPECT_EQ(cam_->hw().calls, std::vector<std::string>{});
  ASSERT_EQ(Api(*cam_).put_AutoExpoEnable(0), S_OK);
  // Only the two mode changes below are to be counted. Direct current sends 15000 as it is, then
  // 50 Hz sends 1.5 half periods rounded up to 20000. Rounding starts from the requested time, so
  // the earlier stay at 50 Hz has not turned it into 20000.
  cam_->hw().calls.clear();
  EXPECT_EQ(Api(*cam_).put_HZ(2), S_OK);
  EXPECT_EQ(Api(*cam_).put_HZ(1), S_OK);
  EXPECT_EQ(cam_->hw().calls,
            (std::vector<std::string>{"SetExpoTime(15000)", "SetExpoTime(20000)"}));
}

// --- Times of trigger and video mode -----------------------------------------------------------

TEST_F(Exposure, ModeTimesNeedTheTriggerCapability) {
  uint32_t t = 0;
  // The pointer is checked before the capability, so null gives E_POINTER even on a model that
  // would answer E_NOTIMPL.
  EXPECT_EQ(Api(*cam_).get_ModeExpoTime(1, nullptr), E_POINTER);
  EXPECT_EQ(Api(*cam_).get_ModeExpoTime(1, &t), E_NOTIMPL);
  EXPECT_EQ(Api(*cam_).put_ModeExpoTime(1, 20000), E_NOTIMPL);
}

TEST(ModeExposureTimes, EachModeKeepsItsTimeAndTheCurrentOneApplies) {
  // The trigger capability makes the mode times available, and kWithTree gives the configuration a
  // tree in which their keys can be found.
  CameraModel model(kSensorKind | kModelTrigSoft);
  auto cam = MakeExpoCamera(model.desc, kWithTree);
  // Reads the time in force, whereas mode_time below reads the one kept for a mode; comparing them
  // shows whether a kept time was also applied. Mode 0 is video and mode 1 is trigger.
  const auto expo = [&] {
    uint32_t t = 0;
    EXPECT_EQ(Api(*cam).get_ExpoTime(&t), S_OK);
    return t;
  };
  const auto mode_time = [&](int32_t mode) {
    uint32_t t = 0;
    EXPECT_EQ(Api(*cam).get_ModeExpoTime(mode, &t), S_OK);
    return t;
  };
  // Video mode: the trigger time is only kept.
  EXPECT_EQ(Api(*cam).put_ModeExpoTime(1, 20000), S_OK);
  EXPECT_EQ(mode_time(1), 20000u);
  EXPECT_EQ(expo(), kExpoDefault);
  EXPECT_EQ(cam->configuration->Find<uint32_t>("TriggerModeTime"), 20000u);
  EXPECT_EQ(Api(*cam).put_ModeExpoTime(0, 30000), S_OK);
  EXPECT_EQ(expo(), 30000u);
  EXPECT_EQ(cam->configuration->Find<uint32_t>("VideoModeTime"), 30000u);
  // Trigger mode: now the trigger time applies.
  cam->dev->trigger_mode = 1;
  EXPECT_EQ(Api(*cam).put_ModeExpoTime(1, 40000), S_OK);
  EXPECT_EQ(expo(), 40000u);
  // The mirror case: in trigger mode the video time is only kept, and the 40000 in force stays.
  EXPECT_EQ(Api(*cam).put_ModeExpoTime(0, 50000), S_OK);
  EXPECT_EQ(mode_time(0), 50000u);
  EXPECT_EQ(expo(), 40000u);
  // Not range-checked: kept, but the engine refuses it.
  EXPECT_EQ(Api(*cam).put_ModeExpoTime(1, 50), S_OK);
  // 50 is below the minimum of 100, yet the call succeeded and the value is kept; the return code
  // does not tell that the time in force is still 40000.
  EXPECT_EQ(mode_time(1), 50u);
  EXPECT_EQ(expo(), 40000u);
}

// --- Regions ------------------------------------------------------------------------------------

// The current resolution (64 x 48) is read at 128 x 96: processing pixels
// are twice the delivered ones.
class Regions : public testing::Test {
 protected:
  Regions() {
    // The table has to be attached before the camera is built, which is why cam_ is made in the
    // body and not by an initialiser as in Exposure.
    model_.desc.still_res_table = real_;
    cam_ = MakeExpoCamera(model_.desc);
  }
  Rect AeRect() {
    Rect r;
    EXPECT_EQ(Api(*cam_).get_AEAuxRect(&r), S_OK);
    return r;
  }
  PlEngine8& Engine() { return *cam_->pl->Engine8(); }

  CameraModel model_{kSensorKind};
  // The row keeps a pointer to this array, so it is declared before cam_ and outlives the camera.
  // The first entry serves the current resolution: 128 / 64 and 96 / 48 give a factor of 2 on both
  // axes.
  const ResolutionEntry real_[4] = {
      {128, 96, 30, 1, 1}, {128, 96, 40, 2, 1}, {64, 36, 50, 2, 1}, {32, 24, 60, 4, 1}};
  std::unique_ptr<ExpoCamera> cam_;
};

struct RectCase {
  const char* name;
  // Left, top, right, bottom. Right and bottom lie just outside the region, so 64 is a valid right
  // edge in an image 64 wide and 65 is not.
  Rect rect;
  bool taken;
  Rect px;  // in processing pixels
};

class RegionRectangles : public Regions, public testing::WithParamInterface<RectCase> {};

TEST_P(RegionRectangles, InsideTheDeliveredImageOrRefused) {
  const RectCase& c = GetParam();
  // Differs from every row of the table, so a refused rectangle that was stored anyway, or a reset
  // region, would be noticed.
  const Rect before{2, 2, 20, 20};
  ASSERT_EQ(Api(*cam_).put_AEAuxRect(&before), S_OK);
  EXPECT_EQ(Api(*cam_).put_AEAuxRect(&c.rect), c.taken ? S_OK : E_INVALIDARG);
  EXPECT_EQ(AeRect(), c.taken ? c.rect : before);
  if (c.taken) {
    EXPECT_EQ(Engine().aeRectPx, c.px);
  }
  // The same rectangle for all three regions: every failure is
  // E_UNEXPECTED.
  EXPECT_EQ(Api(*cam_).put_AuxRect(&c.rect), c.taken ? S_OK : E_UNEXPECTED);
  Rect awb;
  ASSERT_EQ(Api(*cam_).get_AuxRect(&awb), S_OK);
  EXPECT_EQ(awb == c.rect, c.taken);
  if (c.taken) {
    // One call sets the white balance and black balance regions together, and both must match the
    // same scaled rectangle.
    EXPECT_EQ(Engine().awbRectPx, c.px);
    EXPECT_EQ(Engine().abbRectPx, c.px);
    // The relative forms that presets and the stored settings keep.
    EXPECT_EQ(Engine().settings.abbRect, PL_RectToRelative(Engine(), c.px));
  }
}

// Refused rows leave px empty, as it is not compared. For Inside, doubling 11, 7, 31, 21 gives 22,
// 14, 62, 42. A region without width or height is refused, not taken as a request for the whole
// image.
INSTANTIATE_TEST_SUITE_P(
    Table, RegionRectangles,
    testing::Values(RectCase{"Whole", {0, 0, 64, 48}, true, {0, 0, 128, 96}},
                    RectCase{"Inside", {11, 7, 31, 21}, true, {22, 14, 62, 42}},
                    RectCase{"RightAtTheWidth", {32, 0, 64, 10}, true, {64, 0, 128, 20}},
                    RectCase{"LeftAtRight", {10, 0, 10, 10}, false, {}},
                    RectCase{"TopAtBottom", {0, 10, 10, 10}, false, {}},
                    RectCase{"RightLeftOfLeft", {10, 0, 8, 10}, false, {}},
                    RectCase{"NegativeLeft", {-2, 0, 10, 10}, false, {}},
                    RectCase{"PastTheWidth", {0, 0, 65, 10}, false, {}},
                    RectCase{"PastTheHeight", {0, 0, 10, 49}, false, {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(Regions, NullRectangle) {
  // Null is refused with the same codes as a bad rectangle, which differ between the two calls.
  EXPECT_EQ(Api(*cam_).put_AEAuxRect(nullptr), E_INVALIDARG);
  EXPECT_EQ(Api(*cam_).put_AuxRect(nullptr), E_UNEXPECTED);
}

// Carried back, processing pixels lose what the integer division dropped.
TEST(RegionScale, TruncatesBothWaysInSixtyFourBits) {
  const Rect r{11, 7, 31, 21};
  // Halving 11, 7, 31, 21 gives 5.5, 3.5, 15.5 and 10.5, cut to 5, 3, 15 and 10. Doubling those in
  // the next check gives 10, 6, 30, 20, so the round trip does not restore the start.
  EXPECT_EQ(ScaleRect(r, 64, 48, 32, 24), (Rect{5, 3, 15, 10}));
  EXPECT_EQ(ScaleRect(ScaleRect(r, 64, 48, 32, 24), 32, 24, 64, 48), (Rect{10, 6, 30, 20}));
  // 60000 x 60000 overflows 32 bits.
  EXPECT_EQ(ScaleRect(Rect{59999, 1, 60000, 2}, 60000, 60000, 60000, 60000),
            (Rect{59999, 1, 60000, 2}));
  // A source width of zero gives an empty rectangle and must not lead to a division by zero.
  EXPECT_EQ(ScaleRect(r, 0, 48, 64, 48), Rect{});
  EXPECT_TRUE(RectInside(Rect{0, 0, 64, 48}, 64, 48));
  EXPECT_FALSE(RectInside(Rect{}, 64, 48));
}

// On a model whose camera has its own image processor the automatic
// exposure's region goes to it too, and the shared rectangle sends all
// three regions (the white balance's only for colour cameras).
TEST(RegionsOfAnImageProcessor, AreSentToTheCamera) {
  for (const bool mono : {false, true}) {
    CameraModel model(kSensorKind | kModelIsp | (mono ? uint64_t{kModelMono} : 0));
    auto cam = MakeExpoCamera(model.desc);
    // The processor is announced both in pl and in the fake device.
    cam->pl->hasIsp = 1;
    cam->hw().has_isp = true;
    const Rect r{8, 4, 24, 20};
    ASSERT_EQ(Api(*cam).put_AEAuxRect(&r), S_OK);
    // x, width, y counted from the bottom (48 - 20), height.
    EXPECT_EQ(cam->hw().Only({"Isp"}), std::vector<std::string>{"IspSetAERect(8,16,28,16)"});
    // Leaves only the calls of the shared rectangle. The automatic exposure's region is expected
    // again although it has not changed, so these sends are not skipped as repeated exposures are.
    cam->hw().calls.clear();
    ASSERT_EQ(Api(*cam).put_AuxRect(&r), S_OK);
    std::vector<std::string> all{"IspSetAERect(8,16,28,16)", "IspSetAWBRect(8,16,28,16)",
                                 "IspSetABBRect(8,16,28,16)"};
    // Removes the white balance entry. The lists are compared in order, so the order of sending
    // matters too.
    if (mono) all.erase(all.begin() + 1);
    EXPECT_EQ(cam->hw().Only({"Isp"}), all) << (mono ? "mono" : "colour");
  }
  CameraModel plain(kSensorKind);
  auto cam = MakeExpoCamera(plain.desc);
  // The flag in pl is set but the model lacks kModelIsp, and nothing may be sent: the flag alone
  // is not enough.
  cam->pl->hasIsp = 1;
  const Rect r{8, 4, 24, 20};
  ASSERT_EQ(Api(*cam).put_AuxRect(&r), S_OK);
  EXPECT_TRUE(cam->hw().Only({"Isp"}).empty());
}

TEST_F(Exposure, RegionMarkerSwitch) {
  int32_t show = -1;
  // Any value other than 0 is meant to switch the marker on; 5 reads back as 1.
  EXPECT_EQ(Api(*cam_).put_AuxRectShow(5), S_OK);
  EXPECT_EQ(Api(*cam_).get_AuxRectShow(&show), S_OK);
  EXPECT_EQ(show, 1);
  EXPECT_EQ(Api(*cam_).put_AuxRectShow(0), S_OK);
  EXPECT_EQ(Api(*cam_).get_AuxRectShow(&show), S_OK);
  EXPECT_EQ(show, 0);
}

// --- Without an engine -------------------------------------------------------------------------

TEST_F(Exposure, WithoutAnEngine) {
  // From here on the camera is open but has no engine, and the codes differ from call to call, so
  // each is pinned separately.
  cam_->pl->PL_Delete();
  uint32_t t = 1;
  EXPECT_EQ(Api(*cam_).get_ExpoTime(&t), E_UNEXPECTED);
  EXPECT_EQ(t, kExpoDefault) << "the default is written";
  uint16_t g = 1;
  EXPECT_EQ(Api(*cam_).get_ExpoAGain(&g), E_UNEXPECTED);
  EXPECT_EQ(g, 100) << "the model's default is written";
  EXPECT_EQ(Api(*cam_).put_ExpoTime(20000), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).put_ExpoAGain(200), E_UNEXPECTED);
  // The range is checked before the engine, so 99 gives E_INVALIDARG while the valid 200 gives
  // E_UNEXPECTED. The target of 15 below behaves the same way.
  EXPECT_EQ(Api(*cam_).put_ExpoAGain(99), E_INVALIDARG);
  EXPECT_EQ(Api(*cam_).get_RealExpoTime(&t), E_UNEXPECTED);
  int32_t value = 7;
  EXPECT_EQ(Api(*cam_).get_HZ(&value), E_UNEXPECTED);
  EXPECT_EQ(value, 7) << "nothing is written";
  EXPECT_EQ(Api(*cam_).get_AutoExpoEnable(&value), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).put_AutoExpoEnable(1), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).get_AuxRectShow(&value), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).put_AuxRectShow(1), E_UNEXPECTED);
  // This getter answers E_FAIL, unlike its neighbours.
  EXPECT_EQ(Api(*cam_).get_AutoExpoTarget(&g), E_FAIL);
  EXPECT_EQ(Api(*cam_).put_AutoExpoTarget(120), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).put_AutoExpoTarget(15), E_INVALIDARG);
  const Rect r{0, 0, 16, 16};
  Rect out;
  // The rectangle is valid, but this setter reports the absent engine with the same code as a bad
  // rectangle.
  EXPECT_EQ(Api(*cam_).put_AEAuxRect(&r), E_INVALIDARG);
  EXPECT_EQ(Api(*cam_).get_AEAuxRect(&out), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).put_AuxRect(&r), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).get_AuxRect(&out), E_UNEXPECTED);
  // The limits are the controller's.
  EXPECT_EQ(Api(*cam_).put_MinAutoExpoTimeAGain(20000, 200), S_OK);
  // Setting and reading the lower limits works without an engine, because the values read back do
  // not come from its fields.
  EXPECT_EQ(Api(*cam_).get_MinAutoExpoTimeAGain(&t, &g), S_OK);
  EXPECT_EQ(t, 20000u);
  EXPECT_EQ(g, 200);
}

}  // namespace
}  // namespace zecam::test
