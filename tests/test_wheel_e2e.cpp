// The filter wheel as the application sees it: a C program that loads the
// shipped library by path (tools/zecam_wheel.c) finds the wheel among the
// devices, opens it by its id and moves it through the options SLOT and
// POSITION; a camera has neither option.

#include <gtest/gtest.h>

#include <string>

#include "loader_tool.h"

namespace zecam::test {
namespace {

TEST(WheelEndToEnd, SlotAndPositionThroughTheExports) {
  LoaderToolRun run(ZECAM_USBSIM_DIR);
  const std::string devices = R"([{"model": "FILTERWHEEL", "bus": 2, "address": 10},
      {"model": "QM21", "bus": 2, "address": 6, "fps": 0}])";
  ASSERT_TRUE(run.Run(ZECAM_WHEEL_PATH,
                      std::string("'") + ZECAM_LIBRARY_PATH +
                          "' vx-2-10-1351-48912 vx-2-6-1351-4795",
                      devices));
  EXPECT_TRUE(run.FailedChecks().empty()) << run.FailedChecks().front();
  EXPECT_EQ(run.PassedChecks(), 17) << run.Command();
  ASSERT_FALSE(run.Lines().empty());
  EXPECT_EQ(run.Lines().back(), "done 0");
  EXPECT_EQ(run.ExitCode(), 0);
}

}  // namespace
}  // namespace zecam::test
