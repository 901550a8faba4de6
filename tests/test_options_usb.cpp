// Options on an emulated QM01, as the camera sees them: the black level
// reaching the sensor, the sample depth switching the readout while frames
// go on, software-trigger mode holding frames until a trigger, the
// frame-rate limit on a camera that sends frames as fast as they are read,
// the heater without a stream, low noise and the test pattern while live,
// reload and reset, red and blue changing places in the pulled pixels, and
// the queue counts following the pulls and a snap.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/baseimpl.h"
#include "api/model_table.h"
#include "camera_plug.h"
#include "device/model_factories.h"
#include "emulated_bus_test.h"
#include "stream_test_support.h"
#include "usbsim.h"

namespace zecam::test {
namespace {

namespace sim = usbsim;

constexpr uint8_t kBus = 6;
constexpr uint32_t kSmallest = 2;  // 2016 x 1342
constexpr uint16_t kTriggerRegister = 0x0A00;
constexpr uint16_t kWideRegister = 0x0200;

class EmulatedOptions : public EmulatedBusTest {
 protected:
  void TearDown() override {
    if (cam_) cam_->Close();
    EmulatedBusTest::TearDown();
  }

  // Plugs an unpaced QM01 at `address` and opens it at its smallest size.
  BaseImpl& Open(uint8_t address) {
    id_ = sim::PlugUnpaced(kBus, address);
    EXPECT_NE(id_, sim::kNoDevice);
    const ModelDesc* row = FindModelRow(kVendorId, sim::kQM01ProductId);
    const std::string id = sim::CameraId(kBus, address, sim::kQM01ProductId);
    cam_ = CreateQM01(id.c_str(), new Implcfg(row->pub.name, ""), &row->pub);
    EXPECT_NE(cam_, nullptr);
    EXPECT_EQ(cam_->put_eSize(kSmallest), S_OK);
    return *cam_;
  }

  // The same, then pull mode started and a first image pulled.
  BaseImpl& Start(uint8_t address) {
    Open(address);
    EXPECT_EQ(StartPull(*cam_, log_), S_OK);
    EXPECT_TRUE(PullMore(1));
    return *cam_;
  }

  // The journal lines since it was last cleared that contain `text`.
  std::vector<std::string> JournalLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(sim::FormatJournal(sim::Journal(id_)));
    for (std::string line; std::getline(in, line);)
      if (line.find(text) != std::string::npos) lines.push_back(line);
    return lines;
  }

  int32_t Get(uint32_t code) {
    int32_t value = -1;
    EXPECT_EQ(cam_->get_Option(code, &value), S_OK) << code;
    return value;
  }

  // One 24-bit pull; `pulled_` counts those that took an image.
  HRESULT Pull() {
    const HRESULT hr = cam_->PullImageV3(image_.data(), 24, 0, nullptr);
    if (Succeeded(hr)) ++pulled_;
    return hr;
  }

  // Pulls until `count` more images were announced than `from` (now, when
  // not given).
  bool PullMore(size_t count, std::optional<size_t> from = std::nullopt) {
    const size_t until = from.value_or(log_.Count(kEventImage)) + count;
    return Eventually([&] {
      Pull();
      return log_.Count(kEventImage) >= until;
    });
  }

  // Pulls for at least `ms` real milliseconds; the images announced
  // meanwhile.  `elapsed_ms`, when given, is the real time from the first
  // count to the last, which a busy machine can stretch past `ms`.
  size_t PullFor(int ms, int64_t* elapsed_ms = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    const size_t before = log_.Count(kEventImage);
    const auto until = start + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      Pull();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const size_t passed = log_.Count(kEventImage) - before;
    if (elapsed_ms)
      *elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    return passed;
  }

  sim::DeviceId id_ = sim::kNoDevice;
  BaseImpl* cam_ = nullptr;
  EventLog log_;
  int64_t pulled_ = 0;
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
  int64_t elapsed_ms = 0;
  const size_t passed = PullFor(1000, &elapsed_ms);
  // Ten a second, and one the limit had admitted before the count began.
  EXPECT_LE(passed, static_cast<size_t>(elapsed_ms / 100 + 1)) << "in " << elapsed_ms << " ms";
  EXPECT_GE(passed, 1u);
}

// The heater needs no stream: the open device takes the level at once.
TEST_F(EmulatedOptions, HeaterLevelReachesTheOpenCamera) {
  BaseImpl& cam = Open(6);
  EXPECT_EQ(Get(54), 4) << "the highest level";
  ASSERT_EQ(cam.put_Option(55, 2), S_OK);
  EXPECT_EQ(sim::FpgaRegister(id_, 0x2700), 250);
  EXPECT_EQ(sim::FpgaRegister(id_, 0x2500), 1);
  EXPECT_EQ(Get(55), 2);
  EXPECT_EQ(cam.put_Option(55, 5), E_INVALIDARG);
  EXPECT_EQ(Get(55), 2);
}

// Kept while stopped and sent by the start; sent at once while live.
TEST_F(EmulatedOptions, TestPatternIsSentWhileTheStreamRuns) {
  BaseImpl& cam = Open(7);
  sim::ClearJournal(id_);
  EXPECT_EQ(cam.put_Option(40, 3), S_FALSE);
  EXPECT_TRUE(JournalLines("fpga 1c00").empty());
  EXPECT_EQ(Get(40), 3);
  ASSERT_EQ(StartPull(cam, log_), S_OK);
  ASSERT_TRUE(PullMore(1));
  EXPECT_EQ(sim::FpgaRegister(id_, 0x1C00), 3) << "the start sends it";
  sim::ClearJournal(id_);
  ASSERT_EQ(cam.put_Option(40, 5), S_OK);
  EXPECT_EQ(JournalLines("fpga 1c00"), (std::vector<std::string>{"fpga 1c00=0005 r11"}));
}

TEST_F(EmulatedOptions, LowNoiseWhileStreamingReprogramsTheCamera) {
  BaseImpl& cam = Start(8);
  for (const int32_t on : {1 - Get(56), Get(56)}) {
    sim::ClearJournal(id_);
    ASSERT_EQ(cam.put_Option(56, on), S_OK);
    // The mode set-up after it writes the register once more.
    const std::vector<std::string> writes = JournalLines("fpga df00");
    ASSERT_FALSE(writes.empty());
    for (const std::string& w : writes)
      EXPECT_EQ(w, on ? "fpga df00=0001 r11" : "fpga df00=0000 r11");
    EXPECT_EQ(Get(56), on);
    EXPECT_EQ(cam.put_Option(56, on), S_FALSE);
    ASSERT_TRUE(PullMore(3)) << "frames go on";
  }
}

// Reload needs trigger mode; a reset is the device's reset request.
TEST_F(EmulatedOptions, ReloadAndReset) {
  BaseImpl& cam = Open(9);
  EXPECT_EQ(cam.put_Option(47, 1), E_UNEXPECTED) << "video mode";
  int32_t untouched = 77;
  EXPECT_EQ(cam.get_Option(47, &untouched), S_OK);
  EXPECT_EQ(untouched, 77);
  sim::ClearJournal(id_);
  ASSERT_EQ(cam.put_Option(34, 0), S_OK);
  size_t resets = 0;
  for (const sim::JournalEntry& e : sim::Journal(id_))
    if (e.kind == sim::JournalKind::kSetup && e.request == 48) ++resets;
  EXPECT_EQ(resets, 1u);
}

// In the middle row the red bar's pixel has red high and blue low; the
// byte order swaps them in the pulled image.
TEST_F(EmulatedOptions, ByteOrderSwapsRedAndBlueOfPulledPixels) {
  BaseImpl& cam = Start(10);
  const auto red_bar_pixel = [&] {
    VexocamFrameInfoV3 info{};
    std::array<uint8_t, 3> bytes{};
    EXPECT_TRUE(Eventually(
        [&] { return Succeeded(cam.PullImageV3(image_.data(), 24, 0, &info)) && info.width > 0; }));
    const size_t stride = (size_t{info.width} * 3 + 3) / 4 * 4;
    const size_t at = stride * (info.height / 2) + size_t{info.width} * 11 / 16 * 3;
    std::copy_n(image_.begin() + static_cast<std::ptrdiff_t>(at), 3, bytes.begin());
    return bytes;
  };
  const std::array<uint8_t, 3> before = red_bar_pixel();
  EXPECT_GT(before[0], before[2]);
  ASSERT_EQ(cam.put_Option(42, 1), S_OK);
  EXPECT_EQ(Get(42), 1);
  const std::array<uint8_t, 3> after = red_bar_pixel();
  EXPECT_LT(after[0], after[2]);
  EXPECT_EQ(after[0], before[2]);
  EXPECT_EQ(after[2], before[0]);
  ASSERT_TRUE(PullMore(3)) << "frames go on";
  EXPECT_EQ(log_.Count(kEventError), 0u);
}

// Where the frames are.  A frame not handed on is pending: it waits in the
// front buffer or is the one the fill thread holds while it waits for a
// back-end buffer.  A frame handed on was pulled, waits in the back end, is
// a still, or is between its count and the back end (moving).
struct FramePlaces {
  int32_t front = -1, back = -1, held = -1, moving = -1;
};

std::ostream& operator<<(std::ostream& out, const FramePlaces& p) {
  return out << "front " << p.front << ", back " << p.back << ", held " << p.held << ", moving "
             << p.moving;
}

class EmulatedQueueCounts : public EmulatedOptions {
 protected:
  // Reads the places; true once the frames stopped moving: every frame the
  // camera sent was grabbed and every frame handed on reached its place.
  // The image events cannot tell a frame that moves: the fill thread queues
  // an image before it announces it.
  bool Settled(FramePlaces* places) {
    uint32_t grabbed = 0;
    EXPECT_EQ(cam_->get_FrameRate(nullptr, nullptr, &grabbed), S_OK);
    const int32_t pending = Get(62);
    places->front = Get(69);
    places->back = Get(70);
    places->held = pending - places->front;
    const int64_t handed_on = int64_t{grabbed} - pending;
    places->moving = static_cast<int32_t>(handed_on - places->back - pulled_ - stills_);
    return grabbed == sim::FramesSent(id_) && places->moving == 0;
  }

  // Streams unpulled until the back end is full, the fill thread holds the
  // next frame and the front buffer has one, then holds the camera; the
  // frame it was sending then still comes in.
  FramePlaces FillAndHold() {
    FramePlaces now;
    EXPECT_TRUE(Eventually([&] {
      return Settled(&now) && now.back == 3 && now.held == 1 && now.front >= 1;
    })) << now;
    sim::HoldFrames(id_);
    EXPECT_TRUE(Eventually([&] {
      return Settled(&now) && now.front >= 1 && now.back == 3 && now.held == 1;
    })) << now;
    return now;
  }

  int64_t stills_ = 0;
};

// Frames wait in the front buffer while every back-end buffer holds an
// image nobody pulled, and the fill thread waits with the next one for a
// buffer; each pull lets one more through.
TEST_F(EmulatedQueueCounts, QueueCountsFollowThePulls) {
  Start(11);
  FramePlaces now = FillAndHold();
  ASSERT_FALSE(HasFailure());
  const int32_t front = now.front;
  for (int32_t i = 1; i <= front; ++i) {
    ASSERT_EQ(Pull(), S_OK);
    // The held frame takes the place the pull freed, the fill thread takes
    // the next frame off the front buffer.
    ASSERT_TRUE(Eventually([&] {
      return Settled(&now) && now.front == front - i && now.back == 3 && now.held == 1;
    })) << i << ": " << now;
  }
  ASSERT_EQ(Pull(), S_OK);
  ASSERT_TRUE(Eventually([&] {
    return Settled(&now) && now.front == 0 && now.back == 3 && now.held == 0;
  })) << "the last frame held goes in: " << now;
  // Nothing is left to come in.
  for (int32_t left = 2; left >= 0; --left) {
    ASSERT_EQ(Pull(), S_OK);
    EXPECT_EQ(Get(70), left);
  }
  EXPECT_EQ(Get(62), 0);
  sim::HoldFrames(id_, false);
  ASSERT_TRUE(PullMore(2)) << "the stream goes on";
}

// A snap while the fill thread waits with a frame for a back-end buffer:
// the frame goes back to the front buffer and becomes the still, and is
// counted handed on once.
TEST_F(EmulatedQueueCounts, AFrameServingASnapIsCountedOnce) {
  BaseImpl& cam = Start(13);
  FramePlaces now = FillAndHold();
  ASSERT_FALSE(HasFailure());
  const int32_t front = now.front;
  ASSERT_EQ(cam.SnapR(kSmallest, 1, 0, nullptr), S_OK);
  ASSERT_TRUE(log_.WaitFor(kEventStillImage, 1));
  ++stills_;
  ASSERT_TRUE(Eventually([&] {
    return Settled(&now) && now.front == front - 1 && now.back == 3 && now.held == 1;
  })) << now;
  VexocamFrameInfoV3 info{};
  ASSERT_EQ(cam.PullStillImageV3(image_.data(), 24, 0, &info), S_OK);
  EXPECT_EQ(info.width, 2016u);
  EXPECT_EQ(info.height, 1342u);
  for (int32_t i = 0; i < front; ++i) {
    ASSERT_EQ(Pull(), S_OK);
    ASSERT_TRUE(Eventually([&] { return Settled(&now) && now.back == 3; })) << now;
  }
  EXPECT_EQ(now.front, 0);
  EXPECT_EQ(now.held, 0);
  sim::HoldFrames(id_, false);
  ASSERT_TRUE(PullMore(2)) << "the stream goes on";
}

// The bulk read takes a new no-packet time-out while it runs.
TEST_F(EmulatedOptions, NoPacketTimeOutChangesWhileFramesAreRead) {
  BaseImpl& cam = Start(12);
  for (int32_t ms : {500, 900, 600, 2000}) {
    EXPECT_EQ(cam.put_Option(43, ms), S_OK);
    ASSERT_TRUE(PullMore(1));
  }
  EXPECT_EQ(Get(43), 2000);
  int32_t packets = 0;
  ASSERT_EQ(cam.get_Option(71, &packets), S_OK);
  EXPECT_GT(packets, 0);
}

}  // namespace
}  // namespace zecam::test
