// Cameras QM16, QM17 and QM19 streaming on the emulated bus through the
// camera instance: a resolution switch delivers the new size, and in
// software-trigger mode each trigger gives one frame while a trigger of 0
// gives none.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "api/image_geometry.h"
#include "model_stream_test.h"
#include "sensor_models_test_support.h"
#include "stream_test_support.h"

namespace zecam::test {
namespace {

struct Model {
  const char* class_name;
  const char* display_name;
  uint16_t pid;
  ModelFactory factory;
};
const Model kQM16{"QM16", "QH08", 0x121A, CreateQM16};
const Model kQM17{"QM17", "QH08", 0x11FD, CreateQM17};
const Model kQM19{"QM19", "QH09", 0x12CF, CreateQM19};

class OlderSensorStream : public ModelStreamTest {
 protected:
  // Pulls for `ms` real milliseconds; the images announced meanwhile.
  size_t PullFor(int ms) {
    const size_t before = log_.Count(kEventImage);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      cam_->PullImageV3(image_.data(), 24, 0, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return log_.Count(kEventImage) - before;
  }

  EventLog log_;
  std::vector<uint8_t> image_ = std::vector<uint8_t>(PaddedStride(4128, 24) * 2808);
};

TEST_F(OlderSensorStream, ResolutionSwitchDeliversTheNewSize) {
  struct Case {
    const Model* model;
    uint32_t first_index, first_width, first_height;
    uint32_t second_index, second_width, second_height;
  };
  const Case cases[] = {{&kQM16, 0, 4128, 2808, 3, 1360, 720},
                        {&kQM17, 0, 3704, 2778, 2, 2048, 1080},
                        {&kQM19, 1, 4128, 2808, 3, 1360, 720}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model->class_name);
    ASSERT_NE(Open(*c.model), nullptr);
    ASSERT_EQ(cam_->put_eSize(c.first_index), S_OK);
    ASSERT_EQ(StartPull(*cam_, log_), S_OK);
    ASSERT_TRUE(VideoAt(log_, 0, c.first_width, c.first_height));
    ASSERT_EQ(cam_->Stop(), S_OK);
    ASSERT_EQ(cam_->put_eSize(c.second_index), S_OK);
    ASSERT_EQ(StartPull(*cam_, log_), S_OK);
    EXPECT_TRUE(VideoAt(log_, log_.Count(kEventImage), c.second_width, c.second_height));
    EXPECT_EQ(log_.Count(kEventError), 0u);
    cam_->Close();
    cam_ = nullptr;
  }
}

// A region set while the camera streams takes effect on the next images,
// at each model's largest resolution that the buffer holds.
TEST_F(OlderSensorStream, RegionChangeWhileStreaming) {
  struct Case {
    const Model* model;
    uint32_t index, width, height;
  };
  const Case cases[] = {{&kQM16, 1, 4096, 2160}, {&kQM17, 0, 3704, 2778}, {&kQM19, 1, 4128, 2808}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model->class_name);
    ASSERT_NE(Open(*c.model), nullptr);
    ASSERT_EQ(cam_->put_eSize(c.index), S_OK);
    ASSERT_EQ(StartPull(*cam_, log_), S_OK);
    ASSERT_TRUE(VideoAt(log_, 0, c.width, c.height));
    ASSERT_EQ(Api(*cam_).put_Roi(240, 128, 720, 480), S_OK);
    EXPECT_TRUE(VideoAt(log_, log_.Count(kEventImage), 720, 480));
    EXPECT_EQ(log_.Count(kEventError), 0u);
    cam_->Close();
    cam_ = nullptr;
  }
}

TEST_F(OlderSensorStream, EachSoftwareTriggerGivesOneFrameAndZeroStops) {
  ASSERT_NE(Open(kQM16), nullptr);
  ASSERT_EQ(cam_->put_eSize(3), S_OK);
  ASSERT_EQ(StartPull(*cam_, log_), S_OK);
  ASSERT_TRUE(VideoAt(log_, 0, 1360, 720));
  ASSERT_EQ(cam_->put_Option(11, 1), S_OK);
  PullFor(200);  // frames under way when the mode changed
  EXPECT_EQ(PullFor(300), 0u) << "no frame without a trigger";
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    const size_t held = log_.Count(kEventImage);
    ASSERT_EQ(cam_->Trigger(1), S_OK);
    EXPECT_TRUE(VideoAt(log_, held, 1360, 720));
    EXPECT_EQ(PullFor(300), 0u) << "exactly one";
  }
  ASSERT_EQ(cam_->Trigger(0), S_OK);
  EXPECT_EQ(PullFor(500), 0u) << "0 stops";
  ASSERT_EQ(cam_->put_Option(11, 0), S_OK);
  EXPECT_TRUE(VideoAt(log_, log_.Count(kEventImage), 1360, 720)) << "video mode again";
  EXPECT_EQ(log_.Count(kEventError), 0u);
}

}  // namespace
}  // namespace zecam::test
