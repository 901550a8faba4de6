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
