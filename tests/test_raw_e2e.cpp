// Software binning and raw stills as a caller that loads the shipped
// library by path sees them (tools/zecam_raw.c), on an emulated QM01.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader_tool.h"

namespace zecam::test {
namespace {

TEST(EndToEnd, BinningAndRawStillsThroughTheExports) {
  LoaderToolRun run(ZECAM_USBSIM_DIR);
  ASSERT_TRUE(run.Run(ZECAM_RAW_PATH,
                      std::string("'") + ZECAM_LIBRARY_PATH + "' " + run.Path("raw.log"),
                      R"([{"model": "QM01", "bus": 2, "address": 6, "fps": 0}])"));
  EXPECT_EQ(run.ExitCode(), 0) << run.Command();
  EXPECT_EQ(run.FailedChecks(), std::vector<std::string>{});
  EXPECT_GT(run.PassedChecks(), 30);
  ASSERT_FALSE(run.Lines().empty());
  EXPECT_EQ(run.Lines().back(), "done 0");
}

}  // namespace
}  // namespace zecam::test
