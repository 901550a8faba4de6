// The exports on images the caller holds (clarity factor, raw-frame
// conversion) as a caller that loads the shipped library by path sees them
// (tools/zecam_images.c).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader_tool.h"

namespace zecam::test {
namespace {

TEST(EndToEnd, ImageExportsThroughTheLoadedLibrary) {
  LoaderToolRun run(ZECAM_USBSIM_DIR);
  ASSERT_TRUE(run.Run(ZECAM_IMAGES_PATH, std::string("'") + ZECAM_LIBRARY_PATH + "'", "[]"));
  EXPECT_EQ(run.ExitCode(), 0) << run.Command();
  EXPECT_EQ(run.FailedChecks(), std::vector<std::string>{});
  EXPECT_EQ(run.PassedChecks(), 10);
  ASSERT_FALSE(run.Lines().empty());
  EXPECT_EQ(run.Lines().back(), "done 0");
}

}  // namespace
}  // namespace zecam::test
