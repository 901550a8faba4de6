// The 5440 x 3648 family streaming on the emulated bus through the camera
// instance: a still at a resolution of its own while the full frame
// streams (the sensor switches to the still's mode and back, and the video
// goes on at its size), and a V2 region in a binned mode, which streams at
// its own size.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/image_geometry.h"
#include "emulated_bus_test.h"
#include "qm02_family_test_support.h"
#include "stream_test_support.h"

namespace zecam::test {
namespace {

namespace sim = usbsim;

constexpr uint8_t kBus = 5;

class FamilyStream : public EmulatedBusTest {
 protected:
  void TearDown() override {
    if (cam_) cam_->Close();
    EmulatedBusTest::TearDown();
  }

  // Plugs an unpaced camera of `model` and opens it at resolution `index`;
  // null when it did not open.
  BaseImpl* Open(const FamilyModel& model, uint32_t index) {
    sim::RemoveAllDevices();
    sim::DeviceConfig config;
    config.model = model.class_name;
    id_ = sim::PlugUnpaced(kBus, 3, config);
    EXPECT_NE(id_, sim::kNoDevice);
    const ModelDesc* row = FindModelRow(kVendorId, model.pid);
    const std::string id = sim::CameraId(kBus, 3, model.pid);
    cam_ = model.factory(id.c_str(), new Implcfg(model.display_name, ""), &row->pub);
    EXPECT_NE(cam_, nullptr);
    if (cam_) {
      EXPECT_EQ(cam_->put_eSize(index), S_OK);
    }
    return cam_;
  }

  // Pulls video images until one of `width` x `height` arrives after
  // `events` image events; false when none does within the patience.
  bool VideoAt(EventLog& log, size_t events, uint32_t width, uint32_t height) {
    std::vector<uint8_t> image(PaddedStride(width, 24) * height);
    VexocamFrameInfoV3 info{};
    return Eventually([&] {
      return cam_->PullImageV3(image.data(), 24, -1, &info) == S_OK && info.width == width &&
             info.height == height && log.Count(kEventImage) > events;
    });
  }

  sim::DeviceId id_ = sim::kNoDevice;
  BaseImpl* cam_ = nullptr;
};

// Streaming the full frame, a snap at the 1824 x 1216 resolution (index 3
// of the V3 and V2 models, index 2 of QM04) arrives at that size; the full
// frames go on after it.
TEST_F(FamilyStream, StillAtTheSmallestResolutionWhileTheFullFrameStreams) {
  struct Case {
    const FamilyModel* model;
    uint32_t still;
  };
  for (const Case& c : {Case{&kQM02Model, 3}, Case{&kQM03Model, 3}, Case{&kQM04Model, 2}}) {
    SCOPED_TRACE(c.model->class_name);
    ASSERT_NE(Open(*c.model, 0), nullptr);
    BaseImpl& cam = *cam_;
    EventLog log;
    ASSERT_EQ(StartPull(cam, log), S_OK);
    ASSERT_TRUE(VideoAt(log, 0, 5440, 3648));
    ASSERT_EQ(cam.SnapR(c.still, 1, 0, nullptr), S_OK);
    ASSERT_TRUE(log.WaitFor(kEventStillImage));
    std::vector<uint8_t> still(PaddedStride(1824, 24) * 1216);
    VexocamFrameInfoV3 info{};
    ASSERT_EQ(cam.PullStillImageV3(still.data(), 24, -1, &info), S_OK);
    EXPECT_EQ(info.width, 1824u);
    EXPECT_EQ(info.height, 1216u);
    // The scene's first colour bar is white: the still is a whole frame of
    // its mode, not a slice of a full one.
    const size_t top_row = (1216 - 1) * PaddedStride(1824, 24);  // images are bottom-up
    EXPECT_GT(still[top_row + 3 * 8], 150);
    EXPECT_GT(still[top_row + 3 * 8 + 1], 150);
    EXPECT_EQ(sim::FpgaRegister(id_, 0x2000), 0) << "back in the full mode";
    EXPECT_TRUE(VideoAt(log, log.Count(kEventImage), 5440, 3648));
    EXPECT_EQ(log.Count(kEventError), 0u);
    cam_->Close();
    cam_ = nullptr;
  }
}

// A region of 480 x 600 in the 2 x 2 binned mode of a V2 camera streams at
// that size: the emulated camera reads the window in the mode's units.
TEST_F(FamilyStream, RegionInABinnedModeStreamsAtItsSize) {
  ASSERT_NE(Open(kQM03Model, 2), nullptr);
  BaseImpl& cam = *cam_;
  const Rect region = cam.dev->NormalizeRoi(Rect{96, 48, 576, 648});
  ASSERT_EQ(region, (Rect{96, 48, 576, 648}));
  cam.dev->roi = cam.dev->roi_normalized = region;
  EventLog log;
  ASSERT_EQ(StartPull(cam, log), S_OK);
  EXPECT_EQ(sim::FpgaRegister(id_, 0xA200), 480 / 6);
  EXPECT_TRUE(VideoAt(log, 1, 480, 600));
  EXPECT_EQ(log.Count(kEventError), 0u);
}

}  // namespace
}  // namespace zecam::test
