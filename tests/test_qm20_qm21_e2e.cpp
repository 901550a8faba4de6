// QM16, QM17, QM19, QM20 and QM21 as the application sees them: a C
// program that loads the shipped library by path (tools/zecam_resolutions.c)
// opens each emulated camera by its id, reads its temperature and streams
// each resolution in pull mode at that size without an error.  The cameras are unpaced here:
// rates belong to the paced run, not to this test.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "loader_tool.h"

namespace zecam::test {
namespace {

struct Size {
  unsigned width, height;
};

// Streams each resolution of the camera `id` through the loader program
// and checks every resolution delivered frames of its size without error.
void EachResolutionStreamsAtItsSize(LoaderToolRun& run, const std::string& devices,
                                    const char* id, const std::vector<Size>& sizes) {
  SCOPED_TRACE(id);
  ASSERT_TRUE(run.Run(ZECAM_RESOLUTIONS_PATH,
                      std::string("'") + ZECAM_LIBRARY_PATH + "' " + id + " 0 200", devices));
  const auto& lines = run.Lines();
  ASSERT_EQ(lines.size(), sizes.size() + 2) << run.Command();
  EXPECT_EQ(lines[0].rfind("temperature 0x00000000 ", 0), 0u) << lines[0];
  for (unsigned index = 0; index < sizes.size(); ++index) {
    unsigned i = 0, w = 0, h = 0, frames = 0, wrong = 1, gaps = 0, errors = 1;
    double fps = 0;
    ASSERT_EQ(std::sscanf(lines[1 + index].c_str(),
                          "res %u %u %u frames %u fps %lf wrongsize %u gaps %u errors %u", &i, &w,
                          &h, &frames, &fps, &wrong, &gaps, &errors),
              8)
        << lines[1 + index];
    EXPECT_EQ(i, index);
    EXPECT_EQ(w, sizes[index].width);
    EXPECT_EQ(h, sizes[index].height);
    EXPECT_GT(frames, 0u) << lines[1 + index];
    EXPECT_EQ(wrong, 0u) << lines[1 + index];
    EXPECT_EQ(errors, 0u) << lines[1 + index];
  }
  EXPECT_EQ(lines.back(), "closed");
  EXPECT_EQ(run.ExitCode(), 0);
}

TEST(QM2xEndToEnd, EachResolutionStreamsAtItsSize) {
  LoaderToolRun run(ZECAM_USBSIM_DIR);
  const std::string devices = R"([{"model": "QM20", "bus": 2, "address": 5, "fps": 0},
      {"model": "QM21", "bus": 2, "address": 6, "fps": 0}])";
  const std::vector<Size> sizes = {{3008, 3008}, {1488, 1500}, {992, 998}};
  for (const char* id : {"vx-2-5-1351-5158", "vx-2-6-1351-4795"})
    EachResolutionStreamsAtItsSize(run, devices, id, sizes);
}

// QM16 and QM19 on both FPGA revisions, QM17 always on the older one.
TEST(OlderSensorModelsEndToEnd, EachResolutionStreamsAtItsSize) {
  LoaderToolRun run(ZECAM_USBSIM_DIR);
  const std::string devices = R"([{"model": "QM16", "bus": 2, "address": 5, "fps": 0},
      {"model": "QM17", "bus": 2, "address": 6, "fps": 0},
      {"model": "QM19", "bus": 2, "address": 7, "fps": 0},
      {"model": "QM16", "bus": 3, "address": 5, "fps": 0, "fpga": 768},
      {"model": "QM19", "bus": 3, "address": 6, "fps": 0, "fpga": 768}])";
  const std::vector<Size> qm16 = {{4128, 2808}, {4096, 2160}, {2048, 1080}, {1360, 720}};
  const std::vector<Size> qm17 = {{3704, 2778}, {4096, 2160}, {2048, 1080}, {1360, 720}};
  const std::vector<Size> qm19 = {{8176, 5616}, {4128, 2808}, {2048, 1080}, {1360, 720}};
  EachResolutionStreamsAtItsSize(run, devices, "vx-2-5-1351-4634", qm16);
  EachResolutionStreamsAtItsSize(run, devices, "vx-3-5-1351-4634", qm16);
  EachResolutionStreamsAtItsSize(run, devices, "vx-2-6-1351-4605", qm17);
  EachResolutionStreamsAtItsSize(run, devices, "vx-2-7-1351-4815", qm19);
  EachResolutionStreamsAtItsSize(run, devices, "vx-3-6-1351-4815", qm19);
}

}  // namespace
}  // namespace zecam::test
