// Every resolution of the cameras QM02 to QM12 as the application sees
// them: a C program that loads the shipped library by path
// (tools/zecam_resolutions.c) opens each emulated camera by its id, reads
// its temperature, streams each resolution in pull mode at that size
// without an error, and snaps the 1824 x 1216 still while the full frame
// streams, after which the full frames go on.  The emulated cameras are
// unpaced here: rates and gaps are the paced run's (README.md), not this
// test's.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace zecam {
namespace {

struct Camera {
  const char* id;
  unsigned resolutions;
  unsigned crop_width;  // of the V3 and V2 crop mode
  int still;            // the 1824 x 1216 index
  const char* temperature;
};

std::vector<std::string> OutputOf(const std::string& cmd) {
  std::vector<std::string> lines;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return lines;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) lines.emplace_back(buf, std::strlen(buf) - 1);
  EXPECT_EQ(pclose(p), 0) << cmd;
  return lines;
}

// One resolution's line of the tool: its index and size, frames of that
// size only and no error.
void ExpectResolutionLine(const std::string& line, unsigned index, unsigned width,
                          unsigned height) {
  unsigned i = 0, w = 0, h = 0, frames = 0, wrong = 1, gaps = 0, errors = 1;
  double fps = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "res %u %u %u frames %u fps %lf wrongsize %u gaps %u errors %u",
                        &i, &w, &h, &frames, &fps, &wrong, &gaps, &errors),
            8)
      << line;
  EXPECT_EQ(i, index);
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);
  EXPECT_GT(frames, 0u) << line;
  EXPECT_EQ(wrong, 0u) << line;
  EXPECT_EQ(errors, 0u) << line;
}

TEST(ResolutionsEndToEnd, EachResolutionStreamsAtItsSizeAndTheStillComesAtItsOwn) {
  char dir_template[] = "/tmp/zecam-resolutions-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  const std::string devices = dir + "/devices.json";
  std::ofstream(devices) << R"([{"model": "QM02", "bus": 3, "address": 2, "fps": 0},
      {"model": "QM03", "bus": 3, "address": 3, "fps": 0},
      {"model": "QM04", "bus": 3, "address": 4, "fps": 0},
      {"model": "QM05", "bus": 3, "address": 5, "fps": 0},
      {"model": "QM06", "bus": 3, "address": 6, "fps": 0}])";
  const Camera cameras[] = {
      {"vx-3-2-1351-4582", 4, 4096, 3, "temperature 0x00000000 250"},
      {"vx-3-3-1351-4514", 4, 4080, 3, "temperature 0x00000000 250"},
      {"vx-3-4-1351-4370", 3, 0, 2, "temperature 0x80004001 0"},
      {"vx-3-5-1351-4588", 4, 4096, -1, "temperature 0x00000000 250"},
      {"vx-3-6-1351-4512", 4, 4080, -1, "temperature 0x00000000 250"},
  };
  for (const Camera& camera : cameras) {
    SCOPED_TRACE(camera.id);
    std::string cmd = std::string("LD_LIBRARY_PATH=") + ZECAM_USBSIM_DIR +
                      " USBSIM_DEVICES=" + devices + " " + ZECAM_RESOLUTIONS_PATH + " '" +
                      ZECAM_LIBRARY_PATH + "' " + camera.id + " 0 200";
    if (camera.still >= 0) cmd += " " + std::to_string(camera.still);
    const std::vector<std::string> lines = OutputOf(cmd);
    const size_t expected = 2 + camera.resolutions + (camera.still >= 0 ? 2 : 0);
    ASSERT_EQ(lines.size(), expected);
    EXPECT_EQ(lines[0], camera.temperature);
    for (unsigned index = 0; index < camera.resolutions; ++index) {
      // QM04 has no crop mode: its resolutions are the full frame and the
      // binned ones.
      const unsigned sizes[][2] = {
          {5440, 3648}, {camera.crop_width, 2160}, {2736, 1824}, {1824, 1216}};
      const unsigned size = camera.crop_width == 0 && index > 0 ? index + 1 : index;
      ExpectResolutionLine(lines[1 + index], index, sizes[size][0], sizes[size][1]);
    }
    if (camera.still >= 0) {
      const std::string& still = lines[1 + camera.resolutions];
      EXPECT_EQ(still.rfind("still 1824 1216 ", 0), 0u) << still;
      EXPECT_EQ(lines[2 + camera.resolutions], "after 5440 3648");
    }
    EXPECT_EQ(lines.back(), "closed");
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

// The 3840 x 2160 pair and the 6224 x 4168 family, at the bus places a
// newcomer's devices file gives them.
TEST(ResolutionsEndToEnd, QH04ToQH06CamerasStreamEachResolutionAtItsSize) {
  char dir_template[] = "/tmp/zecam-resolutions-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  const std::string devices = dir + "/devices.json";
  std::ofstream(devices) << R"([{"model": "QM07", "bus": 4, "address": 7, "fps": 0},
      {"model": "QM08", "bus": 4, "address": 8, "fps": 0},
      {"model": "QM09", "bus": 4, "address": 9, "fps": 0},
      {"model": "QM10", "bus": 4, "address": 10, "fps": 0},
      {"model": "QM11", "bus": 4, "address": 11, "fps": 0},
      {"model": "QM12", "bus": 4, "address": 12, "fps": 0}])";
  struct Model {
    const char* id;
    std::vector<std::pair<unsigned, unsigned>> sizes;
    const char* temperature;
  };
  const std::vector<std::pair<unsigned, unsigned>> qh04{{3840, 2160}, {1920, 1080}};
  const std::vector<std::pair<unsigned, unsigned>> qh05{{6224, 4168}, {3104, 2084}, {2064, 1386}};
  const Model models[] = {
      {"vx-4-7-1351-5231", qh04, "temperature 0x80004001 0"},
      {"vx-4-8-1351-4866", qh04, "temperature 0x00000000 250"},
      {"vx-4-9-1351-5082", qh05, "temperature 0x00000000 250"},
      {"vx-4-10-1351-4791", qh05, "temperature 0x00000000 250"},
      {"vx-4-11-1351-5160", qh05, "temperature 0x00000000 250"},
      {"vx-4-12-1351-4799", qh05, "temperature 0x00000000 250"},
  };
  for (const Model& model : models) {
    SCOPED_TRACE(model.id);
    const std::string cmd = std::string("LD_LIBRARY_PATH=") + ZECAM_USBSIM_DIR +
                            " USBSIM_DEVICES=" + devices + " " + ZECAM_RESOLUTIONS_PATH + " '" +
                            ZECAM_LIBRARY_PATH + "' " + model.id + " 0 200";
    const std::vector<std::string> lines = OutputOf(cmd);
    ASSERT_EQ(lines.size(), 2 + model.sizes.size());
    EXPECT_EQ(lines[0], model.temperature);
    for (unsigned index = 0; index < model.sizes.size(); ++index) {
      ExpectResolutionLine(lines[1 + index], index, model.sizes[index].first,
                           model.sizes[index].second);
    }
    EXPECT_EQ(lines.back(), "closed");
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace zecam
