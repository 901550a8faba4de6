// Cameras QM13, QM14, QM15 and QM18 streaming on the emulated bus through
// the camera instance: each starts at the full frame, switches resolution
// (stop, new index, start) and delivers images of the new size, without
// error events; a region set while it streams gives images of the region.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/image_geometry.h"
#include "model_stream_test.h"
#include "sensor_models_test_support.h"
#include "stream_test_support.h"

namespace zecam::test {
namespace {

using SensorModelStream = ModelStreamTest;

TEST_F(SensorModelStream, ResolutionSwitchDeliversTheNewSize) {
  struct Case {
    const SensorModel* model;
    uint32_t full_width, full_height, small_width, small_height;
  };
  const Case cases[] = {{&kQM13, 5440, 3648, 1824, 1216},
                        {&kQM14, 5440, 3648, 1824, 1216},
                        {&kQM15, 4128, 2808, 1360, 720},
                        {&kQM18, 4128, 2808, 1360, 720}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model->class_name);
    ASSERT_NE(Open(*c.model), nullptr);
    ASSERT_EQ(cam_->put_eSize(0), S_OK);
    EventLog log;
    ASSERT_EQ(StartPull(*cam_, log), S_OK);
    ASSERT_TRUE(VideoAt(log, 0, c.full_width, c.full_height));
    ASSERT_EQ(cam_->Stop(), S_OK);
    ASSERT_EQ(cam_->put_eSize(3), S_OK);
    ASSERT_EQ(StartPull(*cam_, log), S_OK);
    EXPECT_TRUE(VideoAt(log, log.Count(kEventImage), c.small_width, c.small_height));
    EXPECT_EQ(log.Count(kEventError), 0u);
    cam_->Close();
    cam_ = nullptr;
  }
}

// A region set while the camera streams takes effect on the next images.
TEST_F(SensorModelStream, RegionChangeWhileStreaming) {
  for (const SensorModel* model : {&kQM13, &kQM14, &kQM15, &kQM18}) {
    SCOPED_TRACE(model->class_name);
    ASSERT_NE(Open(*model), nullptr);
    ASSERT_EQ(cam_->put_eSize(1), S_OK);
    EventLog log;
    ASSERT_EQ(StartPull(*cam_, log), S_OK);
    ASSERT_TRUE(VideoAt(log, 0, 4096, 2160));
    ASSERT_EQ(Api(*cam_).put_Roi(256, 128, 640, 480), S_OK);
    EXPECT_TRUE(VideoAt(log, log.Count(kEventImage), 640, 480));
    EXPECT_EQ(log.Count(kEventError), 0u);
    cam_->Close();
    cam_ = nullptr;
  }
}

}  // namespace
}  // namespace zecam::test
