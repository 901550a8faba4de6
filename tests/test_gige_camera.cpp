// Network cameras through the library's exports, beside an emulated USB
// camera: enumeration lists the USB camera only, DllGigeEnable's callback
// tells of each network camera, which then opens by "~" and its name and
// streams through the camera instance (pull in RAW mode with the scene's
// pixels and running sequence numbers, push with the trailer items in the
// whole frame information), a
// second handle cannot stream the same camera, camera events reach the
// caller, a camera that vanishes or falls silent mid-stream ends it with
// exactly one 0x81, and start and stop repeat while events arrive.
//
// One emulator and one manager serve the whole program (the manager lives
// until the process ends); each test uses cameras of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/clock.h"
#include "api/gige_enable.h"
#include "api/handle.h"
#include "api/hresult.h"
#include "api/ivexocam.h"
#include "api/zecam.h"
#include "camera_plug.h"
#include "device/gige_adapter.h"
#include "device/gige_command.h"
#include "device/gige_manager.h"
#include "device/gige_protocol.h"
#include "emulated_bus_test.h"
#include "eventually.h"
#include "gigesim.h"
#include "scene.h"

namespace zecam {
namespace {

using test::Eventually;

constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr int32_t kOptionRaw = 4;
constexpr int32_t kOptionDeviceReset = 34;
constexpr uint32_t kEventImage = 4;
constexpr uint32_t kEventError = 0x80;
constexpr uint32_t kEventGone = 0x81;

gigesim::CameraConfig Camera(const std::string& name, const std::string& ip) {
  gigesim::CameraConfig c;
  c.name = name;
  c.ip = ip;
  c.resolutions = {{kWidth, kHeight}, {320, 240}};
  c.fps = 60;
  c.trailer = 24;
  return c;
}

const char* const kCameras[] = {"gcam1",   "gcam2",   "gdup",  "gevents", "gvanish",
                                "gsilent", "gcycles", "gpush", "gmute"};

struct Network {
  std::unique_ptr<gigesim::Emulator> emulator;
  std::atomic<int> callbacks{0};
  HRESULT enabled = E_UNEXPECTED;
};

Network& Net() {
  static Network net;
  return net;
}

void CountCallback(void* context) { ++static_cast<Network*>(context)->callbacks; }

// Serves every camera of the program and enables the network cameras once.
void EnableOnce() {
  Network& net = Net();
  if (net.emulator) return;
  gigesim::EmulatorOptions options;
  options.discovery_port = 0;
  options.now_ms = [] { return clk::NowMs(); };
  net.emulator = std::make_unique<gigesim::Emulator>(options);
  int n = 90;
  for (const char* name : kCameras) {
    std::string error;
    ASSERT_TRUE(net.emulator->AddCamera(Camera(name, "127.0.0." + std::to_string(n++)), &error))
        << error;
  }
  net.emulator->Start();
  gige::AdapterSeam seam;
  seam.adapters = {{"127.0.0.1", 1500, "lo"}};
  seam.destination_ip = "127.255.255.255";
  seam.destination_port = net.emulator->discovery_port();
  gige::SetAdaptersForTesting(seam);
  net.enabled = DllGigeEnable(CountCallback, &net);
  ASSERT_EQ(net.enabled, S_OK);
  // The first broadcast goes out a second after the start.
  clk::AdvanceForTesting(gige::kBroadcastPeriodMs);
  ASSERT_TRUE(
      Eventually([&] { return net.callbacks.load() >= static_cast<int>(std::size(kCameras)); }));
}

class NetworkEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    GigeFini();
    if (Net().emulator) Net().emulator->Stop();
    gige::SetAdaptersForTesting(std::nullopt);
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new NetworkEnvironment);

// Events and images of one handle, as its callbacks hear them.
struct Heard {
  std::mutex mutex;
  std::vector<uint32_t> events;
  std::vector<VexocamFrameInfoV3> infos;
  std::vector<std::vector<uint8_t>> images;

  size_t Count(uint32_t code) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<size_t>(std::count(events.begin(), events.end(), code));
  }
  size_t Others() {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<size_t>(
        std::count_if(events.begin(), events.end(), [](uint32_t e) { return e != kEventImage; }));
  }
};

void OnEvent(uint32_t event, void* context) {
  auto* heard = static_cast<Heard*>(context);
  std::lock_guard<std::mutex> lock(heard->mutex);
  heard->events.push_back(event);
}

void OnPush(const void* image, const VexocamFrameInfoV3* info, int, void* context) {
  auto* heard = static_cast<Heard*>(context);
  if (!image || !info) return;
  std::lock_guard<std::mutex> lock(heard->mutex);
  heard->infos.push_back(*info);
  if (heard->images.size() < 2)
    heard->images.emplace_back(static_cast<const uint8_t*>(image),
                               static_cast<const uint8_t*>(image) + kWidth * kHeight);
}

// Pulls `count` raw video images (8-bit samples) with their information.
bool PullRaw(HZecam h, size_t count, std::vector<std::vector<uint8_t>>* images,
             std::vector<VexocamFrameInfoV3>* infos) {
  std::vector<uint8_t> image(kWidth * kHeight);
  return Eventually([&] {
    VexocamFrameInfoV3 info{};
    while (Zecam_PullImageV3(h, image.data(), 0, 8, 0, &info) == S_OK) {
      if (images) images->push_back(image);
      if (infos) infos->push_back(info);
      if ((infos ? infos->size() : images->size()) >= count) return true;
    }
    return false;
  });
}

class GigeCamera : public test::EmulatedBusTest {
 protected:
  void TearDown() override {
    for (HZecam h : open_) Zecam_Close(h);
    EmulatedBusTest::TearDown();
  }
  HZecam Open(const std::string& name) {
    HZecam h = Zecam_Open(("~" + name).c_str());
    if (h) open_.push_back(h);
    return h;
  }
  void Close(HZecam h) {
    open_.erase(std::remove(open_.begin(), open_.end(), h), open_.end());
    Zecam_Close(h);
  }
  std::vector<HZecam> open_;
};

// Declared first: in a run of the whole program it comes before any test
// enables the network cameras.
TEST_F(GigeCamera, BeforeEnablingNoNetworkCameraOpens) {
  if (GigeManager() != nullptr) GTEST_SKIP() << "network cameras already enabled";
  EXPECT_EQ(Zecam_Open("~gcam1"), nullptr);
  EXPECT_EQ(Zecam_Open("~"), nullptr);
}

TEST_F(GigeCamera, EnumerationListsUsbCamerasOnlyAndEachNetworkCameraCallsBackOnce) {
  usbsim::PlugUnpaced(1, 4);
  EnableOnce();
  EXPECT_EQ(Net().callbacks.load(), static_cast<int>(std::size(kCameras)));
  // Another second: the cameras answer again and nothing is called back.
  clk::AdvanceForTesting(gige::kBroadcastPeriodMs);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Net().callbacks.load(), static_cast<int>(std::size(kCameras)));
  VexocamDeviceV2 list[ZECAM_MAX];
  ASSERT_EQ(Zecam_EnumV2(list), 1u);
  EXPECT_EQ(std::string(list[0].id), usbsim::CameraId(1, 4, usbsim::kQM01ProductId));
  EXPECT_EQ(Zecam_OpenByIndex(1), nullptr);
}

TEST_F(GigeCamera, UnknownAndEmptyNamesDoNotOpen) {
  EnableOnce();
  EXPECT_EQ(Zecam_Open("~nobody"), nullptr);
  EXPECT_EQ(Zecam_Open("~"), nullptr);
  EXPECT_EQ(Zecam_Open("@~"), nullptr);
  EXPECT_NE(Open("gcam2"), nullptr);
}

// The camera object exists only once the camera answered the open request.
TEST_F(GigeCamera, ACameraThatDoesNotAnswerTheOpenDoesNotOpen) {
  EnableOnce();
  Net().emulator->SetSilent("gmute", true);
  EXPECT_EQ(Zecam_Open("~gmute"), nullptr);
  Net().emulator->SetSilent("gmute", false);
  EXPECT_NE(Open("gmute"), nullptr);
}

TEST_F(GigeCamera, PullsRawScenesWithRunningSequenceNumbers) {
  EnableOnce();
  HZecam h = Open("gcam1");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(Zecam_put_Option(h, kOptionRaw, 1), S_OK);
  Heard heard;
  // S_OK, as from a USB camera: callers test the start for S_OK.
  ASSERT_EQ(Zecam_StartPullModeWithCallback(h, OnEvent, &heard), S_OK);
  std::vector<std::vector<uint8_t>> images;
  std::vector<VexocamFrameInfoV3> infos;
  ASSERT_TRUE(PullRaw(h, 30, &images, &infos));
  for (size_t i = 0; i < infos.size(); ++i) {
    SCOPED_TRACE(i);
    const VexocamFrameInfoV3& info = infos[i];
    EXPECT_EQ(info.width, kWidth);
    EXPECT_EQ(info.height, kHeight);
    ASSERT_TRUE(info.flag & ZECAM_FRAMEINFO_FLAG_SEQ);
    if (i > 0) {
      EXPECT_GT(info.seq, infos[i - 1].seq);
    }
    // The scene of the frame the camera numbered.
    const std::vector<uint8_t>& image = images[i];
    size_t wrong = 0;
    for (uint32_t y = 0; y < kHeight; y += 7)
      for (uint32_t x = 0; x < kWidth; x += 5)
        wrong += image[size_t{y} * kWidth + x] !=
                 scene::SceneSample(scene::SensorLayout::kRGGB, 8, info.seq, x, y, kWidth, kHeight);
    EXPECT_EQ(wrong, 0u);
  }
  // The sequence runs without gaps while the pulls keep up.
  EXPECT_GE(infos.back().seq - infos.front().seq, 29u);
  EXPECT_EQ(Zecam_Stop(h), S_OK);
  EXPECT_EQ(heard.Count(kEventError) + heard.Count(kEventGone), 0u);
}

// Processed images and stills: a network camera has no still resolution of
// its own, so a still is a frame of the video resolution.
TEST_F(GigeCamera, ProcessedImagesAndStillsAtTheVideoResolution) {
  EnableOnce();
  HZecam h = Open("gcam2");
  ASSERT_NE(h, nullptr);
  Heard heard;
  ASSERT_TRUE(Succeeded(Zecam_StartPullModeWithCallback(h, OnEvent, &heard)));
  std::vector<uint8_t> image(kWidth * kHeight * 3);
  VexocamFrameInfoV3 info{};
  ASSERT_TRUE(
      Eventually([&] { return Zecam_PullImageV3(h, image.data(), 0, 24, 0, &info) == S_OK; }));
  EXPECT_EQ(info.width, kWidth);
  EXPECT_EQ(info.height, kHeight);
  EXPECT_NE(*std::min_element(image.begin(), image.end()),
            *std::max_element(image.begin(), image.end()));
  ASSERT_EQ(Zecam_Snap(h, 0xFFFFFFFF), S_OK);
  // Video images are pulled meanwhile: unpulled ones hold the delivery up.
  ASSERT_TRUE(Eventually([&] {
    Zecam_PullImageV3(h, image.data(), 0, 24, 0, nullptr);
    return heard.Count(5) == 1;
  }));
  VexocamFrameInfoV3 still{};
  ASSERT_EQ(Zecam_PullImageV3(h, image.data(), 1, 24, 0, &still), S_OK);
  EXPECT_EQ(still.width, kWidth);
  EXPECT_EQ(still.height, kHeight);
  EXPECT_TRUE(still.flag & ZECAM_FRAMEINFO_FLAG_STILL);
  EXPECT_EQ(Zecam_Stop(h), S_OK);
}

TEST_F(GigeCamera, PushedFramesCarryTheTrailerItems) {
  EnableOnce();
  HZecam h = Open("gpush");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(Zecam_put_Option(h, kOptionRaw, 1), S_OK);
  Heard heard;
  // The push with the whole frame information, as the interface offers it.
  ASSERT_EQ(CameraOf(h)->StartPushModeV3(nullptr, nullptr, OnPush, nullptr, nullptr, &heard,
                                         OnEvent, &heard, 0),
            S_OK);
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lock(heard.mutex);
    return heard.infos.size() >= 10;
  }));
  ASSERT_EQ(Zecam_Stop(h), S_OK);
  std::lock_guard<std::mutex> lock(heard.mutex);
  for (const VexocamFrameInfoV3& info : heard.infos) {
    SCOPED_TRACE(info.seq);
    EXPECT_EQ(info.flag & 0x3F, 0x3Fu);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
    const gigesim::TrailerItems items = gigesim::TrailerItemsOf(info.seq);
    EXPECT_EQ(gige::GetLe32(bytes + 24), items.item2);
    EXPECT_EQ(gige::GetLe32(bytes + 28), items.item5);
    EXPECT_EQ(static_cast<int16_t>(gige::GetLe16(bytes + 32)), items.item3);
    EXPECT_EQ(static_cast<int16_t>(gige::GetLe16(bytes + 34)), items.item4);
    EXPECT_GT(info.timestamp, 0u);
  }
  EXPECT_EQ(heard.images[0][1], scene::SceneSample(scene::SensorLayout::kRGGB, 8,
                                                   heard.infos[0].seq, 1, 0, kWidth, kHeight));
}

TEST_F(GigeCamera, ASecondHandleCannotStreamTheSameCameraAndTheFirstStreamsOn) {
  EnableOnce();
  HZecam first = Open("gdup");
  HZecam second = Open("gdup");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(Zecam_put_Option(first, kOptionRaw, 1), S_OK);
  Heard heard1, heard2;
  ASSERT_TRUE(Succeeded(Zecam_StartPullModeWithCallback(first, OnEvent, &heard1)));
  std::vector<VexocamFrameInfoV3> before;
  ASSERT_TRUE(PullRaw(first, 3, nullptr, &before));
  EXPECT_EQ(Zecam_StartPullModeWithCallback(second, OnEvent, &heard2), E_BUSY);
  Close(second);
  std::vector<VexocamFrameInfoV3> infos;
  ASSERT_TRUE(PullRaw(first, 10, nullptr, &infos));
  EXPECT_EQ(Zecam_Stop(first), S_OK);
}

TEST_F(GigeCamera, CameraEventsReachTheCaller) {
  EnableOnce();
  HZecam h = Open("gevents");
  ASSERT_NE(h, nullptr);
  Heard heard;
  ASSERT_TRUE(Succeeded(Zecam_StartPullModeWithCallback(h, OnEvent, &heard)));
  Net().emulator->SendEvent("gevents", 0x4001, 7);
  ASSERT_TRUE(Eventually([&] { return heard.Count(0x4001) == 1; }));
  // Codes of the library's own never do.
  Net().emulator->SendEvent("gevents", 0x1000001, 0);
  Net().emulator->SendEvent("gevents", 0x4002, 0);
  ASSERT_TRUE(Eventually([&] { return heard.Count(0x4002) == 1; }));
  EXPECT_EQ(heard.Count(0x1000001), 0u);
  EXPECT_EQ(Zecam_Stop(h), S_OK);
}

// With the callback thread off, events reach the caller on the camera's
// own threads (here the manager's): stopping or closing the camera there
// would wait for the thread itself, so Stop is refused and Close does
// nothing (ASan would see the camera used after a close that went ahead).
struct SelfStop {
  HZecam h = nullptr;
  std::atomic<int> tries{0};
  std::atomic<HRESULT> stopped{S_OK};
  std::atomic<bool> done{false};
};

void StopFromEvent(uint32_t event, void* context) {
  auto* self = static_cast<SelfStop*>(context);
  if (event != 0x4005 || self->tries++ > 0) return;
  self->stopped = CameraOf(self->h)->Stop();
  Zecam_Close(self->h);
  self->done = true;
}

TEST_F(GigeCamera, StopAndCloseFromAnEventOnTheCamerasThreadAreRefused) {
  EnableOnce();
  HZecam h = Open("gevents");
  ASSERT_NE(h, nullptr);
  constexpr int32_t kOptionCallbackThread = 48;
  ASSERT_EQ(Zecam_put_Option(h, kOptionCallbackThread, 0), S_OK);
  SelfStop self;
  self.h = h;
  ASSERT_TRUE(Succeeded(Zecam_StartPullModeWithCallback(h, StopFromEvent, &self)));
  Net().emulator->SendEvent("gevents", 0x4005, 0);
  // Wait for the handler to finish, not to start: it stores its answer last.
  // Where an event was lost shows in what the camera counted.
  ASSERT_TRUE(Eventually([&] { return self.done.load(); }))
      << "handler entered " << self.tries.load() << " times; the camera sent "
      << Net().emulator->CountersOf("gevents").events << " events and had "
      << Net().emulator->CountersOf("gevents").acks_good << " acknowledged";
  EXPECT_EQ(self.stopped.load(), E_WRONG_THREAD);
  // Still streaming.
  std::vector<uint8_t> image(kWidth * kHeight * 3);
  EXPECT_TRUE(
      Eventually([&] { return Zecam_PullImageV3(h, image.data(), 0, 24, 0, nullptr) == S_OK; }));
  EXPECT_EQ(Zecam_Stop(h), S_OK);
}

// A camera that stops answering mid-stream: exactly one 0x81 once it has
// been quiet for the silence time, no 0x80, and stop and close still work.
void EndsWithOneGone(GigeCamera* test, const std::string& name, bool vanish) {
  HZecam h = Zecam_Open(("~" + name).c_str());
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(Zecam_put_Option(h, kOptionRaw, 1), S_OK);
  Heard heard;
  ASSERT_TRUE(Succeeded(Zecam_StartPullModeWithCallback(h, OnEvent, &heard)));
  std::vector<VexocamFrameInfoV3> infos;
  ASSERT_TRUE(PullRaw(h, 5, nullptr, &infos));
  gigesim::Faults faults;
  // Counted from the first start message; the stream has run for longer.
  if (vanish)
    faults.vanish_after_ms = 1;
  else
    faults.silent_after_ms = 1;
  Net().emulator->SetFaults(name, faults);
  ASSERT_TRUE(Eventually(
      [&] { return vanish ? Net().emulator->Vanished(name) : Net().emulator->Silent(name); }));
  // Commands now go nowhere (a vanished camera refuses them): no event.
  const size_t others = heard.Others();
  for (int i = 0; i < 5; ++i) Zecam_put_Option(h, kOptionDeviceReset, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(heard.Others(), others);
  clk::AdvanceForTesting(gige::kSilenceMs + 1);
  ASSERT_TRUE(Eventually([&] { return heard.Count(kEventGone) == 1; }));
  // Later silence checks raise nothing more.
  clk::AdvanceForTesting(gige::kSilenceMs + 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(heard.Count(kEventGone), 1u);
  EXPECT_EQ(heard.Count(kEventError), 0u);
  EXPECT_EQ(heard.Others(), others + 1);
  EXPECT_EQ(Zecam_Stop(h), S_OK);
  Zecam_Close(h);
  (void)test;
}

TEST_F(GigeCamera, AVanishedCameraEndsTheStreamWithOneGoneEvent) {
  EnableOnce();
  EndsWithOneGone(this, "gvanish", true);
}

TEST_F(GigeCamera, ASilentCameraEndsTheStreamWithOneGoneEvent) {
  EnableOnce();
  EndsWithOneGone(this, "gsilent", false);
}

TEST_F(GigeCamera, StartAndStopRepeatWhileTheCameraSendsEvents) {
  EnableOnce();
  HZecam h = Open("gcycles");
  ASSERT_NE(h, nullptr);
  Heard heard;
  std::atomic<bool> sending{true};
  std::thread events([&] {
    while (sending.load()) {
      Net().emulator->SendEvent("gcycles", 0x4003, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(Succeeded(Zecam_StartPullModeWithCallback(h, OnEvent, &heard))) << i;
    if (i % 10 == 0) {
      ASSERT_TRUE(Eventually([&] { return heard.Count(kEventImage) > 0; }));
    }
    ASSERT_EQ(Zecam_Stop(h), S_OK) << i;
  }
  sending = false;
  events.join();
  EXPECT_GT(heard.Count(0x4003), 0u);
  EXPECT_EQ(heard.Count(kEventError), 0u);
  EXPECT_EQ(heard.Count(kEventGone), 0u);
}

}  // namespace
}  // namespace zecam
