// The clock seam: library time sped up, held still and moved by hand, and
// continuous across every change.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "api/clock.h"

namespace zecam {
namespace {

class ClockSeam : public testing::Test {
 protected:
  void TearDown() override { clk::SetSpeedupForTesting(1); }
};

TEST_F(ClockSeam, FrozenTimeMovesOnlyWhenAdvanced) {
  clk::FreezeForTesting();
  const int64_t frozen = clk::NowUs();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(clk::NowUs(), frozen);
  clk::AdvanceForTesting(300);
  EXPECT_EQ(clk::NowMs(), (frozen + 300000) / 1000);
  // Running again from where it stood.
  clk::SetSpeedupForTesting(1);
  const int64_t resumed = clk::NowUs();
  EXPECT_GE(resumed, frozen + 300000);
  EXPECT_LT(resumed, frozen + 300000 + 1000000);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GT(clk::NowUs(), resumed);
}

TEST_F(ClockSeam, SleepsOfTheSteppingThreadMoveTimeByTheirLength) {
  clk::StepSleepsOfThisThreadForTesting();
  const int64_t start = clk::NowUs();
  const auto real_start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) clk::SleepMs(1000);
  EXPECT_EQ(clk::NowUs() - start, 100 * 1000000) << "exactly the sleeps, nothing more";
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::seconds(50))
      << "100 s of sleeps did not wait";
  // Another thread's sleep waits in real time and leaves library time alone.
  const int64_t before_other = clk::NowUs();
  std::thread([] { clk::SleepMs(5); }).join();
  EXPECT_EQ(clk::NowUs(), before_other);
  // Running again ends the stepping: a sleep no longer moves time by itself.
  clk::FreezeForTesting();
  clk::SetSpeedupForTesting(1);
  clk::FreezeForTesting();
  const int64_t frozen = clk::NowUs();
  clk::SleepMs(5);
  EXPECT_EQ(clk::NowUs(), frozen);
}

TEST_F(ClockSeam, SpeedupKeepsTimeContinuous) {
  const int64_t before = clk::NowUs();
  clk::SetSpeedupForTesting(100);
  const int64_t after = clk::NowUs();
  EXPECT_GE(after, before);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(clk::NowUs() - after, 100 * 10000) << "a hundred times faster";
  EXPECT_EQ(clk::RealDuration(1000), std::chrono::microseconds(10000));
}

}  // namespace
}  // namespace zecam
