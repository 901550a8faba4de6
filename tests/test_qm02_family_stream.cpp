// The 5440 x 3648 family streaming on the emulated bus through the camera
// instance: a still at a resolution of its own while the full frame
// streams (the sensor switches to the still's mode and back, and the video
// goes on at its size), and a V2 region in a binned mode, which streams at
// its own size.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/image_geometry.h"
#include "model_stream_test.h"
#include "qm02_family_test_support.h"
#include "stream_test_support.h"

namespace zecam::test {
namespace {

namespace sim = usbsim;

class FamilyStream : public ModelStreamTest {
 protected:
  // Opens an unpaced camera of `model` at resolution `index`; null when it
  // did not open.
  BaseImpl* OpenAt(const FamilyModel& model, uint32_t index) {
    if (Open(model)) {
      EXPECT_EQ(cam_->put_eSize(index), S_OK);
    }
    return cam_;
  }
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
    ASSERT_NE(OpenAt(*c.model, 0), nullptr);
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
  ASSERT_NE(OpenAt(kQM03Model, 2), nullptr);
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
