// Presets as a caller that loads the shipped library by path reaches them
// (tools/zecam_presets.c): through the handle's QueryInterface, on an
// emulated QM01 opened with a settings file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader_tool.h"

namespace zecam::test {
namespace {

TEST(EndToEnd, PresetsThroughTheExports) {
  LoaderToolRun run(ZECAM_USBSIM_DIR);
  ASSERT_TRUE(run.Run(
      ZECAM_PRESETS_PATH,
      std::string("'") + ZECAM_LIBRARY_PATH + "' " + run.Path("presets.log") + " " + run.Path(""),
      R"([{"model": "QM01", "bus": 2, "address": 5, "fps": 0}])"));
  EXPECT_EQ(run.ExitCode(), 0) << run.Command();
  EXPECT_EQ(run.FailedChecks(), std::vector<std::string>{});
  ASSERT_FALSE(run.Lines().empty());
  EXPECT_EQ(run.Lines().back(), "done 0");
}

}  // namespace
}  // namespace zecam::test
