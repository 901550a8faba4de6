// Automatic exposure and the exposure hand-over: the flicker quantiser, the
// search's answers, the brightness measurement of every format family, the
// grab thread's step, the controller's hand-over to the device, and the
// closed loop of a simulated sensor that the search must bring to its
// target (or to its limits) within a bounded number of frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ae_test_support.h"
#include "pipeline/pl_engine_settings.h"
#include "export_test_support.h"

namespace zecam::test {
namespace {

// The values double as indexes: AllLoops runs the light from 0 to 2 and LoopName uses it to pick
// from kLight, so renumbering them means changing both. The setter refuses 3.
constexpr uint8_t k60Hz = 0, k50Hz = 1, kDc = 2;

// --- Flicker quantiser -------------------------------------------------------------------

struct QuantizeCase {
  // Becomes the end of the test's name, so it must be unique in its table and hold nothing but
  // letters, digits and underscores.
  const char* name;
  uint8_t light;
  // Longest time allowed. A rounded time above it gives up one period: 26000 us at 50 Hz rounds to
  // 30000, which exceeds 25000, so the answer is 20000.
  uint32_t expo_max;
  uint64_t time;
  uint64_t expected;
};

class Quantize : public ::testing::TestWithParam<QuantizeCase> {};

// Calls the quantiser as a plain function with no engine behind it, so the light and the maximum
// come from the table alone. OnePeriodIsTheFlickerStep covers the path through an engine's
// settings.
TEST_P(Quantize, GivesWholeFlickerPeriods) {
  const QuantizeCase& c = GetParam();
  EXPECT_EQ(QuantizeExposure(c.light, c.expo_max, c.time), c.expected);
}

// In microseconds. It fits an unsigned 32-bit value but not a signed one, and it is a whole number
// of periods at both 50 Hz and 60 Hz, so a request for exactly this time must come back unchanged.
constexpr uint32_t kMax = 3600000000u;

// At 60 Hz the period is 25000/3 us, and the fraction is dropped from the product, not from each
// period: one period is 8333, two are 16666 and three are exactly 25000. A time of 12500 is one
// and a half periods and rounds up to two. Whatever the light, a time of 0 must not come back as 0
// where flicker matters: at 50 Hz it gives one period.
INSTANTIATE_TEST_SUITE_P(
    Table, Quantize,
    ::testing::Values(QuantizeCase{"Hz50RoundsUp", k50Hz, kMax, 15000, 20000},
                      QuantizeCase{"Hz50RoundsDown", k50Hz, kMax, 14999, 10000},
                      QuantizeCase{"Hz50AtLeastOnePeriod", k50Hz, kMax, 4000, 10000},
                      QuantizeCase{"Hz50Zero", k50Hz, kMax, 0, 10000},
                      QuantizeCase{"Hz50OneStepLessAboveMax", k50Hz, 25000, 26000, 20000},
                      QuantizeCase{"Hz60AtLeastOnePeriod", k60Hz, kMax, 4000, 8333},
                      QuantizeCase{"Hz60HalfPeriodRoundsUp", k60Hz, kMax, 12500, 16666},
                      QuantizeCase{"Hz60OneStepLessAboveMax", k60Hz, 20000, 25000, 16666},
                      // 3t exceeds 32 bits from 1.43e9 us on.
                      QuantizeCase{"Hz60Large", k60Hz, kMax, 2000000000, 2000000000},
                      QuantizeCase{"Hz60AtTheModelMaximum", k60Hz, kMax, kMax, kMax},
                      QuantizeCase{"DcUnchanged", kDc, kMax, 12345, 12345}),
    [](const auto& info) { return info.param.name; });

// Asking for 1 us yields the smallest usable time, which is one period under flickering light and
// the 1 us itself under DC. Classify relies on the same trick to get the period. Being a plain
// TEST, this does not use the parameterised fixture of the same name.
TEST(Quantize, OnePeriodIsTheFlickerStep) {
  AeRig rig;
  PlEngine8& e = rig.E();
  e.settings.lightFrequency = k60Hz;
  EXPECT_EQ(AeQuantizeTime(e, 1), 8333u);
  e.settings.lightFrequency = k50Hz;
  EXPECT_EQ(AeQuantizeTime(e, 1), 10000u);
  e.settings.lightFrequency = kDc;
  EXPECT_EQ(AeQuantizeTime(e, 1), 1u);
}

// --- The search's answers -------------------------------------------------------------------

// Runs one step on a flat frame of `value` that records the exposure the
// engine asks for now (a frame that is ready at once).
int Step(AeRig& rig, uint8_t value, const Rect* roi = nullptr) {
  FlatFrame frame(value);
  // Read before the call because AutoExposure overwrites the settings. Consecutive steps therefore
  // behave like a sensor without delay, where each frame was taken with the exposure proposed by
  // the step before. Without the recorded values a frame would be counted and evaluated only when
  // the frame interval is up.
  frame.raw.expo_time = rig.E().settings.expoTime;
  frame.raw.expo_gain = rig.E().settings.expoGain;
  // Goes straight to the search and not through PlbAutoExposure, so tests read the proposed
  // exposure from the settings and not from the calls the camera received.
  return AutoExposure(rig.E(), frame.raw, roi);
}

struct StableCase {
  uint8_t brightness;
  // Also decides the state the test expects: a stable answer goes with aeState 1 and aeStatus 0,
  // anything else with aeState 0 and aeStatus 1.
  int expected;
};

class StableBand : public ::testing::TestWithParam<StableCase> {};

// The band is open at both ends: with target 120 and threshold 5, 116 and 124 differ by 4 and are
// stable, while 115 and 125 differ by exactly 5 and are not. The two assertions at the top guard
// the defaults the table was written for.
TEST_P(StableBand, IsTheTargetPlusOrMinusLessThanTheThreshold) {
  AeRig rig;
  ASSERT_EQ(rig.E().settings.aeTarget, 120);
  ASSERT_EQ(rig.E().settings.aeThreshold, 5u);
  EXPECT_EQ(Step(rig, GetParam().brightness), GetParam().expected);
  EXPECT_EQ(rig.E().aeState, GetParam().expected == kAeStable ? 1 : 0);
  // aeStatus is the stage of the search: 0 when none is running, 1 with one reference stored, 2
  // with a dark and a bright reference around the target, 3 when the gain is being adjusted.
  EXPECT_EQ(rig.E().aeStatus, GetParam().expected == kAeStable ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Table, StableBand,
                         ::testing::Values(StableCase{116, kAeStable}, StableCase{115, kAeNothing},
                                           StableCase{124, kAeStable},
                                           StableCase{125, kAeNothing}),
                         [](const auto& info) {
                           return "Brightness" + std::to_string(info.param.brightness);
                         });

// A fresh rig stands at 10000 us and gain 100. Brightness 60 is half the target, so the time
// doubles to 20000. Policy 1 may also use the gain, but it leaves the gain alone while the time
// still has room.
TEST(AutoExposure, ExtrapolatesFromOneReference) {
  for (uint8_t policy : {0, 1}) {
    AeRig rig;
    PL_SetAutoExpoPolicy(&rig.E(), policy);
    EXPECT_EQ(Step(rig, 60), kAeNothing);
    EXPECT_EQ(rig.E().aeStatus, 1);
    EXPECT_EQ(rig.E().settings.expoTime, 20000u) << "policy " << int{policy};
    EXPECT_EQ(rig.E().settings.expoGain, 100);
  }
}

// A frame of 2 would call for 60 times the exposure, but one step goes no further than ten times:
// 10000 becomes 100000. The bright frame stays inside that bound and is scaled in full: 10000 x
// 120 / 230 is 5217. 230 is also the brightest value still scaled, as 231 counts as over-exposed.
TEST(AutoExposure, FirstFrameMeasuresNoMoreThanTenTimesOff) {
  AeRig rig;
  PL_SetAutoExpoPolicy(&rig.E(), 0);
  Step(rig, 2);
  EXPECT_EQ(rig.E().settings.expoTime, 100000u);
  AeRig bright;
  PL_SetAutoExpoPolicy(&bright.E(), 0);
  Step(bright, 230);
  EXPECT_EQ(bright.E().settings.expoTime, 5217u);
}

// b0 and e0 are the brightness and time of the dark reference, b1 and e1 those of the bright one.
// The target of 120 must lie between the two brightnesses.
struct BracketCase {
  const char* name;
  uint8_t light;
  int32_t b0;
  uint32_t e0;
  int32_t b1;
  uint32_t e1;
  int64_t expected;
};

class Bracket : public ::testing::TestWithParam<BracketCase> {};

// The search state is written by hand and AeCalcNext is called without a frame, so only the
// arithmetic is tested. For the Dc case that is 10000 + (120 - 80) x (20000 - 10000) / (160 - 80)
// = 15000. The same 15000 under 50 Hz light is one and a half periods and rounds up to 20000.
TEST_P(Bracket, InterpolatesBetweenADarkAndABrightReference) {
  const BracketCase& c = GetParam();
  AeRig rig(kAeModelFlags, 0, 40, 30, kMax);
  PlEngine8& e = rig.E();
  e.settings.aePolicy = 0;
  e.settings.lightFrequency = c.light;
  e.aeStatus = 2;
  e.aeRefBri[0] = c.b0;
  e.aeRefExpoTime[0] = c.e0;
  e.aeRefBri[1] = c.b1;
  e.aeRefExpoTime[1] = c.e1;
  EXPECT_EQ(AeCalcNext(e, AeBoundsOf(e)).time, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Bracket,
    ::testing::Values(BracketCase{"Dc", kDc, 80, 10000, 160, 20000, 15000},
                      BracketCase{"Hz50", k50Hz, 80, 10000, 160, 20000, 20000},
                      // A bright end above 230 moves a quarter of the way.
                      BracketCase{"OverExposedBrightEnd", kDc, 80, 10000, 240, 30000, 15000},
                      // (120 - 180) x 1e8 does not fit 32 bits.
                      BracketCase{"LongTimes", kDc, 60, 100000000, 180, 200000000, 150000000}),
    [](const auto& info) { return info.param.name; });

TEST(AutoExposure, BracketFromTheStep) {
  AeRig rig;
  PlEngine8& e = rig.E();
  PL_SetAutoExpoPolicy(&e, 0);
  // The first frame gives 10000 x 120 / 80 = 15000. The test then replaces that proposal with
  // 20000, so that the second frame lands on the bright side with a known time, and interpolating
  // between 80 and 160 leads back to 15000.
  e.settings.expoTime = 10000;
  Step(rig, 80);  // reference 0, proposes 15000
  e.settings.expoTime = 20000;
  Step(rig, 160);  // crossed to the bright side: the bracket
  EXPECT_EQ(e.aeStatus, 2);
  EXPECT_EQ(e.settings.expoTime, 15000u);
}

// Above 230 the frame is treated as saturated, and its brightness no longer tells how far off the
// exposure is. Scaling by 120/231 would only halve the time, so time and gain both drop to their
// minimum. The status stays 0 because such a frame is not worth keeping as a reference.
TEST(AutoExposure, OverExposedAtTheStartJumpsToTheMinimum) {
  AeRig rig;
  PlEngine8& e = rig.E();
  e.settings.expoTime = 50000;
  e.settings.expoGain = 300;
  ASSERT_EQ(e.settings.aePolicy, 1);
  EXPECT_EQ(Step(rig, 231), kAeNothing);
  EXPECT_EQ(e.settings.expoTime, 100u) << "Emin: the unquantised minimum under DC light";
  EXPECT_EQ(e.settings.expoGain, 100);
  EXPECT_EQ(e.aeStatus, 0);
}

// Policy 0 may change nothing but the time, and 350000 us is the longest it may use, so a dark
// frame there leaves nothing to try. Once mode has to report this and switch itself off, or it
// would stay on for good in a dark scene.
TEST(AutoExposure, OnceModeDarkAtTheMaximumEnds) {
  AeRig rig;
  PlEngine8& e = rig.E();
  PL_SetAutoExpoPolicy(&e, 0);
  PL_SetAutoExpoEnable(&e, 2);
  e.settings.expoTime = 350000;
  EXPECT_EQ(Step(rig, 50), kAeOnceFailed);
  EXPECT_EQ(e.settings.aeEnable, 0);
  EXPECT_EQ(e.aeStatus, 0);
  EXPECT_EQ(e.aeState, 0);
}

// Once mode switches itself off on success as well as on failure; the returned event is what tells
// the two apart.
TEST(AutoExposure, OnceModeStableEndsWithThirteen) {
  AeRig rig;
  PL_SetAutoExpoEnable(&rig.E(), 2);
  EXPECT_EQ(Step(rig, 121), kAeStable);
  EXPECT_EQ(rig.E().settings.aeEnable, 0);
}

// A time-only search keeps its gain wherever it is; at the shortest time a
// saturated frame ends once mode all the same.
TEST(AutoExposure, OnceModeOverExposedAtTheShortestTimeEnds) {
  AeRig rig;
  PlEngine8& e = rig.E();
  PL_SetAutoExpoPolicy(&e, 0);
  PL_SetAutoExpoEnable(&e, 2);
  e.settings.expoTime = 100;
  e.settings.expoGain = 400;
  EXPECT_EQ(Step(rig, 250), kAeOnceFailed);
  EXPECT_EQ(e.settings.aeEnable, 0);
}

// When rounding to flicker periods returns the time already in use, every later frame would lead
// to the same proposal. Once mode therefore ends with a failure instead of waiting for an image
// that cannot change.
TEST(AutoExposure, OnceModeStepThatChangesNothingEnds) {
  AeRig rig;
  PlEngine8& e = rig.E();
  PL_SetAutoExpoPolicy(&e, 0);
  PL_SetAutoExpoEnable(&e, 2);
  e.settings.lightFrequency = k50Hz;
  e.settings.expoTime = 20000;
  // 100 at 20 ms: 24 ms is 20 ms again.
  EXPECT_EQ(Step(rig, 100), kAeOnceFailed);
}

TEST(AutoExposure, RegionNotHoldingTheAeRectangleChangesNothing) {
  // The log is shared by all tests of the process, so lines left by earlier ones are discarded
  // before this test looks for its own.
  TraceLog::Get().Take();
  AeRig rig;
  PlEngine8& e = rig.E();
  // The default rectangle spans 40 % to 60 % of the 40 x 30 frame in each direction. The region
  // below ends at column 20 and row 15 and so cuts through it.
  ASSERT_EQ(e.aeRectPx, (Rect{16, 12, 24, 18}));
  const Rect roi{0, 0, 20, 15};
  const uint32_t count = e.aeFrameCount;
  EXPECT_EQ(Step(rig, 10, &roi), kAeNothing);
  EXPECT_EQ(e.settings.expoTime, 10000u);
  // A frame with an unsuitable region is not even counted, so it does not bring the next
  // evaluation any closer.
  EXPECT_EQ(e.aeFrameCount, count);
  EXPECT_EQ(e.aeStatus, 0);
  const std::vector<std::string> lines = TraceLog::Get().Take();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "AutoExposure: bad roi, ae = [16, 12, 24, 18], roi = [0, 0, 20, 15]"),
            lines.end());
}

TEST(AutoExposure, FramesOfAnOlderExposureWaitForTheFrameInterval) {
  AeRig rig;
  PlEngine8& e = rig.E();
  // Because the frame never reports the requested exposure, it may still show an older one. The
  // search then counts frames and evaluates every third, which gives a new exposure time to take
  // effect.
  FlatFrame frame(40);  // records no exposure
  for (uint32_t n = 1; n <= 2; ++n) {
    EXPECT_EQ(AutoExposure(e, frame.raw, nullptr), kAeNothing);
    EXPECT_EQ(e.aeFrameCount, n);
    EXPECT_EQ(e.aeStatus, 0) << "not evaluated";
  }
  AutoExposure(e, frame.raw, nullptr);
  EXPECT_EQ(e.aeStatus, 1) << "every third frame is";
  rig.model.desc.ae_frame_interval = 0;
  for (int n = 0; n < 6; ++n) AutoExposure(e, frame.raw, nullptr);
  EXPECT_EQ(e.aeStatus, 1) << "an interval of 0 evaluates none of them";
}

// Both values are out of range: 12000 us is not a whole 50 Hz period and gain 50 is below the
// minimum of 100. A frame corrects one of them and does nothing else, so two frames are needed.
// The running search is dropped at the first correction, as the status going from 2 to 0 shows.
TEST(AutoExposure, RangeChecksCorrectOneValueAFrame) {
  AeRig rig;
  PlEngine8& e = rig.E();
  e.aeStatus = 2;
  e.settings.lightFrequency = k50Hz;
  e.settings.expoTime = 12000;
  e.settings.expoGain = 50;
  EXPECT_EQ(Step(rig, 60), kAeNothing);
  EXPECT_EQ(e.settings.expoTime, 10000u) << "first the flicker period";
  EXPECT_EQ(e.settings.expoGain, 50);
  EXPECT_EQ(e.aeStatus, 0);
  Step(rig, 60);
  EXPECT_EQ(e.settings.expoGain, 100) << "then the gain";
}

// Policy 1 moves a raised gain into the time; a product beyond 32 bits is
// as long as the search may go.
TEST(AutoExposure, GainMovedIntoTimeSaturatesAtTheLongestTime) {
  AeRig rig(kAeModelFlags, 0, 40, 30, kMax);
  PlEngine8& e = rig.E();
  // Raises the limits of the search itself; otherwise the time would be held far below the value
  // this test needs.
  PL_SetAeLimits(&e, kMax, 1600);
  // Bringing gain 1600 down to 100 multiplies the time by 16: 300000000 becomes 4800000000, which
  // exceeds 32 bits. A wrapped product would look like a short time, so the result has to stop at
  // the longest one.
  e.settings.expoTime = 300000000;
  e.settings.expoGain = 1600;
  Step(rig, 50);
  EXPECT_EQ(e.settings.expoTime, kMax);
  EXPECT_EQ(e.settings.expoGain, 100);

  // The ordinary case of the same move: three times the lowest gain becomes three times the time,
  // 60000 us. The brightness of 50 plays no part in this step; scaling by it as well would give a
  // longer time.
  e.settings.expoTime = 20000;
  e.settings.expoGain = 300;
  Step(rig, 50);
  EXPECT_EQ(e.settings.expoTime, 60000u);
  EXPECT_EQ(e.settings.expoGain, 100);
}

// Policy 3 moves the time into the gain; a gain beyond 16 bits saturates
// and the next frame brings it to the largest gain.
TEST(AutoExposure, TimeMovedIntoGainSaturates) {
  AeRig rig;
  PlEngine8& e = rig.E();
  PL_SetAutoExpoPolicy(&e, 3);
  // Going from 20000 us to the shortest time of 100 is a factor of 200, so the gain would have to
  // be 80000. It stops at 65535, which is still above the search's limit of 500, and the range
  // check of the next frame brings it down.
  e.settings.expoTime = 20000;
  e.settings.expoGain = 400;
  Step(rig, 50);
  EXPECT_EQ(e.settings.expoTime, 100u);
  EXPECT_EQ(e.settings.expoGain, 65535) << "200 x 400";
  Step(rig, 50);
  EXPECT_EQ(e.settings.expoGain, 500);
}

// Under 60 Hz light the periods are 8333 or 8334 us apart; a bracket of
// one period hands over to the gain stage all the same.
TEST(AutoExposure, OnePeriodBracketAt60HzGoesToTheGainStage) {
  AeRig rig;
  PlEngine8& e = rig.E();
  e.settings.lightFrequency = k60Hz;
  // The bracket is 25000 - 16666 = 8334 us wide, while one period asked for on its own is 8333. A
  // test for a width of at most 8333 would miss it, and the search would go on looking for a time
  // between two neighbouring periods.
  e.aeStatus = 2;
  e.aeRefBri[0] = 90;
  e.aeRefExpoTime[0] = 16666;
  e.aeRefGain[0] = 100;
  e.aeRefBri[1] = 135;
  e.aeRefExpoTime[1] = 25000;
  e.aeRefGain[1] = 100;
  e.aeLastBri = 135;
  e.settings.expoTime = 16666;
  Step(rig, 90);
  EXPECT_EQ(e.aeStatus, 3);
  EXPECT_EQ(e.settings.expoTime, 16666u);
  // The time stays at the dark end of the bracket and the gain covers the rest: 100 x 120 / 90 is
  // 133.
  EXPECT_EQ(e.settings.expoGain, 133);
}

TEST(AutoExposure, ConditionChangedRestartsFromTheFrame) {
  AeRig rig;
  PlEngine8& e = rig.E();
  PL_SetAutoExpoPolicy(&e, 0);
  Step(rig, 60);  // reference (60, 10 ms)
  ASSERT_EQ(e.aeStatus, 1);
  // Puts back the time the reference was taken with, since the first step had already proposed
  // 20000. At equal exposure, a different brightness can only come from the scene.
  e.settings.expoTime = 10000;
  // Much darker than the reference at the same side: the scene changed.
  EXPECT_TRUE(AeConditionChanged(e, 40, AeBoundsOf(e)));
  // A difference of one step is ordinary variation, and the reference is kept.
  EXPECT_FALSE(AeConditionChanged(e, 59, AeBoundsOf(e)));
  // The old reference is replaced, not paired with the new frame, and the search extrapolates
  // afresh: 10000 x 120 / 40 is 30000.
  Step(rig, 40);
  EXPECT_EQ(e.aeStatus, 1);
  EXPECT_EQ(e.aeRefBri[0], 40);
  EXPECT_EQ(e.settings.expoTime, 30000u);
}

// --- Measurement -----------------------------------------------------------------------------

// A frame of `width` x `height` samples of type S, all `value`, with
// `tail` more bytes behind the pixels.
template <typename S>
struct SampleFrame {
  // The samples are copied in byte by byte because the buffer is a vector of bytes, whatever S is.
  // The tail is left at zero for the caller to fill.
  SampleFrame(int width, int height, S value, size_t tail = 0)
      : bytes(static_cast<size_t>(width) * height * sizeof(S) + tail) {
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
      std::memcpy(bytes.data() + i * sizeof(S), &value, sizeof(S));
    // raw only refers to the bytes, so the vector must not be resized afterwards, and a copy of
    // the struct would still refer to the buffer of the first one.
    raw.data = bytes.data();
    raw.capacity = raw.size = bytes.size();
  }
  // y counts rows in buffer order, which is bottom-up, and width is in samples. The frame does not
  // remember its width, so the caller has to pass the one it was built with.
  void Set(int width, int x, int y, S value) {
    std::memcpy(bytes.data() + (static_cast<size_t>(y) * width + x) * sizeof(S), &value,
                sizeof(S));
  }
  std::vector<uint8_t> bytes;
  RawFrame raw;
};

// Takes the rectangle from the engine at the time of the call, so a test can change aeRectPx
// directly. An empty result means that there is no measurement, which is different from a
// brightness of 0.
template <typename T>
std::optional<int32_t> Measure(const PlEngine<T>& e, const RawFrame& frame,
                               const Rect* roi = nullptr, uint8_t percent = 0) {
  return AeMeasure(e, AeWindow{e.aeRectPx, percent}, frame, roi);
}

TEST(Measure, RawSamplesOfTheAeRectangleOnly) {
  AeRig rig;
  SampleFrame<uint8_t> frame(40, 30, 10);
  // Rows are stored bottom-up: rectangle rows 0..5 are buffer rows 24..29.
  for (int y = 24; y < 30; ++y)
    for (int x = 0; x < 10; ++x) frame.Set(40, x, y, 200);
  // The rectangle is given in ten-millionths of the frame: 2500000 of 40 columns is 10 and 2000000
  // of 30 rows is 6. The result is 200 only if the rows are flipped and nothing outside is
  // counted; reading from the first buffer row would give 10.
  PL_SetAeRect(&rig.E(), Rect{0, 0, 2500000, 2000000});
  ASSERT_EQ(rig.E().aeRectPx, (Rect{0, 0, 10, 6}));
  EXPECT_EQ(Measure(rig.E(), frame.raw), 200);
}

// A rectangle reaching over the edges is cut to the frame. One lying wholly beyond the 40 columns
// has no pixels left and gives no result, since a 0 would be taken for a dark scene.
TEST(Measure, RectangleIsClippedToTheFrame) {
  AeRig rig;
  SampleFrame<uint8_t> frame(40, 30, 90);
  rig.E().aeRectPx = Rect{-10, -10, 100, 100};
  EXPECT_EQ(Measure(rig.E(), frame.raw), 90);
  rig.E().aeRectPx = Rect{50, 0, 60, 10};
  EXPECT_EQ(Measure(rig.E(), frame.raw), std::nullopt) << "empty once clipped";
}

TEST(Measure, WideSamplesAreScaledToEightBits) {
  AeRig rig(kAeModelFlags | Bit(13), 2);
  ASSERT_EQ(rig.E16().workBits, 12);
  SampleFrame<uint16_t> frame(40, 30, 100 << 4);
  EXPECT_EQ(Measure(rig.E16(), frame.raw), 100);
  // Samples beyond the 12-bit range still measure as the brightest.
  SampleFrame<uint16_t> over(40, 30, 0xFFFF);
  // 0xFFFF shifted down by four bits is 4095, far above 255, so the result has to be capped and
  // not merely cut to its low eight bits.
  EXPECT_EQ(Measure(rig.E16(), over.raw), 255);
}

TEST(Measure, ShortFrameIsNotMeasured) {
  AeRig rig;
  SampleFrame<uint8_t> frame(40, 30, 90);
  // One row less than the frame needs. The buffer itself is still complete, so it is the reported
  // size that decides and not the capacity.
  frame.raw.size = 40 * 29;
  EXPECT_EQ(Measure(rig.E(), frame.raw), std::nullopt);
}

TEST(Measure, RegionFrameHoldsOnlyTheRegion) {
  AeRig rig;
  const Rect roi{8, 6, 32, 24};  // 24 x 18, holding the AE rectangle 16..24 x 12..18
  // The buffer holds 432 samples, not the 1200 of the full frame. The AE rectangle is in
  // full-frame coordinates and has to be shifted by the region's corner, and the size check has to
  // use the region's dimensions.
  SampleFrame<uint8_t> frame(24, 18, 77);
  EXPECT_EQ(Measure(rig.E(), frame.raw, &roi), 77);
}

// Cameras with an image processor append three colour sums of the AE
// rectangle behind the pixels.
struct StatisticsCase {
  const char* name;
  uint64_t flags;
  uint8_t format;
  // Given as averages per pixel for readability; the test multiplies them by the area before
  // writing them behind the frame.
  int64_t sums[3];
  // How many bytes follow the pixels. A complete block is three 64-bit sums, 24 bytes.
  size_t tail;
  int32_t expected;
};

class Statistics : public ::testing::TestWithParam<StatisticsCase> {};

// The pixels are all 50 and most sums stand for 100, so the result shows which source was used.
// The block must start right behind the last pixel, and no more of it is written than the tail has
// room for.
TEST_P(Statistics, SumsOfTheProcessorReplaceThePixels) {
  const StatisticsCase& c = GetParam();
  AeRig rig(c.flags, c.format);
  // The default AE rectangle is 8 x 6 pixels, the area the sums have to cover.
  const int64_t area = 8 * 6;
  // The second argument supplies both the sample type of the frame and its pixel value, so one
  // body serves the 8-bit and the 16-bit engine.
  const auto check = [&](auto& e, auto sample) {
    SampleFrame<decltype(sample)> frame(40, 30, sample, c.tail);
    int64_t sums[3];
    for (int i = 0; i < 3; ++i) sums[i] = c.sums[i] * area;
    std::memcpy(frame.bytes.data() + 40 * 30 * sizeof(sample), sums,
                std::min(sizeof sums, c.tail));
    EXPECT_EQ(Measure(e, frame.raw), c.expected);
  };
  if (PixFmtIsWide(c.format))
    check(rig.E16(), uint16_t{50 << 4});
  else
    check(rig.E(), uint8_t{50});
}

constexpr uint64_t kIsp = kAeModelFlags | kModelIsp;

// In the Weighted case the plain mean is 100 but the answer is 118, so the three sums carry
// different weights and their order matters. On a 12-bit sensor 1600 is 100 shifted up by four
// bits. Negative sums must end at 0 and not turn into a large unsigned value.
INSTANTIATE_TEST_SUITE_P(
    Table, Statistics,
    ::testing::Values(
        StatisticsCase{"EightBit", kIsp, 0, {100, 100, 100}, 24, 100},
        StatisticsCase{"Weighted", kIsp, 0, {200, 100, 0}, 24, 118},
        // Sums of 12-bit samples: the 8-bit engine scales each sum, the
        // 16-bit engine the weighted quotient.
        StatisticsCase{"WideSensorEightBitEngine", kIsp | Bit(13), 0, {1600, 1600, 1600}, 24, 100},
        StatisticsCase{"SixteenBitEngine", kIsp | Bit(13), 2, {1600, 1600, 1600}, 24, 100},
        StatisticsCase{"NegativeSumsAreDark", kIsp, 0, {-100, -100, -100}, 24, 0},
        // Without the 24 bytes the pixels are measured.
        StatisticsCase{"BlockCutShort", kIsp, 0, {100, 100, 100}, 23, 50},
        StatisticsCase{"NoProcessor", kAeModelFlags, 0, {100, 100, 100}, 24, 50}),
    [](const auto& info) { return info.param.name; });

// Packed YUV: format 6 takes bytes 2 and 3 of each four-byte group, format
// 11 byte 1 of each pixel; luma 102 is 100 in full range.
TEST(Measure, PackedYuvLuma) {
  for (uint8_t format : {6, 11}) {
    AeRig rig(kAeModelFlags | Bit(28) | Bit(34), format);
    // Two bytes per pixel, half of them luma. The colour bytes are set to 250 so that reading one
    // by mistake would visibly raise the result.
    std::vector<uint8_t> bytes(40 * 30 * 2, 0);
    for (size_t i = 0; i < bytes.size(); ++i) {
      const bool luma = format == 6 ? (i % 4 >= 2) : (i % 2 == 1);
      bytes[i] = luma ? 102 : 250;
    }
    RawFrame raw;
    raw.data = bytes.data();
    raw.capacity = raw.size = bytes.size();
    // Luma here runs from 16 to 235: (102 - 16) x 255 / 219 is 100. Luma 0 would come out
    // negative, hence the check for 0 further down.
    EXPECT_EQ(Measure(rig.E(), raw), 100) << "format " << int{format};
    std::fill(bytes.begin(), bytes.end(), 0);
    EXPECT_EQ(Measure(rig.E(), raw), 0) << "below black counts as 0, format " << int{format};
  }
}

// The mosaics of formats 9 and 10 count 3/2 of their average; format 10 has
// two bytes a sample.
TEST(Measure, MosaicFormats) {
  AeRig nine(kAeModelFlags | Bit(32), 9);
  SampleFrame<uint8_t> bytes(40, 30, 80);
  EXPECT_EQ(Measure(nine.E(), bytes.raw), 120);
  AeRig ten(kAeModelFlags | Bit(33), 10);
  ASSERT_EQ(ten.E16().workBits, 12);
  SampleFrame<uint16_t> samples(40, 30, 80 << 4);
  EXPECT_EQ(Measure(ten.E16(), samples.raw), 120);
}

// The samples add up to 5760000 x 250 = 1440000000, and three times that is 4320000000, just above
// what 32 bits hold. The true result, 375, is capped at 255; a wrapped sum would give a dark
// image.
TEST(Measure, MosaicSumOfALargeRectangleDoesNotWrap) {
  AeRig rig(kAeModelFlags | Bit(32), 9, 2400, 2400);
  SampleFrame<uint8_t> frame(2400, 2400, 250);
  rig.E().aeRectPx = Rect{0, 0, 2400, 2400};
  EXPECT_EQ(Measure(rig.E(), frame.raw), 255);
}

// The frame has three bytes for each of its 40 x 30 pixels, so it is the format and not a short
// buffer that leaves it unmeasured.
TEST(Measure, FormatsWithoutAMeasurement) {
  AeRig rig(kAeModelFlags | Bit(29), 7);
  SampleFrame<uint8_t> frame(40 * 3, 30, 90);
  EXPECT_EQ(Measure(rig.E(), frame.raw), std::nullopt);
}

// Such a device delivers the brightness with the frame, and the pixels, all 0 here, are ignored. A
// percentage of 0 or 100 uses the plain value and 30 the percent value. A negative value means
// none was delivered, and a large one is capped.
TEST(Measure, DeviceMeasuredBrightness) {
  AeRig rig;
  rig.E().hasAePercent = 1;
  FlatFrame frame(0);
  frame.raw.brightness = 90;
  frame.raw.brightness_percent = 140;
  EXPECT_EQ(Measure(rig.E(), frame.raw, nullptr, 0), 90);
  EXPECT_EQ(Measure(rig.E(), frame.raw, nullptr, 100), 90);
  EXPECT_EQ(Measure(rig.E(), frame.raw, nullptr, 30), 140);
  frame.raw.brightness = -1;
  EXPECT_EQ(Measure(rig.E(), frame.raw, nullptr, 0), std::nullopt);
  frame.raw.brightness = 900;
  EXPECT_EQ(Measure(rig.E(), frame.raw, nullptr, 0), 255);
}

// --- The grab thread's step -------------------------------------------------------------------

TEST(GrabStep, NewExposureIsHandedOverOnce) {
  AeRig rig;
  // Sends the starting exposure first, so that what remains after the clear is caused by the frame
  // alone. The gain is already at the device as 100 and must not be sent again.
  rig.pl.PlbRefreshExpo();
  rig.cam.calls.clear();
  PlEngine8& e = rig.E();
  FlatFrame frame(60);
  frame.raw.expo_time = 10000;
  frame.raw.expo_gain = 100;
  EXPECT_EQ(rig.pl.PlbAutoExposure(frame.raw), kAeNothing);
  EXPECT_EQ(e.realExpoTime, 20000u);
  EXPECT_EQ(e.realGain, 100);
  // The count starts over after a hand-over, because the next frames may still have been taken
  // with the old exposure.
  EXPECT_EQ(e.aeFrameCount, 0u);
  EXPECT_EQ(rig.cam.calls, std::vector<std::string>{"SetExpoTime(20000)"});
  EXPECT_EQ(rig.pl.sentExpoTime, 20000u);
}

TEST(GrabStep, StableFrameRaisesThirteen) {
  AeRig rig;
  FlatFrame frame(120);
  frame.raw.expo_time = 10000;
  frame.raw.expo_gain = 100;
  EXPECT_EQ(rig.pl.PlbAutoExposure(frame.raw), kAeStable);
  EXPECT_EQ(rig.events, std::vector<uint32_t>{13});
}

// A step that ends the search without changing the exposure (here: a
// stable frame after a reference) lets the next frame be evaluated at once.
TEST(GrabStep, SearchEndedWithoutChangeEvaluatesTheNextFrameAtOnce) {
  AeRig rig;
  PlEngine8& e = rig.E();
  e.aeStatus = 1;
  e.aeRefBri[0] = 90;
  e.aeRefExpoTime[0] = 8000;
  // Records no exposure, so two frames are only counted and the third is evaluated.
  FlatFrame frame(120);
  EXPECT_EQ(rig.pl.PlbAutoExposure(frame.raw), kAeNothing) << "not ready yet";
  EXPECT_EQ(e.aeFrameCount, 1u);
  rig.pl.PlbAutoExposure(frame.raw);
  EXPECT_EQ(rig.pl.PlbAutoExposure(frame.raw), kAeStable);
  EXPECT_EQ(e.aeStatus, 0);
  // One short of the interval, so the next frame completes it. Since no new exposure was sent,
  // there is nothing to wait for.
  EXPECT_EQ(e.aeFrameCount, static_cast<uint32_t>(kAeFrameInterval - 1));
  EXPECT_EQ(rig.pl.PlbAutoExposure(frame.raw), kAeStable) << "the very next frame";
}

// In trigger mode the frame must leave the search untouched until autoExpoTrigger is set. The same
// frame is used twice, so the flag alone makes the difference.
TEST(GrabStep, OffInTriggerModeUnlessAsked) {
  AeRig rig;
  rig.cam.trigger_mode = 1;
  FlatFrame frame(60);
  frame.raw.expo_time = 10000;
  frame.raw.expo_gain = 100;
  rig.pl.PlbAutoExposure(frame.raw);
  EXPECT_EQ(rig.E().aeStatus, 0);
  rig.pl.autoExpoTrigger = 1;
  rig.pl.PlbAutoExposure(frame.raw);
  EXPECT_EQ(rig.E().aeStatus, 1);
}

TEST(GrabStep, OffWhileTheEngineHasItOff) {
  AeRig rig;
  PL_SetAutoExpoEnable(&rig.E(), 0);
  FlatFrame frame(60);
  EXPECT_EQ(rig.pl.PlbAutoExposure(frame.raw), kAeNothing);
  EXPECT_EQ(rig.E().aeFrameCount, 0u);
}

// The engine is built for 8-bit samples while the frame claims a 16-bit format. Measuring it would
// read the wrong sample size, so the step leaves it alone and does not count it.
TEST(GrabStep, FrameOfAnotherSampleWidthHasNoEngine) {
  AeRig rig(kAeModelFlags | Bit(13), 0);
  FlatFrame frame(60);
  frame.raw.pixel_format = 2;
  EXPECT_EQ(rig.pl.PlbAutoExposure(frame.raw), kAeNothing);
  EXPECT_EQ(rig.E().aeFrameCount, 0u);
}

TEST(GrabStep, RegionIsMirroredForAnUpsideDownPipeline) {
  AeRig rig;
  rig.E().aeRectPx = Rect{16, 2, 24, 8};
  // A region of rows 20..30 holds the AE rectangle only once mirrored to
  // rows 0..10.
  FlatFrame frame(99, 40, 10);
  // Both entries are given the same region, so the test does not depend on which of them is
  // consulted. In a frame 30 rows high, rows 20 to 30 mirror to 0 to 10, which holds the AE rows 2
  // to 8.
  frame.raw.roi_active[0] = frame.raw.roi_active[1] = 1;
  frame.raw.roi[0] = frame.raw.roi[1] = Rect{0, 20, 40, 30};
  frame.raw.expo_time = 10000;
  frame.raw.expo_gain = 100;
  rig.pl.PlbAutoExposure(frame.raw);
  EXPECT_EQ(rig.E().aeStatus, 0) << "bad roi";
  rig.pl.upsideDown = 1;
  rig.pl.PlbAutoExposure(frame.raw);
  EXPECT_EQ(rig.E().aeStatus, 1);
}

// --- Hand-over --------------------------------------------------------------------------------

TEST(HandOver, EqualValuesAreSentOnce) {
  AeRig rig;
  rig.pl.ExpoProcBoth(150);
  rig.pl.ExpoProcBoth(150);
  EXPECT_EQ(rig.cam.Only({"SetExpo"}),
            (std::vector<std::string>{"SetExpoTime(10000)", "SetExpoGain(150)"}));
  EXPECT_EQ(rig.expo_notices, 1);
}

TEST(HandOver, RealTimeIsWholePeriods) {
  AeRig rig;
  // With automatic exposure on, a change of the light frequency would wait for the next frame
  // instead of being sent right away.
  PL_SetAutoExpoEnable(&rig.E(), 0);
  EXPECT_EQ(rig.pl.put_ExpoTime(15000), S_OK);
  EXPECT_EQ(rig.pl.PL_SetLightFrquency(k50Hz), S_OK);
  EXPECT_EQ(rig.cam.time, 20000u);
  uint32_t real = 0;
  EXPECT_EQ(rig.pl.get_RealExpoTime(&real), S_OK);
  EXPECT_EQ(real, 20000u);
  EXPECT_EQ(rig.pl.PlbExpoTime(), 20000u);
  // Going back to DC sends 15000 again: the requested time is kept as it was given, and rounding
  // applies only to what is sent and reported.
  EXPECT_EQ(rig.pl.PL_SetLightFrquency(kDc), S_OK);
  EXPECT_EQ(rig.cam.time, 15000u) << "with automatic exposure off the change is sent at once";
  EXPECT_EQ(rig.pl.PL_SetLightFrquency(3), E_INVALIDARG);
}

TEST(HandOver, LightFrequencyWaitsForTheNextFrameWithAutoExposureOn) {
  AeRig rig;
  rig.pl.put_ExpoTime(15000);
  rig.cam.calls.clear();
  EXPECT_EQ(rig.pl.PL_SetLightFrquency(k50Hz), S_OK);
  EXPECT_TRUE(rig.cam.calls.empty());
  EXPECT_EQ(rig.E().settings.lightFrequency, k50Hz);
}

// Times outside the model's range are refused, not clamped. An accepted time is stored for the
// current mode, video or trigger, as well as in the engine, and a failure of the device is passed
// on to the caller.
TEST(HandOver, ExposureTimeSetter) {
  AeRig rig;
  EXPECT_EQ(rig.pl.put_ExpoTime(50), E_INVALIDARG);
  EXPECT_EQ(rig.pl.put_ExpoTime(2000001), E_INVALIDARG);
  EXPECT_EQ(rig.pl.put_ExpoTime(30000), S_OK);
  EXPECT_EQ(rig.pl.videoModeTime, 30000u);
  EXPECT_EQ(rig.E().settings.expoTime, 30000u);
  EXPECT_EQ(rig.E().realExpoTime, 30000u);
  rig.cam.trigger_mode = 1;
  EXPECT_EQ(rig.pl.put_ExpoTime(40000), S_OK);
  EXPECT_EQ(rig.pl.triggerModeTime, 40000u);
  EXPECT_EQ(rig.cam.time, 40000u);
  rig.cam.fail_time = true;
  EXPECT_EQ(rig.pl.put_ExpoTime(50000), E_DEVICE_IO);
}

TEST(HandOver, WithoutAnEngine) {
  AeRig rig;
  rig.pl.PL_Delete();
  uint32_t real = 0;
  EXPECT_EQ(rig.pl.get_RealExpoTime(&real), E_UNEXPECTED);
  // The pointer is checked before the engine: both are missing here, and the answer names the
  // pointer.
  EXPECT_EQ(rig.pl.get_RealExpoTime(nullptr), E_POINTER);
  EXPECT_EQ(rig.pl.put_ExpoTime(20000), E_UNEXPECTED);
  EXPECT_EQ(rig.pl.ExpoProcTime(true), E_UNEXPECTED);
  EXPECT_EQ(rig.pl.PlbRefreshExpoGain(), E_UNEXPECTED);
  EXPECT_EQ(rig.pl.PL_SetAutoExpoEnable(1), E_UNEXPECTED);
  EXPECT_EQ(rig.pl.PlbExpoTime(), 100u) << "the range minimum";
  // Has no result to report the missing engine with, so the test checks that nothing reached the
  // camera.
  rig.pl.ExpoProcBoth(200);
  EXPECT_TRUE(rig.cam.calls.empty());
}

// A value counts as sent only once the device has accepted it. If it were recorded before the
// call, the retry with the same value would be taken for a repetition and skipped. Time and gain
// are tracked separately, so after a failed gain only the gain goes out again.
TEST(HandOver, FailedSendGoesOutAgain) {
  AeRig rig;
  rig.cam.fail_time = true;
  EXPECT_EQ(rig.pl.ExpoProcTime(false), E_DEVICE_IO);
  EXPECT_EQ(rig.expo_notices, 0);
  rig.cam.fail_time = false;
  EXPECT_EQ(rig.pl.ExpoProcTime(false), S_OK);
  EXPECT_EQ(rig.cam.time_sends, 1);
  EXPECT_EQ(rig.expo_notices, 1);

  rig.cam.fail_gain = true;
  rig.pl.ExpoProcBoth(200);
  EXPECT_EQ(rig.expo_notices, 1) << "a failed send raises nothing";
  rig.cam.fail_gain = false;
  rig.pl.ExpoProcBoth(200);
  EXPECT_EQ(rig.cam.gain, 200);
  EXPECT_EQ(rig.cam.time_sends, 1) << "the time was taken and is not sent again";
  EXPECT_EQ(rig.expo_notices, 2);
}

// The clamped value is the one compared with the last one sent, so asking for 9000 twice sends
// 1600 once. The forced call skips that comparison. The limit here is the model's 1600, not the
// smaller one of the automatic search.
TEST(HandOver, GainIsClampedToTheModelsRange) {
  AeRig rig;
  EXPECT_EQ(rig.pl.ExpoProcGain(50, false), S_OK);
  EXPECT_EQ(rig.cam.gain, 100);
  EXPECT_EQ(rig.pl.ExpoProcGain(9000, false), S_OK);
  EXPECT_EQ(rig.cam.gain, 1600);
  const int sends = rig.cam.gain_sends;
  EXPECT_EQ(rig.pl.ExpoProcGain(9000, false), S_OK);
  EXPECT_EQ(rig.cam.gain_sends, sends);
  EXPECT_EQ(rig.pl.ExpoProcGain(9000, true), S_OK);
  EXPECT_EQ(rig.cam.gain_sends, sends + 1) << "forced";
}

TEST(HandOver, DeviceMeasuringItsOwnBrightnessTakesBothInOneCommand) {
  AeRig rig;
  rig.cam.has_ae_percent = true;
  rig.cam.ext_control = true;
  rig.pl.ExpoProcBoth(300);
  EXPECT_EQ(rig.cam.calls,
            (std::vector<std::string>{"SetExpoTimeGain(10000,300)", "SetSequencerExpoTime(0,10000)",
                                      "SetSequencerExpoGain(0,300)"}));
  EXPECT_EQ(rig.expo_notices, 1);
}

TEST(HandOver, ExtendedControlAlsoSetsSequencerSlotZero) {
  AeRig rig;
  rig.cam.ext_control = true;
  EXPECT_EQ(rig.pl.PlbSetExpoTime(12000), S_OK);
  EXPECT_EQ(rig.pl.PlbSetExpoGain(120), S_OK);
  EXPECT_EQ(rig.cam.calls,
            (std::vector<std::string>{"SetExpoTime(12000)", "SetSequencerExpoTime(0,12000)",
                                      "SetExpoGain(120)", "SetSequencerExpoGain(0,120)"}));
}

TEST(HandOver, NothingIsSentBeforeTheStartOrWithoutASensorKind) {
  AeRig rig;
  rig.pl.deviceReady = 0;
  EXPECT_EQ(rig.pl.PlbRefreshExpo(), S_OK);
  EXPECT_TRUE(rig.cam.calls.empty());
  AeRig kindless(kFormat0);
  EXPECT_EQ(kindless.pl.PlbRefreshExpo(), S_OK);
  EXPECT_TRUE(kindless.cam.calls.empty());
  EXPECT_EQ(kindless.expo_notices, 2) << "the notification comes all the same";
}

TEST(HandOver, PreciseModelWaitsForItsFrameRate) {
  TraceLog::Get().Take();
  AeRig rig(kAeModelFlags | kModelPreciseFrameRate);
  rig.cam.precise_max = 300;
  // The time is not sent while no precise rate is known, and S_FALSE tells the caller that it was
  // held back and did not fail.
  EXPECT_EQ(rig.pl.PlbSetExpoTime(20000), S_FALSE);
  EXPECT_TRUE(rig.cam.calls.empty());
  const std::vector<std::string> lines = TraceLog::Get().Take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "PlbSetExpoTime: ignore, precise is zero"),
            lines.end());
  // 500 is cut to the device's maximum of 300. The time sent afterwards is 10000 from the engine's
  // settings, not the 20000 passed directly above, which was never stored there.
  EXPECT_EQ(rig.pl.SetPrecise(500), S_OK);
  EXPECT_EQ(rig.pl.precise, 300u);
  EXPECT_EQ(rig.cam.Only({"SetExpoTime"}), std::vector<std::string>{"SetExpoTime(10000)"})
      << "the precise rate sends the time it held back";
}

// A rate of 0 asks for a default, nine tenths of the maximum: 270 of 300. Other rates are brought
// into the range of the device.
TEST(HandOver, PreciseRateFitting) {
  AeRig rig(kAeModelFlags | kModelPreciseFrameRate);
  rig.cam.precise_max = 300;
  EXPECT_EQ(rig.pl.PlbFixPrecise(0), 270u);
  EXPECT_EQ(rig.pl.PlbFixPrecise(1000), 300u);
  rig.cam.precise_min = 20;
  EXPECT_EQ(rig.pl.PlbFixPrecise(5), 20u);
}

TEST(HandOver, SpeedOfAPreciseModelIsABandwidthShare) {
  AeRig rig(kAeModelFlags | kModelPreciseFrameRate);
  ASSERT_EQ(rig.model.desc.pub.maxspeed, 3u);
  rig.cam.precise_max = 300;
  // Starts at a share other than the expected 50, so that the first call is a real change.
  // Repeating the speed, or setting the same share directly, then answers S_FALSE.
  rig.pl.bandwidth = 100;
  EXPECT_EQ(rig.pl.PlbSetSpeed(1, false), S_OK);
  EXPECT_EQ(rig.pl.bandwidth, 50);
  EXPECT_EQ(rig.cam.Only({"SetBandwidth"}), std::vector<std::string>{"SetBandwidth(50)"});
  EXPECT_EQ(rig.pl.precise, 300u) << "the fastest precise rate";
  EXPECT_EQ(rig.pl.PlbSetSpeed(1, false), S_FALSE);
  EXPECT_EQ(rig.pl.SetBandwidthLoose(50), S_FALSE);
}

TEST(HandOver, SpeedOfOtherModelsGoesToTheDeviceThenTheTime) {
  AeRig rig;
  EXPECT_EQ(rig.pl.PlbSetSpeed(2, true), S_OK);
  EXPECT_EQ(rig.cam.Only({"SetExpoTime"}), std::vector<std::string>{"SetExpoTime(10000)"});
}

TEST(HandOver, AutoExposureEnableRestartsTheSearch) {
  AeRig rig;
  PlEngine8& e = rig.E();
  e.aeStatus = 2;
  EXPECT_EQ(rig.pl.PL_SetAutoExpoEnable(2), S_OK);
  EXPECT_EQ(e.settings.aeEnable, 2);
  EXPECT_EQ(e.aeStatus, 0);
  // One short of the interval, so the first frame after the change is evaluated even if it does
  // not carry the requested exposure.
  EXPECT_EQ(e.aeFrameCount, static_cast<uint32_t>(kAeFrameInterval - 1));
  EXPECT_EQ(rig.cam.time, 10000u) << "and the time goes out";
}

TEST(HandOver, TargetRestartsTheSearch) {
  AeRig rig;
  PlEngine8& e = rig.E();
  e.aeStatus = 2;
  PL_SetAutoExpoTarget(&e, 120);
  // Setting the target to its present value must not throw away a search in progress.
  EXPECT_EQ(e.aeStatus, 2) << "unchanged";
  PL_SetAutoExpoTarget(&e, 100);
  EXPECT_EQ(e.aeStatus, 0);
  EXPECT_EQ(e.settings.aeTarget, 100);
  EXPECT_EQ(e.aeFrameCount, static_cast<uint32_t>(kAeFrameInterval - 1));
}

// Each pair is the model's flags and the depth expected of them. The pipeline is constructed
// without an AeRig, as the depth depends on the model only.
TEST(HandOver, MaxBitDepthIsAtMostSixteen) {
  for (const auto& [flags, bits] : std::vector<std::pair<uint64_t, uint32_t>>{
           {kFormat0, 8}, {kFormat0 | Bit(12), 10}, {kFormat0 | Bit(33), 12},
           {kFormat0 | Bit(14), 14}, {kFormat0 | Bit(15) | Bit(30), 16}, {Bit(30), 8}}) {
    TestModel m(flags, 8, 8);
    TestPipeline pl;
    pl.PlbConstruct(m.desc, nullptr, 1, 1, 0);
    EXPECT_EQ(pl.PlbMaxBitDepth(), bits) << std::hex << flags;
  }
}

// --- Closed loop ------------------------------------------------------------------------------

constexpr int kThreshold = 5;
// Target and threshold must agree with what the engine uses; StableBand asserts the same 120 and 5
// for a fresh rig. Classify and ExpectStaysStable judge the frames by these constants.
constexpr int kTarget = 120;

// What the settings a policy can reach make of a scene.
enum class Reach { kReachable, kTooDark, kTooBright, kBetweenSteps };

// The settings of a policy: the exposure times it uses (every one in a
// range under DC light) with the gains it pairs them with.
Reach Classify(ClosedLoop& loop, uint8_t policy, uint8_t light) {
  // Works out the expected outcome by trying settings against the simulated brightness, without
  // running the search. The closed-loop test thus has an answer that does not come from the code
  // under test.
  PlEngine8& e = loop.rig().E();
  const AeBounds b = AeBoundsOf(e);
  // Policy 2 never moves the time, so it is stuck with the starting one, rounded to the light:
  // 10000 at 50 Hz and 8333 at 60 Hz.
  const uint32_t start_time = AeQuantizeTime(e, 10000);
  std::vector<uint32_t> times;
  if (light == kDc) {
    // The steps grow with the time, from 1 us at 100 to 350 near the longest. Each is at most
    // about 1 % and so finer than the stable band, which reaches nearly 4 % to either side, while
    // the list stays short.
    for (uint32_t t = b.emin; t < b.emax; t += 1 + t / 1000) times.push_back(t);
  } else {
    for (uint32_t n = 1; AeQuantizeTime(e, uint64_t{n} * AeQuantizeTime(e, 1)) <= b.emax; ++n) {
      // n times the whole-number period drifts at 60 Hz, where 3 x 8333 is 24999; quantising the
      // product again gives the true 25000.
      const uint32_t t = AeQuantizeTime(e, uint64_t{n} * AeQuantizeTime(e, 1));
      if (t >= b.emin && (times.empty() || t != times.back())) times.push_back(t);
      if (t == b.emax) break;
    }
  }
  // The DC loop stops before the longest time, so it is added here. Under flickering light it may
  // be in the list already, which only repeats a check.
  times.push_back(b.emax);
  // (time, gain low, gain high) pairs the policy reaches.
  struct Span {
    uint32_t time;
    uint16_t g0, g1;
  };
  std::vector<Span> spans;
  switch (policy) {
    case 0:
      for (uint32_t t : times) spans.push_back({t, 100, 100});
      break;
    // Gain only, at the one starting time.
    case 2:
      spans.push_back({start_time, b.gmin, b.gmax});
      break;
    case 1:
      // Time first, then gain: under DC light the gain rises only once the time is at its longest.
      // Under flickering light the times are whole periods, and the gain may fill the gap above
      // any of them.
      if (light == kDc) {
        for (uint32_t t : times) spans.push_back({t, b.gmin, b.gmin});
        spans.push_back({b.emax, b.gmin, b.gmax});
      } else {
        for (uint32_t t : times) spans.push_back({t, b.gmin, b.gmax});
      }
      break;
    // Policy 3 is the reverse: the gain does the work at the shortest time, and the time grows
    // only once the gain is at its highest.
    default:
      spans.push_back({b.emin, b.gmin, b.gmax});
      for (uint32_t t : times) spans.push_back({t, b.gmax, b.gmax});
      break;
  }
  int lowest = 255, highest = 0;
  for (const Span& s : spans) {
    const int lo = loop.Brightness(s.time, s.g0), hi = loop.Brightness(s.time, s.g1);
    lowest = std::min(lowest, lo);
    highest = std::max(highest, hi);
    // g is wider than the gains it runs over, so the inclusive upper bound cannot make it wrap and
    // loop forever.
    for (uint32_t g = s.g0; g <= s.g1; ++g)
      if (std::abs(loop.Brightness(s.time, static_cast<uint16_t>(g)) - kTarget) < kThreshold)
        return Reach::kReachable;
  }
  if (highest < kTarget) return Reach::kTooDark;
  if (lowest > kTarget) return Reach::kTooBright;
  // Settings exist on both sides of the target but none within the threshold. For scene 0.77 with
  // policy 0 at 50 Hz, one period gives about 92 and two about 185.
  return Reach::kBetweenSteps;
}

struct LoopCase {
  uint8_t policy;
  uint8_t light;
  int latency;
};

class ClosedLoopTest : public ::testing::TestWithParam<LoopCase> {};

// Scenes are the brightness at 10 ms and 100 %, relative to the target.
constexpr double kScenes[] = {0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.3, 0.45, 0.5,
                              0.77,  1.0,  1.3,  2.0,  3.0, 5.5, 10,  20};

// Runs frames until the first event 13; its frame index, or -1.
int FramesToStable(ClosedLoop& loop, int limit) {
  // Frames are counted from 1, so any result above 0 is a success.
  for (int i = 0; i < limit; ++i)
    if (loop.Frame().event == kAeStable) return i + 1;
  return -1;
}

// Runs `n` frames of a settled loop: none may hand anything over, every
// frame must lie within the threshold, and 13 must come at every ready
// frame (every third).
void ExpectStaysStable(ClosedLoop& loop, int n) {
  // Starting at 0 assumes that the frame just before this call was a stable one, as it is right
  // after FramesToStable. At most two frames without the event may follow each other.
  int since_stable = 0;
  for (int i = 0; i < n; ++i) {
    const ClosedLoop::Result r = loop.Frame();
    EXPECT_FALSE(r.handed_over) << "frame " << i;
    EXPECT_LT(std::abs(r.brightness - kTarget), kThreshold) << "frame " << i;
    since_stable = r.event == kAeStable ? 0 : since_stable + 1;
    EXPECT_LT(since_stable, kAeFrameInterval) << "frame " << i;
  }
}

TEST_P(ClosedLoopTest, ReachesTheTargetOrItsLimits) {
  const LoopCase& c = GetParam();
  for (double scene : kScenes) {
    SCOPED_TRACE(testing::Message() << "scene " << scene);
    // Each scene gets a fresh loop, so no search state carries over from the scene before.
    ClosedLoop loop(c.policy, c.light, scene * kTarget, c.latency);
    const Reach reach = Classify(loop, c.policy, c.light);
    const AeBounds b = AeBoundsOf(loop.rig().E());
    switch (reach) {
      case Reach::kReachable: {
        const int frames = FramesToStable(loop, 20);
        // An assertion here leaves the whole test, so the remaining scenes of this parameter set
        // are not run after a failure.
        ASSERT_GT(frames, 0) << "event 13 within 20 frames";
        ExpectStaysStable(loop, 30);
        // A four times brighter (or, where that cannot be reached, darker)
        // scene is found again.
        for (double step : {4.0, 0.25}) {
          // Classified on a loop of its own, so that the running one keeps its settled state until
          // the scene really changes.
          ClosedLoop probe(c.policy, c.light, scene * step * kTarget, c.latency);
          if (Classify(probe, c.policy, c.light) != Reach::kReachable) continue;
          loop.SetScene(scene * step * kTarget);
          EXPECT_GT(FramesToStable(loop, 20), 0) << "after a step of " << step;
          ExpectStaysStable(loop, 12);
          // One change of scene is enough; the darker step is tried only when the brighter one
          // cannot be reached.
          break;
        }
        break;
      }
      case Reach::kTooDark:
      case Reach::kTooBright: {
        const bool dark = reach == Reach::kTooDark;
        // Time to arrive at the limits. After that the loop must be quiet: no hand-over and no
        // stable event in 30 frames, though the image is still off target.
        for (int i = 0; i < 15; ++i) loop.Frame();
        const ExposureCam& cam = loop.rig().cam;
        // Policy 2 leaves the time alone and policy 0 the gain, so neither can be expected at its
        // limit.
        if (c.policy != 2) {
          EXPECT_EQ(cam.time, dark ? b.emax : b.emin);
        }
        if (c.policy != 0) {
          EXPECT_EQ(cam.gain, dark ? b.gmax : b.gmin);
        }
        for (int i = 0; i < 30; ++i) {
          const ClosedLoop::Result r = loop.Frame();
          EXPECT_FALSE(r.handed_over) << "frame " << i;
          EXPECT_NE(r.event, static_cast<uint32_t>(kAeStable)) << "frame " << i;
        }
        break;
      }
      case Reach::kBetweenSteps:
        // The target lies between two flicker periods: the search settles
        // on one of them.
        for (int i = 0; i < 30; ++i) loop.Frame();
        // No stable event is expected here, only that the search does not swing back and forth
        // between the two periods.
        for (int i = 0; i < 30; ++i) EXPECT_FALSE(loop.Frame().handed_over) << "frame " << i;
        break;
    }
  }
}

// Four policies, three lights and three latencies, 36 loops in all, each of which runs every
// scene.
std::vector<LoopCase> AllLoops() {
  std::vector<LoopCase> out;
  for (uint8_t policy = 0; policy < 4; ++policy)
    for (uint8_t light = 0; light < 3; ++light)
      for (int latency = 0; latency < 3; ++latency) out.push_back({policy, light, latency});
  return out;
}

// Builds names such as Policy1DcLate2. They hold only letters and digits, as the framework
// demands, and differ for every combination.
std::string LoopName(const ::testing::TestParamInfo<LoopCase>& info) {
  static const char* const kLight[] = {"60Hz", "50Hz", "Dc"};
  return "Policy" + std::to_string(info.param.policy) + kLight[info.param.light] + "Late" +
         std::to_string(info.param.latency);
}

INSTANTIATE_TEST_SUITE_P(Grid, ClosedLoopTest, ::testing::ValuesIn(AllLoops()), LoopName);

// The loop is driven to its limits from a saturated start as well: the
// brightest scene at the longest time and highest gain.
TEST(ClosedLoop, SaturatedStartAtTheLongestTime) {
  // The scene gives 1200 at 10 ms and gain 100, so the target needs about 1000 us at the lowest
  // gain. That explains the bound of 2000 us and the gain of 100 at the end.
  ClosedLoop loop(1, kDc, 10 * kTarget, 1);
  PlEngine8& e = loop.rig().E();
  e.settings.expoTime = 350000;
  e.settings.expoGain = 500;
  // Sends the settings just written to the camera. Without it the simulated sensor would still
  // expose with its earlier values and the start would not be the saturated one.
  loop.rig().pl.PlbRefreshExpo();
  EXPECT_GT(FramesToStable(loop, 20), 0);
  EXPECT_LT(loop.rig().cam.time, 2000u);
  EXPECT_EQ(loop.rig().cam.gain, 100);
}

}  // namespace
}  // namespace zecam::test
