// Options on a streaming emulated QM01, as the camera sees them: the black
// level reaching the sensor, the sample depth switching the readout while
// frames go on, software-trigger mode holding frames until a trigger, and
// the frame-rate limit on a camera that sends frames as fast as they are
// read.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/baseimpl.h"
#include "api/model_table.h"
#include "camera_plug.h"
#include "device/model_factories.h"
#include "stream_test_support.h"
#include "usbsim.h"

namespace zecam::test {
namespace {

namespace sim = usbsim;

constexpr uint8_t kBus = 6;
constexpr uint32_t kSmallest = 2;  // 2016 x 1342
constexpr uint16_t kTriggerRegister = 0x0A00;
constexpr uint16_t kWideRegister = 0x0200;

class EmulatedOptions : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    // Control requests time out after a second of library time: real time
    // keeps them clear of a loaded machine's delays.
    clk::SetSpeedupForTesting(1);
    sim::RemoveAllDevices();
  }
  void TearDown() override {
    if (cam_) cam_->Close();
    sim::RemoveAllDevices();
    StreamTest::TearDown();
  }

  // Plugs an unpaced QM01 at `address`, opens it at its smallest size and
  // starts pull mode.
  BaseImpl& Start(uint8_t address) {
    id_ = sim::PlugUnpaced(kBus, address);
    EXPECT_NE(id_, sim::kNoDevice);
    const ModelDesc* row = FindModelRow(kVendorId, sim::kQM01ProductId);
    const std::string id = sim::CameraId(kBus, address, sim::kQM01ProductId);
    cam_ = CreateQM01(id.c_str(), new Implcfg(row->pub.name, ""), &row->pub);
    EXPECT_NE(cam_, nullptr);
    EXPECT_EQ(cam_->put_eSize(kSmallest), S_OK);
    EXPECT_EQ(StartPull(*cam_, log_), S_OK);
    EXPECT_TRUE(PullMore(1));
    return *cam_;
  }

  // Pulls until `count` more images were announced than `from` (now, when
  // not given).
  bool PullMore(size_t count, std::optional<size_t> from = std::nullopt) {
    const size_t until = from.value_or(log_.Count(kEventImage)) + count;
    return Eventually([&] {
      cam_->PullImageV3(image_.data(), 24, 0, nullptr);
      return log_.Count(kEventImage) >= until;
    });
  }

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

  sim::DeviceId id_ = sim::kNoDevice;
  BaseImpl* cam_ = nullptr;
  EventLog log_;
  std::vector<uint8_t> image_ = std::vector<uint8_t>(2016 * 1342 * 8);
};

// 31 in 8-bit units is 1984 on the 14-bit sensor, which takes 8-bit
// readout levels as 31 x 64 + 32 = 0x7E0.
TEST_F(EmulatedOptions, BlackLevelReachesTheSensorWhileStreaming) {
  BaseImpl& cam = Start(2);
  ASSERT_EQ(cam.put_Option(21, 31), S_OK);
  EXPECT_EQ(sim::SensorRegister(id_, 0x5C), 0xE0);
  EXPECT_EQ(sim::SensorRegister(id_, 0x5D), 0x07);
  int32_t level = 0;
  ASSERT_EQ(cam.get_Option(21, &level), S_OK);
  EXPECT_EQ(level, 31);
  ASSERT_EQ(cam.get_Option(0x80000015u, &level), S_OK);
  EXPECT_EQ(level, 1984);
  EXPECT_EQ(cam.put_Option(21, 32), E_INVALIDARG);
}

TEST_F(EmulatedOptions, BitDepthSwitchesTheReadoutAndFramesGoOn) {
  BaseImpl& cam = Start(3);
  ASSERT_EQ(cam.put_Option(6, 1), S_OK);
  EXPECT_EQ(sim::FpgaRegister(id_, kWideRegister), 1);
  ASSERT_TRUE(PullMore(3));
  ASSERT_EQ(cam.put_Option(6, 0), S_OK);
  EXPECT_EQ(sim::FpgaRegister(id_, kWideRegister), 0);
  ASSERT_TRUE(PullMore(3));
  EXPECT_EQ(log_.Count(kEventError), 0u);
}

TEST_F(EmulatedOptions, SoftwareTriggerModeHoldsFramesUntilTriggered) {
  BaseImpl& cam = Start(4);
  ASSERT_EQ(cam.put_Option(11, 1), S_OK);
  EXPECT_EQ(sim::FpgaRegister(id_, kTriggerRegister), 0);
  EXPECT_EQ(PullFor(300), 0u) << "no frame without a trigger";
  const size_t held = log_.Count(kEventImage);
  ASSERT_EQ(Api(cam).Trigger(1), S_OK);
  ASSERT_TRUE(PullMore(1, held));
  EXPECT_EQ(PullFor(300), 0u) << "exactly one";
  EXPECT_EQ(log_.Count(kEventImage), held + 1);
  ASSERT_EQ(cam.put_Option(11, 0), S_OK);
  ASSERT_TRUE(PullMore(3)) << "video mode again";
}

TEST_F(EmulatedOptions, FrameRateLimitHoldsAnUnpacedCamera) {
  BaseImpl& cam = Start(5);
  ASSERT_EQ(cam.put_Option(17, 10), S_OK);
  // A frame the fill thread took before the limit.
  ASSERT_TRUE(PullMore(1));
  const size_t passed = PullFor(1000);
  EXPECT_LE(passed, 11u);
  EXPECT_GE(passed, 1u);
}

}  // namespace
}  // namespace zecam::test
