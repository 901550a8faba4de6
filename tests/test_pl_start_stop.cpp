// Stream start and stop of the pipeline: worker-count choice, workers
// started and stopped repeatedly with frames in between, and the order in
// which the second start step re-sends the recorded device settings.

#include <gtest/gtest.h>

#include <vector>

#include "api/implcfg.h"
#include "pipeline/pl_process_frame.h"
#include "pipeline/pl_start_stop.h"
#include "pl_test_support.h"

namespace zecam::test {
namespace {

struct WorkerCase {
  uint64_t flags;
  unsigned cpus;
  bool multi_thread;
  unsigned expected;
};

// The rows fix both sides of each step: below four processors no worker is made, four and six give
// one, eight and sixteen give three. The last three rows keep sixteen processors, so a zero there
// can come only from the thread switch, the mono flag or the ISP flag.
TEST(WorkerCount, FollowsProcessorsAndModel) {
  const WorkerCase cases[] = {
      {kFormat0, 2, true, 0},
      {kFormat0, 3, true, 0},
      {kFormat0, 4, true, 1},
      {kFormat0, 6, true, 1},
      {kFormat0, 8, true, 3},
      {kFormat0, 16, true, 3},
      {kFormat0, 16, false, 0},
      {kFormat0 | kModelMono, 16, true, 0},
      {kFormat0 | kModelIsp, 16, true, 0},
  };
  for (const WorkerCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "cpus " << c.cpus << " flags " << c.flags);
    EXPECT_EQ(SelectWorkerCount(c.flags, c.cpus, c.multi_thread), c.expected);
  }
}

class StartStop : public ::testing::TestWithParam<unsigned> {};

// The parameter is the processor count; 2, 6 and 16 give 0, 1 and 3 workers, so the no-worker path
// runs through the same start and stop calls as the others.
TEST_P(StartStop, WorkersStartAndStopTwiceWithFramesBetween) {
  const unsigned cpus = GetParam();
  // The expectation comes from the function the start itself relies on. Its values are pinned by
  // the WorkerCount test, so a wrong threshold shows up there and not here.
  const unsigned expected = SelectWorkerCount(kFormat0, cpus, true);
  TestModel m(kFormat0, 16, 8);
  Rig rig(m.desc, nullptr, cpus);
  rig.pl.PlbNew(nullptr);
  std::vector<uint8_t> raw(16 * 8), out(16 * 3 * 8);
  for (int round = 0; round < 2; ++round) {
    rig.pl.InitPipeLineStep1(0);
    // The second step is the one that starts the workers, and it needs the engine made by PlbNew.
    rig.pl.InitPipeLineStep2();
    ASSERT_TRUE(rig.pl.engine8);
    EXPECT_EQ(rig.pl.engine8->workers.Count(), expected);
    // The running member is a flag and not a count: it is 1 for one worker as well as for three,
    // and stays 0 when there are none.
    EXPECT_EQ(rig.pl.engine8->workers.running.load(), expected ? 1 : 0);
    for (int frame = 0; frame < 5; ++frame) {
      for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i + frame);
      PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, 1, false);
    }
    rig.pl.PL_Stop();
    EXPECT_EQ(rig.pl.engine8->workers.Count(), 0u);
    EXPECT_EQ(rig.pl.engine8->workers.running.load(), 0);
    rig.pl.PL_Stop();  // stopped already: nothing more
    // The first step sets this flag to 1. Clearing it makes the second round begin with the device
    // not ready, so the whole start sequence is repeated.
    rig.pl.deviceReady = 0;
  }
}

INSTANTIATE_TEST_SUITE_P(Processors, StartStop, ::testing::Values(2u, 6u, 16u));

TEST(StartStopEdge, StopWithoutStartAndWithoutEngine) {
  TestModel m(kFormat0, 16, 8);
  Rig rig(m.desc, nullptr, 16);
  // No engine exists yet, so the pipeline's stop must cope with having nothing to forward to.
  rig.pl.PL_Stop();
  // The sample type has to be written out, since it cannot be deduced from a null pointer.
  PL_Stop<uint8_t>(nullptr);
  rig.pl.PlbNew(nullptr);
  // Here an engine exists but its workers were never started.
  rig.pl.PL_Stop();
  EXPECT_EQ(rig.pl.engine8->workers.Count(), 0u);
  // Deleting an engine with running workers stops them first.
  PL_Start(rig.pl.engine8.get(), 16);
  EXPECT_EQ(rig.pl.engine8->workers.Count(), 3u);
  rig.pl.PL_Delete();
  EXPECT_FALSE(rig.pl.HasEngine());
}

// --- Re-application of device settings ---------------------------------------

constexpr uint64_t kAllDeviceSettings = kFormat0 | kModelBlackLevel | kModelTecTarget |
                                        kModelTecOnOff | kModelFan | kModelHeat |
                                        kModelLightSource | kModelCg;

// Settings are made while the camera is away, then both start steps run, and the camera's call log
// must show each recorded value once and in a fixed order.
TEST(InitPipeLineStep2, ResendsDeviceSettingsInTheirOrder) {
  TestModel m(kAllDeviceSettings | kModelIsp, 64, 32);
  Rig rig(m.desc);
  rig.cam.has_isp = true;
  rig.pl.PlbNew(nullptr);
  // Before the first start step the setters only record; the thermal ones
  // and the light source because the device is not there yet.
  rig.cam.alive = false;
  // S_FALSE means the value was accepted and kept but not sent, which sets it apart from the S_OK
  // given when the camera takes it at once.
  EXPECT_EQ(rig.pl.put_Fan(1), S_FALSE);
  EXPECT_EQ(rig.pl.put_BlackLevel(20), S_FALSE);
  EXPECT_EQ(rig.pl.put_TECTarget(-100), S_FALSE);
  EXPECT_EQ(rig.pl.put_Heat(3), S_FALSE);
  EXPECT_EQ(rig.pl.put_LightSource(2), S_FALSE);
  // A rejected value must not replace the recorded one: the list below still expects heat 3 and
  // target -100.
  EXPECT_EQ(rig.pl.put_Heat(9), E_INVALIDARG);
  EXPECT_EQ(rig.pl.put_TECTarget(-301), E_INVALIDARG);
  EXPECT_TRUE(rig.cam.calls.empty());

  rig.cam.alive = true;
  rig.pl.InitPipeLineStep1(0);
  rig.pl.InitPipeLineStep2();
  // The open bracket in "SetTEC(" keeps that name from also matching SetTECTarget.
  const std::vector<std::string> sent =
      rig.cam.Only({"SetBlackLevel", "SetTECTarget", "SetFan", "SetTEC(", "SetHeat",
                    "SetLightSource", "SetCG", "IspSetAERect", "IspSetAWBRect", "IspSetABBRect"});
  // The cooling target goes out before the fan, and the fan before the cooler is switched on.
  // SetTEC and SetCG appear although the test calls neither setter, so the second step also sends
  // state the caller never touched.
  const std::vector<std::string> expected = {"SetBlackLevel(20)",
                                             "SetTECTarget(-100)",
                                             "SetFan(1)",
                                             "SetTEC(1)",
                                             "SetHeat(3)",
                                             "SetLightSource(2)",
                                             "SetCG(0)",
                                             "IspSetAERect(26,12,13,6)",
                                             "IspSetAWBRect(26,12,13,6)",
                                             "IspSetABBRect(26,12,13,6)"};
  EXPECT_EQ(sent, expected);
}

TEST(InitPipeLineStep2, FanAndTecDependOnEachOther) {
  TestModel m(kAllDeviceSettings, 64, 32);
  Rig rig(m.desc);
  rig.pl.InitPipeLineStep1(0);
  // Stopping the fan also switches the cooler off, so the cooler does not run without a fan.
  EXPECT_EQ(rig.pl.put_Fan(0), S_OK);
  EXPECT_EQ(rig.pl.tec, 0u);
  // Emptying the log lets the whole list be compared below, so an additional or repeated call
  // would fail the test.
  rig.cam.calls.clear();
  // The reverse dependency: switching the cooler on with the fan at 0 first raises the fan to 2,
  // and the fan command must reach the camera before the cooler command.
  EXPECT_EQ(rig.pl.put_TEC(1), S_OK);
  EXPECT_EQ(rig.pl.fanSpeed, 2);
  EXPECT_EQ(rig.cam.calls, (std::vector<std::string>{"SetFan(2)", "SetTEC(1)"}));
  rig.cam.alive = false;
  // After a completed first step a vanished device still leads to recording: the result is
  // S_FALSE, but the new target is kept.
  EXPECT_EQ(rig.pl.put_TECTarget(400), S_FALSE);
  EXPECT_EQ(rig.pl.tecTarget, 400);
}

TEST(InitPipeLineStep2, BlackLevelIsSentInTheScaleOfTheFormat) {
  TestModel m(kFormat0 | Bit(12) | kModelBlackLevel, 64, 32);
  Rig rig(m.desc);
  rig.pl.InitPipeLineStep1(0);
  // 124 is the highest level this model accepts in its current format, so 125 tests the first
  // value past the limit.
  EXPECT_EQ(rig.pl.put_BlackLevel(125), E_INVALIDARG);
  EXPECT_EQ(rig.pl.put_BlackLevel(124), S_OK);
  // The camera receives a quarter of the caller's value, 124 / 4 = 31. In the ordering test, whose
  // model lacks Bit(12), 20 is sent as 20.
  EXPECT_EQ(rig.cam.Only({"SetBlackLevel"}), std::vector<std::string>{"SetBlackLevel(31)"});
}

TEST(InitPipeLineStep2, SharpeningAndDenoiseComeFromTheConfiguration) {
  TestModel m(kFormat0, 64, 32);
  // Declared before the rig, which is given its address, so that it is destroyed after the rig.
  Implcfg cfg("QT99", "eeprom");
  cfg.PutInt("UsmStrength", 300);
  cfg.PutInt("UsmRadius", 3);
  cfg.PutInt("UsmThreshold", 7);
  cfg.PutInt("Denoise", 40);
  Rig rig(m.desc, &cfg);
  rig.cam.has_sharpening = true;
  rig.cam.has_denoise = true;
  rig.pl.PlbNew(nullptr);
  rig.pl.InitPipeLineStep1(0);
  rig.pl.InitPipeLineStep2();
  // The log keeps the order of the calls and not that of the names asked for: denoise is sent
  // first, then sharpening with strength, radius and threshold.
  EXPECT_EQ(rig.cam.Only({"SetSharpening", "SetDenoise"}),
            (std::vector<std::string>{"SetDenoise(40)", "SetSharpening(300,3,7)"}));
}

TEST(InitPipeLineStep2, LevelRangeOnlyWhenNotTheIdentity) {
  TestModel m(kFormat0 | kModelLevelRangeHw | kModelMono, 64, 32);
  Implcfg cfg("QT99", "eeprom");
  cfg.PutInt("LevelRange", 2);
  Rig rig(m.desc, &cfg);
  rig.pl.PlbNew(nullptr);
  // A marker that differs from both results expected below, so the 2 can only have come from the
  // configuration.
  rig.pl.levelRangeMode = 7;
  rig.pl.InitPipeLineStep1(0);
  rig.pl.InitPipeLineStep2();
  EXPECT_EQ(rig.pl.levelRangeMode.load(), 2);  // the device mode, restored without levels
  // A low level other than zero makes the stored range differ from the identity, which sends the
  // second step down its other branch. The pipeline reads the configuration anew at each second
  // step, so no new rig is needed.
  cfg.PutU32("LevelRangeLow", 0x01020304);
  cfg.PutInt("LevelRange", 5);
  rig.pl.InitPipeLineStep2();
  EXPECT_EQ(rig.pl.levelRangeMode.load(), 0);  // applied with the mode read
}

TEST(InitPipeLineStep2, GlobalResetModeInTriggerMode) {
  struct Case {
    int stored;
    uint8_t trigger;
    HRESULT read;
    std::vector<std::string> expected;
  };
  // The sign of the stored value picks the argument: 5 sends 1 and -2 sends 0. Nothing is sent
  // outside trigger mode, or when reading the mode from the camera fails.
  const Case cases[] = {{5, 1, S_OK, {"SetGlobalResetMode(1)"}},
                        {-2, 1, S_OK, {"SetGlobalResetMode(0)"}},
                        {5, 0, S_OK, {}},
                        {5, 1, E_NOTIMPL, {}}};
  for (const Case& c : cases) {
    TestModel m(kFormat0, 64, 32);
    Implcfg cfg("QT99", "eeprom");
    cfg.PutInt("GlobalResetMode", c.stored);
    Rig rig(m.desc, &cfg);
    rig.cam.trigger_mode = c.trigger;
    rig.cam.global_reset_read = c.read;
    rig.pl.PlbNew(nullptr);
    rig.pl.InitPipeLineStep2();
    EXPECT_EQ(rig.cam.Only({"SetGlobalResetMode"}), c.expected);
  }
}

TEST(InitPipeLineStep2, RawModeNeutralisesTheIsp) {
  TestModel m(kFormat0 | Bit(13) | kModelIsp, 64, 32);
  Implcfg cfg("QT99", "");
  cfg.raw_mode = 1;
  Rig rig(m.desc, &cfg);
  rig.cam.has_isp = true;
  rig.pl.PlbNew(nullptr);
  rig.pl.InitPipeLineStep1(0);
  rig.pl.InitPipeLineStep2();
  // The matrix call is logged without its arguments, so this checks that a matrix is sent but not
  // which one.
  EXPECT_EQ(rig.cam.Only({"IspSetWB", "IspSetBB", "IspSetMatrix", "IspSetGamma"}),
            (std::vector<std::string>{"IspSetWB(256,256,256)", "IspSetBB(0,0,0)", "IspSetMatrix", "IspSetGamma(12)"}));
}

TEST(InitPipeLineStep1, SendsTheAntiShutterValueAndTakesTheExposureRow) {
  TestModel m(kFormat0, 64, 32);
  Rig rig(m.desc);
  rig.cam.has_anti_shutter = true;
  // With one row the choice is fixed: its second value becomes the exposure limit and its third
  // the exposure time.
  rig.pl.expoTable = {ExpoTableRow{50, 900000, 3000}};
  rig.pl.PlbNew(nullptr);
  EXPECT_EQ(rig.pl.InitPipeLineStep1(0), S_OK);
  EXPECT_EQ(rig.cam.Only({"SetAntiShutter"}), std::vector<std::string>{"SetAntiShutter(1)"});
  EXPECT_EQ(rig.pl.expoMax, 900000u);
  EXPECT_EQ(rig.pl.expoTime, 3000u);
  EXPECT_EQ(rig.pl.deviceReady.load(), 1);
}

}  // namespace
}  // namespace zecam::test
