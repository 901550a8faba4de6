// Streaming start and stop of the camera instance: the refused second start,
// the buffers a start allocates (and what it does when it gets none), the
// threads it creates and joins, the guard against restarts from the
// camera's own threads, the bounded pause hand-shake, the DMA latency hold
// shared by cameras, and the two geometry setters.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "api/baseimpl.h"
#include "api/image_geometry.h"
#include "stream_test_support.h"

namespace zecam::test {
namespace {

// EveryThreadEndsWithTheStream adds kModelEvent to these flags; the other tests use them as they
// are.
constexpr uint64_t kFlags = kModelSensorTemp;

// A data callback that drops its frames. Being non-null, it makes the start a push start; the pull
// start in PullModeAllocatesBackendBuffersForEitherOrientation passes null in its place.
void FrameV3(const void*, const VexocamFrameInfoV3*, int, void*) {}

// For tests that check only the state a start leaves behind: no event callback is given, and the
// paused stream delivers nothing they would have to handle.
HRESULT StartPushPaused(BaseImpl& cam) {
  return cam.StartPushModeV3(nullptr, nullptr, &FrameV3, nullptr, nullptr, nullptr, nullptr,
                             nullptr, /*start_paused=*/1);
}

// Takes no lock, so it is used only on a camera that is paused, stopped or failed to start. Each
// comparison adds 0 or 1 to the count.
size_t BuffersAllocated(const BaseImpl& cam) {
  size_t n = 0;
  for (const FrameRec& rec : cam.frames) n += rec.buffer != nullptr;
  return n;
}

// Pulls one image as RGB24; the result of the pull.
HRESULT PullOne(BaseImpl& cam) {
  // A 64 x 48 image at 24 bits takes 192 x 48 = 9216 bytes; four bytes a pixel give 12288, which
  // leaves room to spare.
  std::vector<uint8_t> image(64 * 48 * 4);
  return cam.PullImageV3(image.data(), 24, 0, nullptr);
}

class StreamStart : public StreamTest {
 protected:
  // Tests may edit the model before they build a camera from it. As a fixture member it outlives
  // the cameras, which are locals of the test body.
  CameraModel model_{kFlags};
};

TEST_F(StreamStart, SecondStartIsRefusedAndTheFirstStreamGoesOn) {
  auto cam = MakeStreamCamera(model_.desc);
  // The refused start gets a log of its own, so an event sent to the wrong callback would show up
  // there.
  EventLog log, other;
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  ASSERT_TRUE(log.WaitFor(kEventImage));
  EXPECT_EQ(StartPull(*cam, other), E_UNEXPECTED);
  for (int i = 0; i < 5; ++i) {
    // The count is cumulative, so the first round is met by the image already seen. The pull in
    // each round makes room for a later image; without it the stream would stall once all the
    // back-end buffers were full.
    ASSERT_TRUE(log.WaitFor(kEventImage, static_cast<size_t>(i + 1)));
    EXPECT_EQ(PullOne(*cam), S_OK);
  }
  EXPECT_EQ(other.Count(kEventImage), 0u);
  EXPECT_EQ(cam->Stop(), S_OK);
  EXPECT_EQ(cam->running, 0);
}

TEST_F(StreamStart, PullModeAllocatesBackendBuffersForEitherOrientation) {
  // 32 x 22 RGB24: upright 96 x 22 = 2112 bytes, rotated 68 x 32 = 2176.
  model_.resolutions[3] = {32, 22, 60, 1, 1};
  // The size stands in two tables, the model's own and the public one. Both are changed before the
  // camera is made, so that they agree.
  model_.desc.pub.res[3] = {32, 22};
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  ASSERT_EQ(cam->put_eSize(3), S_OK);
  // Null data callbacks with an event callback make this a pull start. Starting paused keeps
  // images from taking buffers, so all three are still on the free list below.
  ASSERT_EQ(cam->StartPushModeV3(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 &EventLog::Callback, &log, /*start_paused=*/1),
            S_OK);
  {
    // The lock's scope closes before Stop is called, because Stop has to empty this same list.
    std::lock_guard<std::mutex> lock(cam->backendMutex);
    ASSERT_EQ(cam->backendFree.size(), 3u);
    for (const BackendRec& rec : cam->backendFree) {
      EXPECT_NE(rec.buffer, nullptr);
      EXPECT_EQ(rec.capacity, 2176u);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(rec.buffer) % 1024, 0u);
    }
  }
  EXPECT_EQ(OutputImageBytes(32, 22, kOutRgb24, 0), 2176u);
  // Raw samples of a wide format can need more than the image.
  EXPECT_EQ(OutputImageBytes(32, 22, kOutGrey8, 2), 32u * 22 * 2);
  cam->Stop();
  std::lock_guard<std::mutex> lock(cam->backendMutex);
  EXPECT_TRUE(cam->backendFree.empty()) << "stop frees the back-end buffers";
}

struct FrontCase {
  const char* name;
  int frontend_length;
  // Passed to FailFrameBufferAllocAfterForTesting: 0 fails the first allocation, 1 lets one
  // through, and -1 turns the failures off.
  int allocations_that_succeed;
  HRESULT start;
  size_t buffers;
};

class FrontBuffers : public StreamStart, public testing::WithParamInterface<FrontCase> {};

TEST_P(FrontBuffers, AsManyAsCanBeAllocated) {
  const FrontCase& c = GetParam();
  auto cam = MakeStreamCamera(model_.desc);
  cam->frontendLength = c.frontend_length;
  FailFrameBufferAllocAfterForTesting(c.allocations_that_succeed);
  // EXPECT rather than ASSERT, so that the next line switches the failures off again even when
  // this check does not hold.
  EXPECT_EQ(StartPushPaused(*cam), c.start);
  FailFrameBufferAllocAfterForTesting(-1);
  EXPECT_EQ(BuffersAllocated(*cam), c.buffers);
  EXPECT_EQ(cam->running, Succeeded(c.start) ? 1 : 0);
  size_t on_free_list = 0;
  {
    // The stream is paused, so no buffer is in use and the free list must hold exactly the records
    // that own one. A shorter list would mean a buffer that can never be filled.
    MutexLock lock(cam->queueMutex);
    for (const FrameRec* r = cam->freeList.head; r; r = r->next) {
      EXPECT_NE(r->buffer, nullptr) << "a record without buffer is never queued";
      ++on_free_list;
    }
  }
  EXPECT_EQ(on_free_list, c.buffers);
  cam->Stop();
  EXPECT_EQ(BuffersAllocated(*cam), 0u);
}

// A partial allocation is enough: with two wanted and one obtained the start succeeds on that one.
// Only a start that gets no buffer at all returns E_OUTOFMEMORY.
INSTANTIATE_TEST_SUITE_P(Table, FrontBuffers,
                         testing::Values(FrontCase{"TwoOfTwo", 2, -1, S_OK, 2},
                                         FrontCase{"OneOfTwo", 2, 1, S_OK, 1},
                                         FrontCase{"EightOfEight", 8, -1, S_OK, 8},
                                         FrontCase{"NoneFailsTheStart", 4, 0, E_OUTOFMEMORY, 0}),
                         [](const auto& info) { return info.param.name; });

TEST_F(StreamStart, PullStartWithoutBackendBufferFails) {
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  // No frame buffer can be allocated from here on, so the pull start must fail and leave the
  // camera not running.
  FailFrameBufferAllocAfterForTesting(0);
  EXPECT_EQ(StartPull(*cam, log), E_OUTOFMEMORY);
  EXPECT_EQ(cam->running, 0);
}

TEST_F(StreamStart, EveryThreadEndsWithTheStream) {
  CameraModel model(kFlags | kModelEvent);
  EventLog log;
  auto cam = MakeStreamCamera(model.desc);
  // This option and the next add the callback thread and the event thread to the grab and fill
  // threads, which makes the four expected below.
  cam->callbackThreadOption = 1;
  cam->eventHardwareOption = 1;
  // Taken after the camera is built, so that only threads created by the start count as new.
  const std::set<std::string> baseline = ProcessThreadIds();
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  ASSERT_TRUE(log.WaitFor(kEventImage));
  EXPECT_GE(ThreadsSince(baseline).size(), 4u) << "grab, fill, callback and event threads";
  ASSERT_EQ(cam->Stop(), S_OK);
  // A joined thread can linger in /proc for a moment after its join returns.
  EXPECT_TRUE(Eventually([&] { return ThreadsSince(baseline).empty(); }));
  EXPECT_EQ(cam->hw().feeds, 1) << "the event thread's pipe read is ended by a feed";
}

TEST_F(StreamStart, ThreadThatCannotBeCreatedFailsTheStart) {
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  const std::set<std::string> baseline = ProcessThreadIds();
  // One launch succeeds and the next fails, so the start has to end a grab thread that is already
  // running before it can return its error.
  FailThreadLaunchAfterForTesting(1);  // the grab thread, not the fill thread
  EXPECT_EQ(StartPull(*cam, log), E_OUTOFMEMORY);
  FailThreadLaunchAfterForTesting(-1);
  EXPECT_EQ(cam->running, 0);
  EXPECT_TRUE(Eventually([&] { return ThreadsSince(baseline).empty(); }));
  EXPECT_EQ(CpuLatencyHold::Instance().Holders(), 0);
  // The camera starts normally afterwards.
  EXPECT_EQ(StartPull(*cam, log), S_OK);
  EXPECT_TRUE(log.WaitFor(kEventImage));
  cam->Stop();
}

TEST_F(StreamStart, OwnThreadsCannotRestartOrStopTheStream) {
  auto cam = MakeStreamCamera(model_.desc);
  // With 0 the event callback runs on the fill thread, with 1 on the callback thread. The same
  // camera is started again for the second turn.
  for (const uint8_t callback_thread : {0, 1}) {
    SCOPED_TRACE(callback_thread ? "callback thread" : "fill thread");
    cam->callbackThreadOption = callback_thread;
    EventLog log;
    // Both results begin as S_OK, which is not the expected value, so a hook that never ran cannot
    // pass the checks.
    std::atomic<HRESULT> check{S_OK}, stop{S_OK};
    std::atomic<bool> asked{false}, answered{false};
    log.hook = [&](uint32_t code) {
      // The exchange lets only the first image event through; later ones return here.
      if (code != kEventImage || asked.exchange(true)) return;
      check = cam->CheckWrongThread();
      stop = cam->Stop();
      // Set last, so that once the test sees it, both results have been stored.
      answered = true;
    };
    ASSERT_EQ(StartPull(*cam, log), S_OK);
    ASSERT_TRUE(log.WaitFor(kEventImage));
    ASSERT_TRUE(Eventually([&] { return answered.load(); }));
    EXPECT_EQ(check.load(), E_WRONG_THREAD);
    EXPECT_EQ(stop.load(), E_WRONG_THREAD);
    EXPECT_EQ(cam->running, 1);
    EXPECT_EQ(cam->CheckWrongThread(), S_OK) << "the caller's own thread";
    // Ends the camera's threads before the log and the flags that the hook refers to go out of
    // scope.
    EXPECT_EQ(cam->Stop(), S_OK);
  }
}

// The configuration's god mode lets the camera's own threads set a region
// list, but one that needs a restart cannot be set there: the restart would
// join the very thread it runs on.
TEST_F(StreamStart, GodModeRegionListThatNeedsARestartIsRefusedOnOwnThreads) {
  auto cam = MakeStreamCamera(model_.desc, "god=1");
  for (const uint8_t callback_thread : {0, 1}) {
    SCOPED_TRACE(callback_thread ? "callback thread" : "fill thread");
    cam->callbackThreadOption = callback_thread;
    EventLog log;
    std::atomic<HRESULT> changed{S_OK};
    std::atomic<bool> asked{false};
    log.hook = [&](uint32_t code) {
      if (code != kEventImage || asked.exchange(true)) return;
      // An even-sized region well inside 64 x 48, so the refusal can only come from the calling
      // thread and not from the geometry checks.
      const uint32_t x[] = {8}, y[] = {4}, w[] = {32}, h[] = {16};
      changed = cam->put_RoiN(x, y, w, h, 1);
    };
    ASSERT_EQ(StartPull(*cam, log), S_OK);
    ASSERT_TRUE(Eventually([&] { return asked.load(); }));
    // The flag asked turns true before put_RoiN has answered. A second image event can only come
    // after the hook has returned, so changed is final when it is read below.
    ASSERT_TRUE(WaitPulling(*cam, log, kEventImage, 2)) << "the stream goes on";
    EXPECT_EQ(changed.load(), E_WRONG_THREAD);
    // The counter runs on over both turns: 1 after the first start and 2 after the second. A
    // restart would add one more.
    EXPECT_EQ(cam->hw().stream_enables, callback_thread + 1) << "not restarted";
    EXPECT_TRUE(cam->dev->roi.IsEmpty());
    EXPECT_EQ(cam->Stop(), S_OK);
  }
}

TEST_F(StreamStart, StuckGrabThreadMakesThePauseRequestFail) {
  // The pause request fails only when its wait runs out, so the clock is sped up to keep the test
  // short.
  clk::SetSpeedupForTesting(kHandshakeSpeedup);
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  cam->hw().frames.Queue({1, FrameScript::kStuck});
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  // By the second read the grab thread has entered the scripted stuck read and cannot answer a
  // pause.
  ASSERT_TRUE(Eventually([&] { return cam->hw().frames.Reads() >= 2; }));
  EXPECT_FALSE(cam->interrupt_grab(true));
  // State 3 is a grabbing thread and 2 a paused one. A request left standing would pause the
  // thread later, for a caller that has already given up.
  EXPECT_EQ(cam->grabState, 3) << "the request is withdrawn";
  cam->hw().frames.Release();
  EXPECT_TRUE(cam->interrupt_grab(true));
  EXPECT_EQ(cam->grabState, 2);
  EXPECT_TRUE(cam->interrupt_grab(false));
  EXPECT_EQ(cam->Stop(), S_OK);
}

// Where the grab thread sleeps when a pause is asked: for a software
// trigger, or for a front buffer that nobody frees.
struct IdleGrabCase {
  const char* name;
  // True makes the grab thread sleep for want of a trigger, false for want of a free front buffer.
  // The pause request has to wake it from either.
  bool trigger_mode;
};

class IdleGrabThread : public StreamStart, public testing::WithParamInterface<IdleGrabCase> {};

TEST_P(IdleGrabThread, AnswersThePauseRequest) {
  const IdleGrabCase& c = GetParam();
  clk::SetSpeedupForTesting(kHandshakeSpeedup);
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  cam->hw().trigger_mode = c.trigger_mode ? 1 : 0;
  // Fixes the number of frames read before the grab thread blocks: two front buffers and three
  // waiting images make five.
  cam->frontendLength = 2;
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  if (c.trigger_mode) {
    // No trigger yet: the grab thread has counted down past zero and waits.
    ASSERT_TRUE(Eventually([&] { return cam->softwareTriggerCount.load() < 0; }));
  } else {
    // Nobody pulls: three images wait and both front buffers are full.
    ASSERT_TRUE(Eventually([&] { return cam->hw().frames.Frames() == 5; }));
  }
  EXPECT_TRUE(cam->interrupt_grab(true));
  EXPECT_EQ(cam->grabState, 2);
  EXPECT_TRUE(cam->interrupt_grab(false));
  EXPECT_EQ(cam->grabState, 3);
  EXPECT_EQ(cam->Stop(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Table, IdleGrabThread,
                         testing::Values(IdleGrabCase{"WaitingForATrigger", true},
                                         IdleGrabCase{"WaitingForAFreeBuffer", false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(StreamStart, CamerasShareOneLatencyHold) {
  auto a = MakeCamera<StreamCamera>(model_.desc, NewConfig("cpulatency=7"));
  auto b = MakeCamera<StreamCamera>(model_.desc, NewConfig("cpulatency=7"));
  CpuLatencyHold& hold = CpuLatencyHold::Instance();
  ASSERT_EQ(StartPushPaused(*a), S_OK);
  ASSERT_EQ(StartPushPaused(*b), S_OK);
  EXPECT_EQ(hold.Holders(), 2);
  EXPECT_TRUE(hold.DeviceOpen());
  const int32_t seven = 7;
  // Only the first holder writes: four raw bytes of the int32 value 7. The second camera joins the
  // hold without another write.
  EXPECT_EQ(LatencyWrites(), std::string(reinterpret_cast<const char*>(&seven), 4))
      << "written once";
  a->Stop();
  EXPECT_TRUE(hold.DeviceOpen());
  // The holders go from 2 to 1 at the first stop and must stay at 1 here. A camera that released
  // twice would take away the hold that b still needs.
  a->Stop();
  EXPECT_EQ(hold.Holders(), 1) << "a second stop releases nothing";
  b->Stop();
  EXPECT_EQ(hold.Holders(), 0);
  EXPECT_FALSE(hold.DeviceOpen());

  // A negative latency takes no hold.
  auto c = MakeCamera<StreamCamera>(model_.desc, NewConfig("cpulatency=-1"));
  ASSERT_EQ(StartPushPaused(*c), S_OK);
  EXPECT_EQ(hold.Holders(), 0);
}

TEST_F(StreamStart, ResolutionChangesOnlyWhileStopped) {
  auto cam = MakeStreamCamera(model_.desc);
  // Index 3 is the last valid size, so 4 is one past the end.
  EXPECT_EQ(cam->put_eSize(4), E_INVALIDARG);
  EXPECT_EQ(cam->put_eSize(1), S_OK) << "the current index";
  ASSERT_EQ(StartPushPaused(*cam), S_OK);
  EXPECT_EQ(cam->put_eSize(2), E_UNEXPECTED);
  // The refused call must leave the old index in place, since the running stream still uses it.
  EXPECT_EQ(cam->currentResolution, 1u);
  cam->Stop();
  EXPECT_EQ(cam->put_eSize(2), S_OK);
  EXPECT_EQ(cam->currentResolution, 2u);
  EXPECT_EQ(cam->pl->resolutionIndex, 2);
}

struct RoiCase {
  const char* name;
  // Parallel arrays: region i is x[i], y[i], w[i], h[i]. The count passed on is the length of x,
  // so all four must be equally long.
  std::vector<uint32_t> x, y, w, h;
  // Passes null pointers with a count of 1, whatever the vectors hold.
  bool null_arrays;
  HRESULT expected;
};

class RegionLists : public StreamStart, public testing::WithParamInterface<RoiCase> {};

TEST_P(RegionLists, AreChecked) {
  const RoiCase& c = GetParam();
  auto cam = MakeStreamCamera(model_.desc);  // 64 x 48
  const auto n = static_cast<uint32_t>(c.x.size());
  const HRESULT hr = c.null_arrays
                         ? cam->put_RoiN(nullptr, nullptr, nullptr, nullptr, 1)
                         : cam->put_RoiN(c.x.data(), c.y.data(), c.w.data(), c.h.data(), n);
  EXPECT_EQ(hr, c.expected);
  // Only an accepted list reaches the hardware. Refused lists and the S_FALSE case send nothing.
  EXPECT_EQ(cam->hw().region_lists, c.expected == S_OK ? 1 : 0);
}

// The sensor is 64 x 48, so 50 + 16 = 66 passes the right edge and 40 + 10 = 50 the bottom. In 32
// bits 0xFFFFFFF0 + 32 wraps to 16, which a plain sum check would accept. Clearing a list that is
// already empty gives S_FALSE.
INSTANTIATE_TEST_SUITE_P(
    Table, RegionLists,
    testing::Values(RoiCase{"TwoRegions", {0, 32}, {0, 24}, {16, 32}, {16, 24}, false, S_OK},
                    RoiCase{"OddOffset", {1}, {0}, {16}, {16}, false, E_INVALIDARG},
                    RoiCase{"OddHeight", {0}, {0}, {16}, {15}, false, E_INVALIDARG},
                    RoiCase{"ZeroWidth", {0}, {0}, {0}, {16}, false, E_INVALIDARG},
                    RoiCase{"PastTheRight", {50}, {0}, {16}, {16}, false, E_INVALIDARG},
                    RoiCase{"PastTheBottom", {0}, {40}, {16}, {10}, false, E_INVALIDARG},
                    RoiCase{"Wrapping", {0xFFFFFFF0u}, {0}, {32}, {16}, false, E_INVALIDARG},
                    RoiCase{"NoArrays", {}, {}, {}, {}, true, E_POINTER},
                    RoiCase{"ClearingNothing", {}, {}, {}, {}, false, S_FALSE}),
    [](const auto& info) { return info.param.name; });

TEST_F(StreamStart, NewRegionListRestartsTheStreamAndTheSameOneDoesNot) {
  EventLog log;
  auto cam = MakeStreamCamera(model_.desc);
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  ASSERT_TRUE(log.WaitFor(kEventImage));
  EXPECT_EQ(cam->hw().stream_enables, 1);
  const uint32_t x[] = {8}, y[] = {4}, w[] = {32}, h[] = {16};
  EXPECT_EQ(cam->put_RoiN(x, y, w, h, 1), S_OK);
  EXPECT_EQ(cam->hw().stream_enables, 2) << "restarted";
  EXPECT_EQ(cam->dev->roi.Width(), 32);
  // The same list again is recognised as no change and answered with S_FALSE, which spares the
  // stream an interruption.
  EXPECT_EQ(cam->put_RoiN(x, y, w, h, 1), S_FALSE);
  EXPECT_EQ(cam->hw().stream_enables, 2) << "not restarted";
  EXPECT_EQ(cam->running, 1);
  // The region's frames arrive.
  EXPECT_TRUE(log.WaitFor(kEventImage, 2));
  EXPECT_EQ(cam->Stop(), S_OK);
}

TEST_F(StreamStart, StopOnAStoppedCameraDoesNothing) {
  auto cam = MakeStreamCamera(model_.desc);
  EXPECT_EQ(cam->Stop(), S_OK);
  EXPECT_EQ(cam->hw().stream_enables, 0);
  // Stop returns before it sends the camera anything, so the list of calls stays empty.
  EXPECT_TRUE(cam->hw().calls.empty());
}

}  // namespace
}  // namespace zecam::test
