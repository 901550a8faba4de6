// Streaming on an emulated QM01: what the camera is sent at start, pause,
// stop and close, frames read from the bulk endpoint through the grab and
// fill threads into pulled RGB images, the sequence gap a dropped frame
// leaves, a camera unplugged in the middle of a frame, and snaps through the
// exported functions as an application makes them in pull mode (paused after
// their first still, and larger than the still queue).
//
// The camera is the QM01 model, built by its factory (or opened by its id).

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "api/baseimpl.h"
#include "api/handle.h"
#include "api/model_table.h"
#include "api/zecam.h"
#include "camera_plug.h"
#include "device/model_factories.h"
#include "device/qm01.h"
#include "device/usb.h"
#include "emulated_bus_test.h"
#include "stream_test_support.h"
#include "usbsim.h"

namespace zecam::test {
namespace {

namespace sim = usbsim;

constexpr uint8_t kBus = 3;
constexpr uint32_t kSmallest = 2;  // 2016 x 1342

// The journal as lines, and the position of the first line beginning with
// `prefix` at or after `from` (npos when none).
std::vector<std::string> Lines(sim::DeviceId id) {
  std::vector<std::string> lines;
  std::string text = sim::FormatJournal(sim::Journal(id));
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

size_t Find(const std::vector<std::string>& lines, const std::string& prefix, size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i].compare(0, prefix.size(), prefix) == 0) return i;
  return std::string::npos;
}

class EmulatedStream : public EmulatedBusTest {
 protected:
  void TearDown() override {
    for (BaseImpl* cam : cams_) cam->Close();
    cams_.clear();
    EmulatedBusTest::TearDown();
  }

  // Plugs an unpaced QM01 at `address` and opens it at its smallest size.
  BaseImpl& Open(uint8_t address, uint16_t bcd_device = 256) {
    sim::DeviceConfig config;
    config.bcd_device = bcd_device;
    ids_.push_back(sim::PlugUnpaced(kBus, address, config));
    EXPECT_NE(ids_.back(), sim::kNoDevice);
    const ModelDesc* row = FindModelRow(kVendorId, sim::kQM01ProductId);
    const std::string id = sim::CameraId(kBus, address, sim::kQM01ProductId);
    BaseImpl* cam = CreateQM01(id.c_str(), new Implcfg(row->pub.name, ""), &row->pub);
    EXPECT_NE(cam, nullptr);
    cams_.push_back(cam);
    EXPECT_EQ(cam->put_eSize(kSmallest), S_OK);
    return *cam;
  }

  // Plugs an unpaced QM01 at `address` and opens it by its id through the
  // exports at its smallest size.
  HZecam OpenByExports(uint8_t address) {
    ids_.push_back(sim::PlugUnpaced(kBus, address));
    EXPECT_NE(ids_.back(), sim::kNoDevice);
    const HZecam h = Zecam_Open(sim::CameraId(kBus, address, sim::kQM01ProductId).c_str());
    EXPECT_NE(h, nullptr);
    if (h) cams_.push_back(static_cast<BaseImpl*>(CameraOf(h)));
    EXPECT_EQ(Zecam_put_eSize(h, kSmallest), S_OK);
    return h;
  }

  std::vector<sim::DeviceId> ids_;
  std::vector<BaseImpl*> cams_;
};

TEST_F(EmulatedStream, StartAndStopSendTheirRequestsInOrder) {
  BaseImpl& cam = Open(5);
  sim::ClearJournal(ids_[0]);
  EventLog log;
  ASSERT_EQ(StartPull(cam, log), S_OK);
  ASSERT_TRUE(log.WaitFor(kEventImage));
  ASSERT_EQ(cam.Stop(), S_OK);
  const std::vector<std::string> lines = Lines(ids_[0]);
  // The mode set-up ends with register 0xEE00.
  const size_t window = Find(lines, "fpga a200=01f8");
  const size_t first_push = Find(lines, "fpga ee00=0001", window);
  const size_t start = Find(lines, "setup 40 8a 0000 0000 0");
  const size_t stop = Find(lines, "setup 40 8b 0000 0000 0");
  ASSERT_NE(window, std::string::npos);
  ASSERT_NE(first_push, std::string::npos);
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(stop, std::string::npos);
  EXPECT_LT(window, first_push) << "resolution set-up first";
  EXPECT_LT(first_push, start);
  EXPECT_LT(start, stop);
  EXPECT_NE(Find(lines, "fpga 0a00=0000", start), std::string::npos) << "the camera stopped";
}

TEST_F(EmulatedStream, LegacyCameraStartsWithTheLegacyRequest) {
  BaseImpl& cam = Open(6, /*bcd_device=*/0x0100 - 1);
  sim::ClearJournal(ids_[0]);
  EventLog log;
  ASSERT_EQ(StartPull(cam, log), S_OK);
  ASSERT_TRUE(log.WaitFor(kEventImage));
  const std::vector<std::string> lines = Lines(ids_[0]);
  EXPECT_NE(Find(lines, "setup 40 01 0003"), std::string::npos);
  EXPECT_EQ(Find(lines, "setup 40 8a"), std::string::npos);
  ASSERT_EQ(cam.Stop(), S_OK);
  EXPECT_EQ(cam.dev->HrOpen, E_UNEXPECTED) << "the transport closed at stop";
}

TEST_F(EmulatedStream, FramesArriveAsPulledImagesAndGapsAreCounted) {
  BaseImpl& cam = Open(7);
  EventLog log;
  ASSERT_EQ(StartPull(cam, log), S_OK);
  std::vector<uint8_t> image(2016 * 1342 * 3);
  VexocamFrameInfoV3 info{};
  uint32_t last = 0;
  for (size_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(log.WaitFor(kEventImage, i));
    ASSERT_EQ(cam.PullImageV3(image.data(), 24, -1, &info), S_OK);
    EXPECT_EQ(info.width, 2016u);
    EXPECT_EQ(info.height, 1342u);
    EXPECT_EQ(info.flag & 0x3, 0x3u);
    if (i > 1) {
      EXPECT_GT(info.seq, last);
    }
    last = info.seq;
  }
  EXPECT_EQ(cam.sequenceGap, 0u);
  // A frame whose second block comes short is dropped by the camera.
  sim::InjectFault(ids_[0], {sim::FaultKind::kShortPacket, sim::kAnyRequest, 0x81, 1, 1000, 0, 1});
  std::vector<uint8_t> more(image.size());
  ASSERT_TRUE(Eventually([&] {
    cam.PullImageV3(more.data(), 24, -1, nullptr);
    return cam.sequenceGap.load() != 0;
  }));
  EXPECT_EQ(cam.sequenceGap, 1u);
  ASSERT_EQ(cam.Stop(), S_OK);
}

// A no-frame time-out of 1 s set through the exports: once the camera's
// frames stop (its bulk data held for ten minutes) the event comes, on a
// model whose longest exposure would make a frame's own wait an hour.
TEST_F(EmulatedStream, NoFrameTimeOutRaisesItsEventOnceFramesStop) {
  const HZecam h = OpenByExports(8);
  ASSERT_EQ(Zecam_put_AutoExpoEnable(h, 0), S_OK);
  ASSERT_EQ(Zecam_put_ExpoTime(h, 20000), S_OK);
  ASSERT_EQ(Zecam_put_Option(h, 1 /* NOFRAME_TIMEOUT */, 1000), S_OK);
  EventLog log;
  // The event comes again after every empty wait: the stream stops before
  // the log goes, however the test ends.
  const std::unique_ptr<void, void (*)(void*)> stop(h, [](void* camera) {
    Zecam_Stop(static_cast<HZecam>(camera));
  });
  ASSERT_EQ(Zecam_StartPullModeWithCallback(h, &EventLog::Callback, &log), S_OK);
  ASSERT_TRUE(log.WaitFor(kEventImage));
  EXPECT_EQ(log.Count(kEventNoFrame), 0u);
  sim::InjectFault(ids_.back(), {sim::FaultKind::kDelay, sim::kAnyRequest, 0x81, 0, 0, 600000});
  EXPECT_TRUE(log.WaitFor(kEventNoFrame));
}

TEST_F(EmulatedStream, UnplugInTheMiddleOfAFrameEndsTheStreamOnce) {
  BaseImpl& cam = Open(8);
  cam.callbackThreadOption = 1;
  EventLog log;
  ASSERT_EQ(StartPull(cam, log), S_OK);
  ASSERT_TRUE(log.WaitFor(kEventImage));
  sim::InjectFault(ids_[0], {sim::FaultKind::kNoDevice, sim::kAnyRequest, 0x81, 2});
  ASSERT_TRUE(WaitPulling(cam, log, kEventDisconnected, 1, 2016 * 1342 * 8));
  ASSERT_TRUE(Eventually([&] { return cam.grabState == 0 && cam.fillState == 0; }));
  ASSERT_EQ(cam.Stop(), S_OK);
  EXPECT_EQ(log.Count(kEventDisconnected), 1u);
  EXPECT_EQ(log.Count(kEventError), 0u);
}

TEST_F(EmulatedStream, PauseReachesTheCamera) {
  BaseImpl& cam = Open(9);
  EventLog log;
  ASSERT_EQ(StartPull(cam, log), S_OK);
  sim::ClearJournal(ids_[0]);
  ASSERT_EQ(Api(cam).Pause(1, 1), S_OK);
  ASSERT_EQ(Api(cam).Pause(0, 1), S_OK);
  const std::vector<std::string> lines = Lines(ids_[0]);
  const size_t on = Find(lines, "setup 40 89 0000 0001 0");
  ASSERT_NE(on, std::string::npos);
  EXPECT_NE(Find(lines, "setup 40 89 0000 0000 0", on), std::string::npos);
  ASSERT_EQ(cam.Stop(), S_OK);
}

TEST_F(EmulatedStream, CloseStopsClosesAndDestroys) {
  Open(10);
  EventLog log;
  ASSERT_EQ(StartPull(*cams_[0], log), S_OK);
  ASSERT_TRUE(log.WaitFor(kEventImage));
  sim::ClearJournal(ids_[0]);
  cams_[0]->Close();
  cams_.clear();
  const std::vector<std::string> lines = Lines(ids_[0]);
  const size_t stop = Find(lines, "setup 40 8b");
  ASSERT_NE(stop, std::string::npos);
  EXPECT_NE(Find(lines, "setup 40 88 0000 0000 0", stop), std::string::npos) << "request 136";
  // Nothing keeps the device: it opens again.
  Open(11);
  EXPECT_EQ(cams_[0]->dev->HrOpen, S_OK);
}

TEST_F(EmulatedStream, DestroyingAStreamingCameraStopsItFirst) {
  Open(14);
  EventLog log;
  ASSERT_EQ(StartPull(*cams_[0], log), S_OK);
  ASSERT_TRUE(log.WaitFor(kEventImage));
  sim::ClearJournal(ids_[0]);
  delete cams_[0];  // no Close: the threads must still end before the parts go
  cams_.clear();
  EXPECT_NE(Find(Lines(ids_[0]), "setup 40 8b"), std::string::npos) << "the stream was stopped";
}

TEST_F(EmulatedStream, CamerasWithFrameMemoryTakeNoLatencyHold) {
  BaseImpl& a = Open(12);
  BaseImpl& b = Open(13);
  EventLog la, lb;
  ASSERT_EQ(StartPull(a, la), S_OK);
  ASSERT_EQ(StartPull(b, lb), S_OK);
  ASSERT_TRUE(la.WaitFor(kEventImage));
  ASSERT_TRUE(lb.WaitFor(kEventImage));
  EXPECT_EQ(CpuLatencyHold::Instance().Holders(), 0);
  EXPECT_TRUE(LatencyWrites().size() <= 1) << "the device was never written";
  a.Stop();
  b.Stop();
}

// QM01 with still resolutions, switching the camera to the still's mode for
// the still capture and back, as models with a still mode of their own do.
class QM01WithStills : public ImplQM01 {
 public:
  QM01WithStills(const ModelDesc& row, Implcfg* cfg, const char* id) : ImplQM01(row, cfg, id) {
    switchesToStillModes = 1;
  }
  std::atomic<int> switches{0};
  void StillCapture(uint32_t index, bool, bool) override {
    ++switches;
    ResolutionSetup(index);
  }
};

TEST_F(EmulatedStream, StillAtAnotherResolutionIsDeliveredAndTheStreamGoesOn) {
  constexpr uint32_t kStill = 1;  // 3024 x 2012
  const ModelDesc* row = FindModelRow(kVendorId, sim::kQM01ProductId);
  ModelDesc with_stills = *row;
  with_stills.pub.still = 3;
  ids_.push_back(sim::PlugUnpaced(kBus, 15, sim::DeviceConfig{}));
  const std::string id = sim::CameraId(kBus, 15, sim::kQM01ProductId);
  auto* cam =
      new UsbCameraObject<QM01WithStills>(with_stills, new Implcfg(row->pub.name, ""), id.c_str());
  cams_.push_back(cam);
  cam->OpenDevice();
  ASSERT_EQ(cam->dev->HrOpen, S_OK);
  ASSERT_EQ(cam->put_eSize(kSmallest), S_OK);
  EventLog log;
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  ASSERT_TRUE(log.WaitFor(kEventImage));
  ASSERT_EQ(cam->SnapR(kStill, 1, 0, nullptr), S_OK);
  ASSERT_TRUE(log.WaitFor(kEventStillImage));
  std::vector<uint8_t> still(3024 * 2012 * 3);
  VexocamFrameInfoV3 info{};
  ASSERT_EQ(cam->PullStillImageV3(still.data(), 24, -1, &info), S_OK);
  EXPECT_EQ(info.width, 3024u);
  EXPECT_EQ(info.height, 2012u);
  EXPECT_EQ(info.flag & ZECAM_FRAMEINFO_FLAG_STILL, ZECAM_FRAMEINFO_FLAG_STILL);
  EXPECT_EQ(cam->switches, 2) << "to the still's mode and back";
  // The scene's colour bars reach the still: the first bar is white.
  const size_t top_row = (2012 - 1) * PaddedStride(3024, 24);  // images are bottom-up
  EXPECT_GT(still[top_row + 3 * 8], 150);
  EXPECT_EQ(log.Count(kEventError), 0u);
  // Video frames at the preview size follow.
  const size_t images = log.Count(kEventImage);
  std::vector<uint8_t> image(2016 * 1342 * 3);
  ASSERT_TRUE(Eventually([&] {
    if (cam->PullImageV3(image.data(), 24, -1, &info) == S_OK && info.width == 2016u &&
        info.height == 1342u)
      return log.Count(kEventImage) > images + 1;
    return false;
  }));
  EXPECT_EQ(log.Count(kEventError), 0u);
  ASSERT_EQ(cam->Stop(), S_OK);
}

// --- Snaps through the exports -----------------------------------------------------------------

constexpr uint32_t kPreview = 0xFFFFFFFFu;
constexpr uint32_t kWidth = 2016, kHeight = 1342;

// The caller's side of a pull-mode stream: waits for events while pulling
// the video images as an application does on event 4, and pulls stills.
// It stops the stream when it goes, before the event log it reads (declared
// first) is gone, whichever way the test ends.
class Puller {
 public:
  Puller(HZecam h, EventLog& log) : h_(h), log_(log) {}
  ~Puller() { EXPECT_EQ(Zecam_Stop(h_), S_OK); }
  Puller(const Puller&) = delete;
  Puller& operator=(const Puller&) = delete;

  bool WaitPulling(uint32_t code, size_t count) {
    return Eventually([&] {
      Zecam_PullImageV3(h_, video_.data(), 0, 24, 0, nullptr);
      return log_.Count(code) >= count;
    });
  }
  // Pulls a still and checks what the caller is told of it.
  void PullStill() {
    VexocamFrameInfoV3 info{};
    ASSERT_EQ(Zecam_PullImageV3(h_, still_.data(), 1, 24, 0, &info), S_OK);
    EXPECT_EQ(info.width, kWidth);
    EXPECT_EQ(info.height, kHeight);
    EXPECT_EQ(info.flag & ZECAM_FRAMEINFO_FLAG_STILL, ZECAM_FRAMEINFO_FLAG_STILL);
  }
  HRESULT PullAnotherStill() { return Zecam_PullImageV3(h_, still_.data(), 1, 24, 0, nullptr); }

 private:
  HZecam h_;
  EventLog& log_;
  std::vector<uint8_t> video_ = std::vector<uint8_t>(PaddedStride(kWidth, 24) * kHeight);
  std::vector<uint8_t> still_ = std::vector<uint8_t>(PaddedStride(kWidth, 24) * kHeight);
};

TEST_F(EmulatedStream, SnapPausedAfterItsFirstStillDeliversEveryStill) {
  const HZecam h = OpenByExports(16);
  EventLog log;
  std::atomic<bool> paused{false};
  log.hook = [&paused, h](uint32_t code) {
    if (code == kEventStillImage && !paused.exchange(true)) {
      EXPECT_EQ(Zecam_Pause(h, 1), S_OK);
    }
  };
  Puller caller(h, log);
  ASSERT_EQ(Zecam_StartPullModeWithCallback(h, &EventLog::Callback, &log), S_OK);
  ASSERT_TRUE(log.WaitFor(kEventImage));
  ASSERT_EQ(Zecam_SnapN(h, kPreview, 3), S_OK);
  ASSERT_TRUE(caller.WaitPulling(kEventStillImage, 1));
  clk::SleepMs(300);
  EXPECT_EQ(log.Count(kEventStillImage), 1u) << "nothing while paused";

  ASSERT_EQ(Zecam_Pause(h, 0), S_OK);
  ASSERT_TRUE(caller.WaitPulling(kEventStillImage, 3));
  for (int i = 0; i < 3; ++i) caller.PullStill();
  EXPECT_EQ(caller.PullAnotherStill(), E_PENDING) << "three in all";
  EXPECT_EQ(log.Count(kEventError), 0u);
}

TEST_F(EmulatedStream, SnapOfNineIsTakenAsTheStillsArePulled) {
  const HZecam h = OpenByExports(17);
  EventLog log;
  Puller caller(h, log);
  ASSERT_EQ(Zecam_StartPullModeWithCallback(h, &EventLog::Callback, &log), S_OK);
  ASSERT_TRUE(log.WaitFor(kEventImage));
  ASSERT_EQ(Zecam_SnapN(h, kPreview, 9), S_OK);
  ASSERT_TRUE(caller.WaitPulling(kEventStillImage, kStillQueueLimit));

  // The ninth still waits for a place; the video does not.
  const size_t images = log.Count(kEventImage);
  ASSERT_TRUE(caller.WaitPulling(kEventImage, images + 3));
  EXPECT_EQ(log.Count(kEventStillImage), kStillQueueLimit);
  EXPECT_EQ(Zecam_SnapN(h, kPreview, 1), E_BUSY) << "the still queue is full";

  caller.PullStill();
  ASSERT_TRUE(caller.WaitPulling(kEventStillImage, 9));
  for (int i = 0; i < 8; ++i) caller.PullStill();
  EXPECT_EQ(caller.PullAnotherStill(), E_PENDING) << "nine in all";
  EXPECT_EQ(Zecam_SnapN(h, kPreview, 1), S_OK) << "room again";
  EXPECT_EQ(log.Count(kEventError), 0u);
}

}  // namespace
}  // namespace zecam::test
