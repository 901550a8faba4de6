// QM20 and QM21 as the application sees them: a C program that loads the
// shipped library by path (tools/zecam_resolutions.c) opens each emulated
// camera by its id, reads its temperature and streams each resolution in
// pull mode at that size without an error.  The cameras are unpaced here:
// rates belong to the paced run, not to this test.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "loader_tool.h"

namespace zecam::test {
namespace {

TEST(QM2xEndToEnd, EachResolutionStreamsAtItsSize) {
  LoaderToolRun run(ZECAM_USBSIM_DIR);
  const std::string devices = R"([{"model": "QM20", "bus": 2, "address": 5, "fps": 0},
      {"model": "QM21", "bus": 2, "address": 6, "fps": 0}])";
  const unsigned sizes[][2] = {{3008, 3008}, {1488, 1500}, {992, 998}};
  for (const char* id : {"vx-2-5-1351-5158", "vx-2-6-1351-4795"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(run.Run(ZECAM_RESOLUTIONS_PATH,
                        std::string("'") + ZECAM_LIBRARY_PATH + "' " + id + " 0 200", devices));
    const auto& lines = run.Lines();
    ASSERT_EQ(lines.size(), 5u) << run.Command();
    EXPECT_EQ(lines[0].rfind("temperature 0x00000000 ", 0), 0u) << lines[0];
    for (unsigned index = 0; index < 3; ++index) {
      unsigned i = 0, w = 0, h = 0, frames = 0, wrong = 1, gaps = 0, errors = 1;
      double fps = 0;
      ASSERT_EQ(std::sscanf(lines[1 + index].c_str(),
                            "res %u %u %u frames %u fps %lf wrongsize %u gaps %u errors %u", &i, &w,
                            &h, &frames, &fps, &wrong, &gaps, &errors),
                8)
          << lines[1 + index];
      EXPECT_EQ(i, index);
      EXPECT_EQ(w, sizes[index][0]);
      EXPECT_EQ(h, sizes[index][1]);
      EXPECT_GT(frames, 0u) << lines[1 + index];
      EXPECT_EQ(wrong, 0u) << lines[1 + index];
      EXPECT_EQ(errors, 0u) << lines[1 + index];
    }
    EXPECT_EQ(lines.back(), "closed");
    EXPECT_EQ(run.ExitCode(), 0);
  }
}

}  // namespace
}  // namespace zecam::test
