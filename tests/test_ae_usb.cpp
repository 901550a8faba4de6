// Automatic exposure end to end: an emulated QM01 whose sensor responds to
// its exposure ("light") streams at resolution 2 through the grab and fill
// threads; the automatic exposure must bring the pulled images to the
// target, or the exposure to its limits, and stay put; setters racing the
// grab thread must not disturb it; and a C program that loads the shipped
// library as an application does sees the same.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/baseimpl.h"
#include "api/model_table.h"
#include "emulated_qm01.h"
#include "eventually.h"
#include "loader_tool.h"
#include "pipeline/pl_auto_exposure.h"
#include "pipeline/pl_exposure.h"
#include "pipeline/plbase.h"

namespace zecam::test {
namespace {

constexpr int kTarget = 120;

class AeEmulated : public EmulatedQM01 {
 protected:
  // Streams for tests that need the exposure only: push mode, and a fill
  // thread that drops all but one frame a second before processing it, so
  // frames flow as fast as the grab thread takes them.
  void StartExposureOnly(double light) {
    ASSERT_NO_FATAL_FAILURE(Open(light));
    ASSERT_EQ(cam_->put_Option(17, 1), S_OK);
    const FrameCallbackV3 ignore = [](const void*, const VexocamFrameInfoV3*, int, void*) {};
    ASSERT_EQ(cam_->StartPushModeV3(nullptr, nullptr, ignore, nullptr, nullptr, nullptr,
                                    &EventLog::Callback, &log_, 0),
              S_OK);
  }
  // Waits until the grab thread has read `frames` frames.
  bool Grabbed(uint32_t frames) {
    return Eventually([&] { return cam_->grabbedOk.load() >= frames; });
  }

  // Pulls images until event 13 was raised: the number pulled, or -1 when
  // it did not come within `limit`.
  int PullUntilStable(int limit) {
    for (int i = 1; i <= limit; ++i) {
      if (!Pull()) return -1;
      if (log_.Count(kAeStable) > 0) return i;
    }
    return -1;
  }

  PlBase& Pl() { return *cam_->pl; }
};

class AeEmulatedLight : public AeEmulated, public ::testing::WithParamInterface<double> {};

TEST_P(AeEmulatedLight, BringsTheImageToTheTarget) {
  ASSERT_NO_FATAL_FAILURE(Start(GetParam()));
  ASSERT_GT(PullUntilStable(20), 0) << "event 13 within 20 frames";
  // The frames begun after it were taken with the stable exposure.
  ASSERT_TRUE(PullPastAChange());
  EXPECT_NEAR(CentreMean(image_, kWidth, kHeight), kTarget, 8);
  const uint32_t time = Pl().sentExpoTime, gain = Pl().sentGain;
  // It stays: no further hand-over while the scene holds.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(Pull());
  EXPECT_EQ(Pl().sentExpoTime, time);
  EXPECT_EQ(Pl().sentGain, gain);
}

INSTANTIATE_TEST_SUITE_P(Light, AeEmulatedLight, ::testing::Values(0.02, 0.1, 1.0, 2.0, 20.0),
                         [](const auto& info) {
                           char name[16];
                           std::snprintf(name, sizeof name, "x%g", info.param * 1000);
                           return std::string(name);
                         });

TEST_F(AeEmulated, TooDarkEndsAtTheLongestTimeAndHighestGain) {
  ASSERT_NO_FATAL_FAILURE(StartExposureOnly(0.003));
  ASSERT_TRUE(Grabbed(60));
  EXPECT_EQ(log_.Count(kAeStable), 0u) << "no event 13 within 60 frames";
  EXPECT_EQ(Pl().sentExpoTime, 350000u);
  EXPECT_EQ(Pl().sentGain, 500);
}

TEST_F(AeEmulated, TooBrightEndsAtTheShortestTimeAndLowestGain) {
  ASSERT_NO_FATAL_FAILURE(StartExposureOnly(2000));
  ASSERT_TRUE(Grabbed(30));
  EXPECT_EQ(log_.Count(kAeStable), 0u);
  EXPECT_EQ(Pl().sentExpoTime, 100u);
  EXPECT_EQ(Pl().sentGain, 100);
}

// The exposure setters run on the caller's threads while the grab thread
// evaluates frames and hands their results over.
TEST_F(AeEmulated, SettersRaceTheGrabThread) {
  ASSERT_NO_FATAL_FAILURE(StartExposureOnly(0.5));
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    PlBase& pl = Pl();
    for (uint32_t i = 0; !stop.load(); ++i) {
      PlEngine8* e = pl.Engine8();
      PL_SetAutoExpoTarget(e, static_cast<uint8_t>(100 + i % 40));
      PL_SetAutoExpoPolicy(e, static_cast<uint8_t>(i % 4));
      PL_SetAutoExpoThreshold(e, 2 + i % 14);
      PL_SetAutoExpoPercent(e, static_cast<uint8_t>(i % 101));
      PL_SetAeRect(e, Rect{3000000, 3000000, 7000000, static_cast<int32_t>(6000000 + i % 1000)});
      pl.PL_SetLightFrquency(i % 3);
      if (i % 8 == 0) pl.put_ExpoTime(5000 + i % 50000);
      pl.PL_SetAutoExpoEnable(i % 16 == 0 ? 2 : 1);
      uint32_t real = 0;
      pl.get_RealExpoTime(&real);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const bool grabbed = Grabbed(20);
  stop = true;
  setter.join();
  ASSERT_TRUE(grabbed);
  // Back to a plain target: the search settles again.
  PlEngine8* e = Pl().Engine8();
  PL_SetAutoExpoPolicy(e, 1);
  PL_SetAutoExpoThreshold(e, 5);
  PL_SetAeRect(e, Rect{4000000, 4000000, 6000000, 6000000});
  Pl().PL_SetLightFrquency(2);
  PL_SetAutoExpoTarget(e, kTarget);
  const size_t before = log_.Count(kAeStable);
  Pl().PL_SetAutoExpoEnable(1);
  EXPECT_TRUE(Eventually([&] { return log_.Count(kAeStable) > before; }));
}

// The shipped library, loaded by a program as the application loads it.
struct ProgramRun {
  int first13 = -2;
  double mean = -1;
  bool closed = false;
};

ProgramRun RunProgram(double light, int images) {
  LoaderToolRun tool(ZECAM_USBSIM_DIR);
  ProgramRun run;
  std::ostringstream devices;
  devices << R"([{"model": "QM01", "bus": 2, "address": 5, "fps": 0, "light": )" << light << "}]";
  if (!tool.Run(ZECAM_AE_PATH, std::string("'") + ZECAM_LIBRARY_PATH + "' " + std::to_string(images),
                devices.str()))
    return run;
  for (const std::string& line : tool.Lines()) {
    std::sscanf(line.c_str(), "first13 %d", &run.first13);
    std::sscanf(line.c_str(), "mean %lf", &run.mean);
    if (line.rfind("closed", 0) == 0) run.closed = true;
  }
  EXPECT_EQ(tool.ExitCode(), 0) << tool.Command();
  return run;
}

TEST(AeProgram, StableBeforeTheTwentiethImage) {
  for (double light : {0.1, 20.0}) {
    const ProgramRun run = RunProgram(light, 60);
    EXPECT_TRUE(run.closed) << light;
    EXPECT_GE(run.first13, 0) << light;
    EXPECT_LT(run.first13, 20) << light;
    EXPECT_NEAR(run.mean, kTarget, 8) << light;
  }
}

TEST(AeProgram, TooDarkIsNeverStable) {
  const ProgramRun run = RunProgram(0.003, 60);
  EXPECT_TRUE(run.closed);
  EXPECT_EQ(run.first13, -1);
}

}  // namespace
}  // namespace zecam::test
