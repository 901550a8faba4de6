// Operations on a running stream: snaps from the video stream and at a
// still resolution of their own, the snap rules, pause, the synchronous
// trigger and its time-out, and stop and close from the camera's own
// threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "api/baseimpl.h"
#include "pipeline/pl_settings.h"
#include "stream_test_support.h"

namespace zecam::test {
namespace {

constexpr uint64_t kFlags = kModelSensorTemp;

class StreamControl : public StreamTest {
 protected:
  CameraModel model_{kFlags, /*still=*/3};
};

std::vector<uint8_t> ImageBuffer() { return std::vector<uint8_t>(128 * 96 * 8, 0); }

HRESULT StartPaused(BaseImpl& cam, EventLog& log) {
  return cam.StartPushModeV3(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &EventLog::Callback, &log, /*start_paused=*/1);
}

// --- Snap --------------------------------------------------------------------------------------

TEST_F(StreamControl, SnapAtThePreviewIndexMarksVideoFrames) {
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  ASSERT_EQ(StartPaused(*cam, log), S_OK);
  ASSERT_EQ(cam->SnapR(0xFFFFFFFFu, 2, 0, nullptr), S_OK);
  ASSERT_EQ(Api(*cam).Pause(0, 0), S_OK);
  ASSERT_TRUE(WaitPulling(*cam, log, kEventStillImage, 2));
  std::vector<uint8_t> image = ImageBuffer();
  for (int i = 0; i < 2; ++i) {
    VexocamFrameInfoV3 info{};
    ASSERT_EQ(cam->PullStillImageV3(image.data(), 24, 0, &info), S_OK);
    EXPECT_EQ(info.flag & ZECAM_FRAMEINFO_FLAG_STILL, ZECAM_FRAMEINFO_FLAG_STILL);
    EXPECT_EQ(info.width, 64u);
  }
  EXPECT_EQ(cam->PullStillImageV3(image.data(), 24, 0, nullptr), E_PENDING);
  EXPECT_TRUE(cam->StillCalls().empty()) << "served from the video stream";
  cam->Stop();
}

TEST_F(StreamControl, SnapAtAnotherIndexSwitchesOnceAndBack) {
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  ASSERT_TRUE(log.WaitFor(kEventImage));
  ASSERT_EQ(cam->SnapR(2, 3, 0, nullptr), S_OK);
  ASSERT_TRUE(WaitPulling(*cam, log, kEventStillImage, 3));
  const std::vector<std::string> expected = {"StillCapture(2,1)", "ProcessFrame(2)",
                                             "ProcessFrame(2)", "ProcessFrame(2)",
                                             "StillCapture(1,0)"};
  ASSERT_TRUE(Eventually([&] { return cam->StillCalls().size() == expected.size(); }));
  EXPECT_EQ(cam->StillCalls(), expected);
  std::vector<uint8_t> image = ImageBuffer();
  for (int i = 0; i < 3; ++i) {
    VexocamFrameInfoV3 info{};
    ASSERT_EQ(cam->PullStillImageV3(image.data(), 24, 0, &info), S_OK);
    EXPECT_EQ(info.width, 64u);
    EXPECT_EQ(info.height, 36u);
    EXPECT_EQ(info.flag, ZECAM_FRAMEINFO_FLAG_STILL);
    EXPECT_EQ(image[0], 0x5A);
  }
  // The video stream goes on.
  const int frames = cam->hw().frames.Frames();
  std::vector<uint8_t> video = ImageBuffer();
  ASSERT_TRUE(Eventually([&] {
    cam->PullImageV3(video.data(), 24, 0, nullptr);
    return cam->hw().frames.Frames() > frames + 3;
  }));
  EXPECT_EQ(cam->grabState, 3);
  cam->Stop();
}

// A processed still is turned as video frames are; a raw one keeps its
// sides.
TEST_F(StreamControl, StillAtItsOwnIndexTurnsUnlessRaw) {
  for (const bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "raw" : "processed");
    EventLog log;
    auto cam = MakeStreamCamera(model_.desc);
    cam->pl->WithEngine([](auto& e) { e.settings.procFlags |= kProcRotate90; });
    if (raw) cam->configuration->raw_mode = 1;
    ASSERT_EQ(StartPull(*cam, log), S_OK);
    ASSERT_EQ(cam->SnapR(2, 1, 0, nullptr), S_OK);
    ASSERT_TRUE(WaitPulling(*cam, log, kEventStillImage));
    std::vector<uint8_t> image = ImageBuffer();
    VexocamFrameInfoV3 info{};
    ASSERT_EQ(cam->PullStillImageV3(image.data(), raw ? 0 : 24, 0, &info), S_OK);
    EXPECT_EQ(info.width, raw ? 64u : 36u);
    EXPECT_EQ(info.height, raw ? 36u : 64u);
    cam->Stop();
  }
}

// A still captured at its own index goes back to the still pool once a push
// callback has had it, the private callback as much as the others.
TEST_F(StreamControl, CapturedStillsReturnToThePoolAfterEveryPushCallback) {
  struct Stills {
    std::atomic<int> count{0};
  };
  const FrameCallbackV3 v3 = [](const void*, const VexocamFrameInfoV3*, int still, void* c) {
    if (still) ++static_cast<Stills*>(c)->count;
  };
  const PrivateFrameCallback priv = [](const void*, const BITMAPINFOHEADER*, int still, const void*,
                                       const void*, const VexocamFrameInfoV3*, int, uint32_t,
                                       const void*, void* c) {
    if (still) ++static_cast<Stills*>(c)->count;
  };
  for (const bool private_callback : {false, true}) {
    SCOPED_TRACE(private_callback ? "private callback" : "V3 callback");
    Stills stills;
    auto cam = MakeStreamCamera(model_.desc);
    ASSERT_EQ(cam->StartPushModeV3(nullptr, nullptr, private_callback ? nullptr : v3,
                                   private_callback ? priv : nullptr, nullptr, &stills, nullptr,
                                   nullptr, 0),
              S_OK);
    ASSERT_EQ(cam->SnapR(2, 2, 0, nullptr), S_OK);
    ASSERT_TRUE(Eventually([&] { return stills.count.load() == 2; }));
    // Both stills used the one buffer, which is back once the second call
    // returned.
    EXPECT_TRUE(Eventually([&] {
      std::lock_guard<std::mutex> lock(cam->backendMutex);
      return cam->stillPool.size() == 1;
    }));
    cam->Stop();
  }
}

// Stills that find the still queue full wait in their request while the
// video frames go on; each still pulled lets one more be taken.  Served
// from the video stream and captured at a resolution of their own alike.
TEST_F(StreamControl, StillThatCannotBeTakenIsTakenLater) {
  for (const uint32_t index : {0xFFFFFFFFu, 2u}) {
    SCOPED_TRACE(index == 2 ? "captured" : "from the video stream");
    EventLog log;
    auto cam = MakeStreamCamera(model_.desc);
    ASSERT_EQ(StartPull(*cam, log), S_OK);
    ASSERT_EQ(cam->SnapR(index, kStillQueueLimit + 1, 0, nullptr), S_OK)
        << "more stills than the queue holds";
    ASSERT_TRUE(WaitPulling(*cam, log, kEventStillImage, kStillQueueLimit));
    const size_t images = log.Count(kEventImage);
    ASSERT_TRUE(WaitPulling(*cam, log, kEventImage, images + 5)) << "video goes on";
    EXPECT_EQ(log.Count(kEventStillImage), kStillQueueLimit) << "the last still waits";
    EXPECT_EQ(cam->SnapR(index, 1, 0, nullptr), E_BUSY) << "no snap while the queue is full";

    std::vector<uint8_t> image = ImageBuffer();
    ASSERT_EQ(cam->PullStillImageV3(image.data(), 24, 0, nullptr), S_OK);
    ASSERT_TRUE(WaitPulling(*cam, log, kEventStillImage, kStillQueueLimit + 1));
    for (size_t i = 0; i < kStillQueueLimit; ++i) {
      VexocamFrameInfoV3 info{};
      ASSERT_EQ(cam->PullStillImageV3(image.data(), 24, 0, &info), S_OK);
      EXPECT_EQ(info.flag & ZECAM_FRAMEINFO_FLAG_STILL, ZECAM_FRAMEINFO_FLAG_STILL);
    }
    EXPECT_EQ(cam->PullStillImageV3(image.data(), 24, 0, nullptr), E_PENDING) << "nine in all";
    if (index == 2) {
      const std::vector<std::string> calls = cam->StillCalls();
      EXPECT_EQ(std::count(calls.begin(), calls.end(), "ProcessFrame(2)"), 9);
    }
    EXPECT_EQ(cam->SnapR(index, 1, 0, nullptr), S_OK);
    cam->Stop();
  }
}

struct StillReadCase {
  const char* name;
  int result;  // what every synchronous still read answers
  int reads;   // reads of a snap of three
  bool stream_ends;
};

class StillRead : public StreamControl, public testing::WithParamInterface<StillReadCase> {};

// A synchronous still read that gives no frame uses up its still: the
// request is not taken again, its buffer goes back to the pool and the
// video frames go on.  A failed read ends the stream.
TEST_P(StillRead, BelowOneIsNotTakenAgain) {
  const StillReadCase& c = GetParam();
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  cam->still_result = c.result;
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  ASSERT_TRUE(log.WaitFor(kEventImage));
  ASSERT_EQ(cam->SnapR(2, 3, 0, nullptr), S_OK);
  std::vector<std::string> expected = {"StillCapture(2,1)"};
  expected.insert(expected.end(), static_cast<size_t>(c.reads), "ProcessFrame(2)");
  expected.push_back("StillCapture(1,0)");
  std::vector<uint8_t> video = ImageBuffer();
  ASSERT_TRUE(Eventually([&] {
    cam->PullImageV3(video.data(), 24, 0, nullptr);
    return cam->StillCalls().size() >= expected.size();
  }));
  if (c.stream_ends) {
    EXPECT_TRUE(WaitPulling(*cam, log, kEventError));
  } else {
    const size_t images = log.Count(kEventImage);
    EXPECT_TRUE(WaitPulling(*cam, log, kEventImage, images + 5)) << "video goes on";
    EXPECT_EQ(log.Count(kEventError), 0u);
  }
  EXPECT_EQ(cam->StillCalls(), expected) << "nothing read again";
  EXPECT_EQ(log.Count(kEventStillImage), 0u);
  {
    std::lock_guard<std::mutex> lock(cam->backendMutex);
    EXPECT_EQ(cam->stillPool.size(), 1u) << "the still buffer is back";
  }
  MutexLock lock(cam->stillRequestMutex);
  EXPECT_TRUE(cam->stillRequests.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, StillRead,
                         testing::Values(StillReadCase{"NoFrame", 0, 3, false},
                                         StillReadCase{"Failure", -1, 1, true}),
                         [](const auto& info) { return info.param.name; });

// A flush that pauses the fill thread while it finishes a still leaves the
// still queued and raises its event: the flush discards video frames only.
TEST_F(StreamControl, StillFinishedDuringAFlushIsAnnounced) {
  clk::SetSpeedupForTesting(kHandshakeSpeedup);
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  struct Flusher {
    BaseImpl* cam;
    std::thread thread;
    std::atomic<int> calls{0};
  } flusher{cam.get(), {}, {}};
  // The first frame the fill thread processes is the still; the flush asks
  // its pause while the frame is in the raw callback.
  cam->put_RawCallback(
      [](const void*, const void*, int, void* context) {
        auto* f = static_cast<Flusher*>(context);
        if (f->calls++ != 0) return;
        f->thread = std::thread([cam = f->cam] { cam->Flush(); });
        EXPECT_TRUE(Eventually([&] { return f->cam->fillState == 1; }));
      },
      &flusher);
  ASSERT_EQ(StartPaused(*cam, log), S_OK);
  ASSERT_EQ(cam->SnapR(0xFFFFFFFFu, 1, 0, nullptr), S_OK);
  ASSERT_EQ(Api(*cam).Pause(0, 0), S_OK);
  ASSERT_TRUE(Eventually([&] { return flusher.calls.load() > 0; }));
  EXPECT_TRUE(WaitPulling(*cam, log, kEventStillImage));
  flusher.thread.join();
  std::vector<uint8_t> image = ImageBuffer();
  EXPECT_EQ(cam->PullStillImageV3(image.data(), 24, 0, nullptr), S_OK);
  cam->Stop();
}

TEST_F(StreamControl, SnapRules) {
  CameraModel no_stills(kFlags, /*still=*/0);
  auto plain = MakeStreamCamera(no_stills.desc);
  auto cam = MakeStreamCamera(model_.desc);
  EXPECT_EQ(cam->SnapR(0xFFFFFFFFu, 1, 0, nullptr), E_UNEXPECTED) << "not streaming";
  EventLog log, plain_log;
  clk::SetSpeedupForTesting(kHandshakeSpeedup);
  ASSERT_EQ(StartPaused(*cam, log), S_OK);
  ASSERT_EQ(StartPaused(*plain, plain_log), S_OK);
  EXPECT_EQ(cam->SnapR(1, 0, 0, nullptr), E_INVALIDARG) << "count 0";
  EXPECT_EQ(cam->SnapR(3, 1, 0, nullptr), E_INVALIDARG) << "past the still resolutions";
  EXPECT_EQ(plain->SnapR(2, 1, 0, nullptr), E_NOTIMPL);
  EXPECT_EQ(plain->SnapR(1, 1, 0, nullptr), S_OK) << "the preview index needs no stills";
  EXPECT_EQ(cam->SnapR(0xEEEEEEEEu, 1, 0, nullptr), S_OK) << "the still index (0)";
  EXPECT_EQ(cam->SnapR(1, kStillQueueLimit + 1, 0, nullptr), S_OK)
      << "a count above the still queue's bound";
  cam->Stop();
  cam->hw().trigger_mode = 1;
  ASSERT_EQ(StartPaused(*cam, log), S_OK);
  EXPECT_EQ(cam->SnapR(1, 1, 0, nullptr), E_UNEXPECTED) << "trigger mode";
  cam->Stop();
  plain->Stop();
}

// --- Pause -------------------------------------------------------------------------------------

TEST_F(StreamControl, PauseHoldsTheStreamAndKeepsSnaps) {
  clk::SetSpeedupForTesting(kHandshakeSpeedup);
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  EXPECT_EQ(Api(*cam).Pause(1, 1), E_UNEXPECTED) << "not streaming";
  // Armed below: the next still's event pauses the stream from the fill
  // thread, in the middle of its snap.
  std::atomic<bool> pause_on_still{false};
  BaseImpl* handle = cam.get();
  log.hook = [&, handle](uint32_t code) {
    if (code == kEventStillImage && pause_on_still.exchange(false)) {
      EXPECT_EQ(Api(*handle).Pause(1, 0), S_OK);
    }
  };
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  ASSERT_TRUE(log.WaitFor(kEventImage));
  ASSERT_EQ(Api(*cam).Pause(1, 1), S_OK);
  EXPECT_EQ(cam->hw().last_pause, 1) << "the device too";
  EXPECT_EQ(cam->paused, 1);
  ASSERT_EQ(cam->SnapR(0xFFFFFFFFu, 1, 0, nullptr), S_OK);
  const int frames = cam->hw().frames.Frames();
  clk::SleepMs(200);
  EXPECT_EQ(cam->hw().frames.Frames(), frames) << "nothing read while paused";
  EXPECT_EQ(log.Count(kEventStillImage), 0u);
  ASSERT_EQ(Api(*cam).Pause(0, 0), S_OK);
  EXPECT_EQ(cam->hw().last_pause, 1) << "not passed on";
  EXPECT_TRUE(WaitPulling(*cam, log, kEventStillImage)) << "the snap was kept";

  // Paused after the first still of three, the snap keeps the other two.
  pause_on_still = true;
  ASSERT_EQ(cam->SnapR(0xFFFFFFFFu, 3, 0, nullptr), S_OK);
  ASSERT_TRUE(WaitPulling(*cam, log, kEventStillImage, 2));
  ASSERT_TRUE(Eventually([&] { return cam->paused.load() == 1; }));
  clk::SleepMs(200);
  EXPECT_EQ(log.Count(kEventStillImage), 2u) << "no still while paused";
  ASSERT_EQ(Api(*cam).Pause(0, 0), S_OK);
  ASSERT_TRUE(WaitPulling(*cam, log, kEventStillImage, 4));
  std::vector<uint8_t> image = ImageBuffer();
  for (int i = 0; i < 4; ++i) {
    VexocamFrameInfoV3 info{};
    ASSERT_EQ(cam->PullStillImageV3(image.data(), 24, 0, &info), S_OK);
    EXPECT_EQ(info.flag & ZECAM_FRAMEINFO_FLAG_STILL, ZECAM_FRAMEINFO_FLAG_STILL);
  }
  EXPECT_EQ(cam->PullStillImageV3(image.data(), 24, 0, nullptr), E_PENDING);
  cam->Stop();
}

// --- Synchronous trigger
// ---------------------------------------------------------------------------

// A camera in software-trigger mode whose exposure time the test sets.
class TriggerCamera : public StreamCamera {
 public:
  using StreamCamera::StreamCamera;
  ~TriggerCamera() override { Stop(); }
  std::atomic<uint32_t> exposure_us{10000};
  HRESULT get_ExpoTime(uint32_t* us) override {
    *us = exposure_us;
    return S_OK;
  }
};

TEST_F(StreamControl, TriggerSyncReturnsTheTriggeredFrame) {
  EventLog log;
  auto cam = MakeCamera<TriggerCamera>(model_.desc, NewConfig());
  cam->hw().trigger_mode = 1;
  std::vector<uint8_t> image = ImageBuffer();
  EXPECT_EQ(cam->TriggerSync(0, image.data(), 24, 0, nullptr), E_UNEXPECTED) << "stopped";
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  EXPECT_EQ(cam->TriggerSync(0, nullptr, 24, 0, nullptr), E_POINTER);
  for (int i = 0; i < 3; ++i) {
    VexocamFrameInfoV3 info{};
    ASSERT_EQ(cam->TriggerSync(0xFFFFFFFFu, image.data(), 24, 0, &info), S_OK);
    EXPECT_EQ(info.seq, static_cast<uint32_t>(i + 1));
  }
  EXPECT_EQ(log.Count(kEventImage), 0u) << "triggered frames raise no event";
  cam->Stop();
}

struct SyncTimeoutCase {
  const char* name;
  uint32_t exposure_us;
  int64_t waits_at_least_ms;
  int64_t waits_less_than_ms;
  // Library time runs this much faster; slow enough that the margin below
  // the upper bound is about a second of real time.
  int speedup;
};

class TriggerSyncTimeout : public StreamControl,
                           public testing::WithParamInterface<SyncTimeoutCase> {};

// No frame arrives: the automatic time-out is the exposure stretched by
// 102 % in milliseconds plus 4 s.
TEST_P(TriggerSyncTimeout, IsComputedInMilliseconds) {
  const SyncTimeoutCase& c = GetParam();
  clk::SetSpeedupForTesting(c.speedup);
  EventLog log;
  auto cam = MakeCamera<TriggerCamera>(model_.desc, NewConfig());
  cam->hw().trigger_mode = 1;
  cam->exposure_us = c.exposure_us;
  cam->hw().frames.Queue(std::vector<int>(100000, kGrabNothing));
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  std::vector<uint8_t> image = ImageBuffer();
  const int64_t start = clk::NowMs();
  EXPECT_EQ(cam->TriggerSync(0, image.data(), 24, 0, nullptr), E_TIMEOUT);
  const int64_t waited = clk::NowMs() - start;
  EXPECT_GE(waited, c.waits_at_least_ms);
  EXPECT_LT(waited, c.waits_less_than_ms);
  EXPECT_EQ(cam->triggerSyncWaiting, 0);
  cam->Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Table, TriggerSyncTimeout,
    testing::Values(
        // ceil(10 ms x 1.02) + 4000 ms.
        SyncTimeoutCase{"ShortExposure", 10000, 4011, 14200, 10},
        // 50 s x 1.02 + 4 s: the product of microseconds and percent passes 32 bits.
        SyncTimeoutCase{"LongExposure", 50000000, 55000, 120000, 50}),
    [](const auto& info) { return info.param.name; });

TEST_F(StreamControl, TriggerSyncTimedOutLeavesLaterFramesToTheEvent) {
  EventLog log;
  auto cam = MakeCamera<TriggerCamera>(model_.desc, NewConfig());
  cam->hw().trigger_mode = 1;
  cam->hw().frames.Queue(std::vector<int>(200, kGrabNothing));
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  std::vector<uint8_t> image = ImageBuffer();
  EXPECT_EQ(cam->TriggerSync(50, image.data(), 24, 0, nullptr), E_TIMEOUT);
  ASSERT_EQ(Api(*cam).Trigger(2), S_OK);
  EXPECT_TRUE(log.WaitFor(kEventImage, 2));
  cam->Stop();
}

TEST_F(StreamControl, TriggerSyncNeedsPullMode) {
  auto cam = MakeCamera<TriggerCamera>(model_.desc, NewConfig());
  cam->hw().trigger_mode = 1;
  ASSERT_EQ(cam->StartPushModeV3(
                nullptr, nullptr, [](const void*, const VexocamFrameInfoV3*, int, void*) {},
                nullptr, nullptr, nullptr, nullptr, nullptr, 0),
            S_OK);
  std::vector<uint8_t> image = ImageBuffer();
  EXPECT_EQ(cam->TriggerSync(10, image.data(), 24, 0, nullptr), E_UNEXPECTED);
  EXPECT_EQ(cam->triggerSyncWaiting, 0);
  cam->Stop();
}

// --- Stop and close ------------------------------------------------------------------------------

TEST_F(StreamControl, CloseFromTheCamerasOwnThreadIsRefused) {
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  std::atomic<bool> tried{false}, returned{false};
  BaseImpl* handle = cam.get();
  log.hook = [&, handle](uint32_t code) {
    if (code != kEventImage || tried.exchange(true)) return;
    handle->Close();
    returned = true;
  };
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  ASSERT_TRUE(Eventually([&] { return returned.load(); }));
  EXPECT_EQ(cam->running, 1) << "still alive and streaming";
  cam.release()->Close();
}

}  // namespace
}  // namespace zecam::test
