// Cameras QM13, QM14, QM15 and QM18 streaming on the emulated bus through
// the camera instance: each starts at the full frame, switches resolution
// (stop, new index, start) and delivers images of the new size, without
// error events.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/image_geometry.h"
#include "emulated_bus_test.h"
#include "sensor_models_test_support.h"
#include "stream_test_support.h"

namespace zecam::test {
namespace {

namespace sim = usbsim;

constexpr uint8_t kBus = 5;

class SensorModelStream : public EmulatedBusTest {
 protected:
  void TearDown() override {
    if (cam_) cam_->Close();
    EmulatedBusTest::TearDown();
  }

  BaseImpl* Open(const SensorModel& model) {
    sim::RemoveAllDevices();
    sim::DeviceConfig config;
    config.model = model.class_name;
    id_ = sim::PlugUnpaced(kBus, 3, config);
    EXPECT_NE(id_, sim::kNoDevice);
    const ModelDesc* row = FindModelRow(kVendorId, model.pid);
    const std::string id = sim::CameraId(kBus, 3, model.pid);
    cam_ = model.factory(id.c_str(), new Implcfg(model.display_name, ""), &row->pub);
    EXPECT_NE(cam_, nullptr);
    return cam_;
  }

  // Pulls video images until one of `width` x `height` arrives after
  // `events` image events; images of the old size may come first, so the
  // buffer holds the largest.
  bool VideoAt(EventLog& log, size_t events, uint32_t width, uint32_t height) {
    const ResolutionEntry& full = cam_->modelDesc.res_table[0];
    std::vector<uint8_t> image(PaddedStride(full.width, 24) * full.height);
    VexocamFrameInfoV3 info{};
    return Eventually([&] {
      return cam_->PullImageV3(image.data(), 24, -1, &info) == S_OK && info.width == width &&
             info.height == height && log.Count(kEventImage) > events;
    });
  }

  sim::DeviceId id_ = sim::kNoDevice;
  BaseImpl* cam_ = nullptr;
};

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
