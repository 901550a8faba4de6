// The whole road of a frame as the application sees it: a C program that
// loads the shipped library by path (tools/zecam_stream.c) finds an
// emulated QM01, opens it, starts pull mode, pulls RGB24 images of the
// preview size that show the camera's synthetic scene, and closes it; the
// library's log shows the stop and close requests in order.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "api/model_table.h"
#include "file_text.h"
#include "loader_tool.h"

namespace zecam {
namespace {

using test::ReadFile;

TEST(EndToEnd, AnEmulatedCameraStreamsThroughTheExports) {
  test::LoaderToolRun run(ZECAM_USBSIM_DIR);
  const std::string log = run.Path("stream.log");
  ASSERT_TRUE(run.Run(ZECAM_STREAM_PATH, std::string("'") + ZECAM_LIBRARY_PATH + "' " + log + " 2",
                      R"([{"model": "QM01", "bus": 2, "address": 5, "fps": 0}])"));
  EXPECT_EQ(run.ExitCode(), 0) << run.Command();
  const std::vector<std::string>& lines = run.Lines();

  const ModelDesc* row = FindModelRow(kVendorId, 0x12E4);
  ASSERT_NE(row, nullptr);
  const ResolutionEntry& preview = row->res_table[row->default_res];
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "camera QH01 vx-2-5-1351-4836");
  for (int i = 1; i <= 2; ++i) {
    unsigned seq = 0, width = 0, height = 0;
    int checked = 0, mismatched = -1;
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "frame %u %u %u %d %d", &seq, &width, &height, &checked,
                          &mismatched),
              5)
        << lines[i];
    EXPECT_EQ(width, preview.width);
    EXPECT_EQ(height, preview.height);
    EXPECT_GT(checked, 1000) << "pixels compared with the scene";
    EXPECT_EQ(mismatched, 0);
  }
  EXPECT_EQ(lines[3], "closed");

  // Stop (request 139), then the transport's close (request 136) and the
  // handle, then the object.
  const std::string text = ReadFile(log);
  size_t at = 0;
  for (const char* step : {"stop: <--", "bNewStop", "stop: -->", "bNewClose",
                           "CloseInternalHandle: -->", "close: -->"}) {
    const size_t found = text.find(step, at);
    EXPECT_NE(found, std::string::npos) << step;
    if (found != std::string::npos) at = found;
  }
}

}  // namespace
}  // namespace zecam
