// The numbered options as a caller that loads the shipped library by path
// sees them (tools/zecam_options.c): an emulated QM01, stopped, streaming
// and stopped again, then opened with a settings file.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "loader_tool.h"

namespace zecam::test {
namespace {

TEST(EndToEnd, OptionsThroughTheExports) {
  LoaderToolRun run(ZECAM_USBSIM_DIR);
  ASSERT_TRUE(run.Run(ZECAM_OPTIONS_PATH,
                      std::string("'") + ZECAM_LIBRARY_PATH + "' " + run.Path("options.log") +
                          " " + run.Path(""),
                      R"([{"model": "QM01", "bus": 2, "address": 5, "fps": 0}])"));
  EXPECT_EQ(run.ExitCode(), 0) << run.Command();

  EXPECT_EQ(run.FailedChecks(), std::vector<std::string>{});
  for (const std::string& line : run.Lines()) {
    int images = 0, ms = 0;
    if (std::sscanf(line.c_str(), "framerate %d %d", &images, &ms) == 2) {
      // At most 10 a second, and one for where the count began.  How many
      // the camera makes depends on the build (sanitized builds process
      // fewer), so the low end only asks for some.
      EXPECT_LE(images, ms / 100 + 1) << line;
      EXPECT_GE(images, 1) << line;
    }
  }
  EXPECT_GT(run.PassedChecks(), 70);
  ASSERT_FALSE(run.Lines().empty());
  EXPECT_EQ(run.Lines().back(), "done 0");
}

}  // namespace
}  // namespace zecam::test
