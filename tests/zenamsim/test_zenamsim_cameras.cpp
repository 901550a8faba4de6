// The network-camera functions of the library on emulated cameras:
// enumeration, open, frames and events on the camera's thread, parameters,
// recording, and no callback after Close or Fini.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "video_probe.h"
#include "zenam.h"
#include "zenamsim.h"

namespace {

using zecam::test::Eventually;
using zenam::sim::CameraConfig;
using zenam::sim::PatternPixel;
using zenam::sim::Plug;

// Every callback the library makes, as the application's callback sees it.
class EventLog {
 public:
  // The thread id lets a test show that an event came from a thread other than its own; the
  // context tells the library's own events from those of a camera's pull start.
  struct Entry {
    unsigned event;
    unsigned value;
    void* context;
    std::thread::id thread;
  };

  // Static, because the library takes a plain function pointer, so it finds the log through
  // Instance(). The lock is needed as camera threads append while the test's thread reads. A
  // callback after Seal() is still recorded and is counted in afterSeal_ as well.
  static void Callback(unsigned event, unsigned value, void* context, VexonamEventExtra* extra) {
    EventLog& log = Instance();
    std::lock_guard<std::mutex> hold(log.lock_);
    log.entries_.push_back({event, value, context, std::this_thread::get_id()});
    if (log.sealed_) log.afterSeal_++;
  }

  // One log for the whole process: it outlives each fixture, so a late callback still has an
  // object to write to. The price is that entries carry over between tests unless Reset() is
  // called.
  static EventLog& Instance() {
    static EventLog log;
    return log;
  }

  // Lifts the seal as well; otherwise the test that seals the log would make each callback of the
  // following tests count as one too many.
  void Reset() {
    std::lock_guard<std::mutex> hold(lock_);
    entries_.clear();
    sealed_ = false;
    afterSeal_ = 0;
  }
  // From now on every callback counts as one too many.
  void Seal() {
    std::lock_guard<std::mutex> hold(lock_);
    sealed_ = true;
  }
  int AfterSeal() {
    std::lock_guard<std::mutex> hold(lock_);
    return afterSeal_;
  }
  // Matches event and context together, so two cameras streaming at once are counted apart as long
  // as each was started with its own context.
  int Count(unsigned event, void* context) {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (const Entry& e : entries_) n += e.event == event && e.context == context;
    return n;
  }
  // Returns a copy, so that the caller can walk the entries without the lock while a camera's
  // thread goes on appending.
  std::vector<Entry> Entries() {
    std::lock_guard<std::mutex> hold(lock_);
    return entries_;
  }

 private:
  std::mutex lock_;
  std::vector<Entry> entries_;
  bool sealed_ = false;
  int afterSeal_ = 0;
};

// Only the addresses of these two matter, as distinct marks to find again in the log; their values
// are not read.
int gLibraryContext;  // the context given to Vexonam_Init
int gCameraContext;   // the one given to the pull start

class Cameras : public ::testing::Test {
 protected:
  // The log is emptied before the callback is installed, so an event raised by or after
  // Vexonam_Init is not lost from the counts.
  void SetUp() override {
    EventLog::Instance().Reset();
    Vexonam_Init(&EventLog::Callback, &gLibraryContext);
  }
  // Runs even when an ASSERT has left the test early, so handles still open are closed here. Fini
  // comes before the unplugging, so that changes to the camera list no longer have a callback to
  // reach.
  void TearDown() override {
    Vexonam_Fini();
    for (const std::string& id : plugged_) zenam::sim::Unplug(id);
  }

  // The id is noted before the config is moved away. Tests should plug through this method: a
  // camera plugged directly would stay in the process-wide list and break the test that expects
  // the list to be empty at its start.
  std::shared_ptr<zenam::sim::EmulatedCamera> PlugCamera(CameraConfig config) {
    plugged_.push_back(config.id);
    return Plug(std::move(config));
  }

  std::vector<std::string> plugged_;
};

// Rounds the three bytes per pixel up to a multiple of four: 161 pixels give 483 bytes, and (483 +
// 3) with the low two bits cleared is 484; 640 pixels give 1920, which stays 1920.
size_t RowBytes(int width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }

// The pattern shift a pulled frame was drawn with, or -1 when a pixel does
// not belong to the pattern (wrong order of the colours, rows skewed).
int PatternShift(const std::vector<uint8_t>& frame, int width, int height) {
  // The blue byte of the top left pixel is taken as the shift, and the loop then holds every pixel
  // against it, this one included. A frame whose first byte is not the shift therefore ends in -1
  // and not in a wrong answer.
  const int shift = frame[0];
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows are stepped by their padded length. With 3 * width instead, a 161 pixel wide frame
      // would be read one byte further off on each row.
      const uint8_t* p = &frame[y * RowBytes(width) + 3 * x];
      const zenam::sim::Bgr expected = PatternPixel(x, y, shift);
      if (p[0] != expected.b || p[1] != expected.g || p[2] != expected.r) return -1;
    }
  }
  return shift;
}

TEST_F(Cameras, TheShippedRegistryIsEmptyAndPluggingRaisesTheListEvent) {
  VexonamDevice list[VEXONAM_MAX];
  EXPECT_EQ(0, Vexonam_Enum(list, VEXONAM_MAX));

  CameraConfig config;
  config.id = "cam-a";
  config.name = "Bench camera";
  config.flag = VEXONAM_FLAG_WB_AUTO_ONLY | VEXONAM_FLAG_AE_AFTER_HZ;
  PlugCamera(config);
  // Read without waiting: the test requires the event to have been raised by the time Plug
  // returns, and exactly once.
  EXPECT_EQ(1, EventLog::Instance().Count(VEXONAM_EVENT_LIST, &gLibraryContext));

  ASSERT_EQ(1, Vexonam_Enum(list, VEXONAM_MAX));
  EXPECT_STREQ("cam-a", list[0].id);
  EXPECT_STREQ("Bench camera", list[0].displayname);
  EXPECT_EQ(VEXONAM_FLAG_WB_AUTO_ONLY | VEXONAM_FLAG_AE_AFTER_HZ, list[0].flag);
  // The record as the application reads it: byte offsets 0, 128, 644, 648.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&list[0]);
  EXPECT_EQ(0, std::strcmp(reinterpret_cast<const char*>(bytes + 128), "Bench camera"));
  uint32_t flag = 0;
  std::memcpy(&flag, bytes + 644, 4);
  EXPECT_EQ(list[0].flag, flag);
  int32_t exposure[4];
  // Entries are 16 bytes each, so entry 1 starts at 648 + 16 = 664. Its four integers are read in
  // the order unavailable, min, max, def, which pins the order of the fields as well as the
  // offset.
  std::memcpy(exposure, bytes + 648 + 16 * VEXONAM_PARA_EXPOTIME, sizeof exposure);
  EXPECT_EQ(0, exposure[0]);
  EXPECT_EQ(100, exposure[1]);
  EXPECT_EQ(1000000, exposure[2]);
  EXPECT_EQ(10000, exposure[3]);
  EXPECT_EQ(1, list[0].para[15].unavailable);

  VexonamResolutionList sizes;
  // The return value is the number of sizes, here the two a default CameraConfig has. A null
  // device gives 0, not an error code.
  ASSERT_EQ(2, Vexonam_get_Resolution(&list[0], &sizes));
  EXPECT_EQ(640, sizes.width[0]);
  EXPECT_EQ(480, sizes.height[0]);
  EXPECT_EQ(321, sizes.width[1]);
  EXPECT_EQ(240, sizes.height[1]);
  EXPECT_EQ(0, Vexonam_get_Resolution(nullptr, &sizes));

  // A capacity smaller than the list is respected.
  CameraConfig second;
  second.id = "cam-b";
  PlugCamera(second);
  EXPECT_EQ(2, EventLog::Instance().Count(VEXONAM_EVENT_LIST, &gLibraryContext));
  VexonamDevice one[1];
  // Two cameras are plugged by now, so the result is the number of records written and not the
  // number of cameras present. A null array or a capacity of 0 gives 0.
  EXPECT_EQ(1, Vexonam_Enum(one, 1));
  EXPECT_EQ(0, Vexonam_Enum(nullptr, 64));
  EXPECT_EQ(0, Vexonam_Enum(list, 0));
}

TEST_F(Cameras, OpenStreamsThePatternAsBgrRowsOnTheCamerasThread) {
  CameraConfig config;
  config.id = "cam-odd";
  config.resolutions = {{161, 120}};  // rows of 483 bytes, padded to 484
  auto camera = PlugCamera(config);
  EXPECT_EQ(nullptr, Vexonam_Open("no-such-camera"));
  EXPECT_EQ(nullptr, Vexonam_Open(nullptr));
  HVexonam h = Vexonam_Open("cam-odd");
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(nullptr, Vexonam_Open("cam-odd"));  // one connection at a time

  int32_t width = 0, height = 0;
  ASSERT_EQ(VEXONAM_S_OK, Vexonam_get_Size(h, &width, &height));
  EXPECT_EQ(161, width);
  EXPECT_EQ(120, height);
  VexonamDevice device;
  ASSERT_EQ(VEXONAM_S_OK, Vexonam_get_Device(h, &device));
  EXPECT_STREQ("cam-odd", device.id);

  // The filling is not zero on purpose of the padding check below: byte 483 can only read 0 there
  // if the pull wrote the padding too.
  std::vector<uint8_t> frame(RowBytes(width) * height, 0xAB);
  // Before the pull start there is no frame to hand out, which is reported as pending and not as a
  // failure.
  EXPECT_EQ(VEXONAM_E_PENDING, Vexonam_PullImage(h, frame.data(), 24, &width, &height));
  ASSERT_EQ(VEXONAM_S_OK, Vexonam_StartPullModeWithCallback(h, &gCameraContext));
  EXPECT_EQ(VEXONAM_E_UNEXPECTED, Vexonam_StartPullModeWithCallback(h, &gCameraContext));
  ASSERT_TRUE(Eventually([] { return EventLog::Instance().Count(4, &gCameraContext) >= 1; }));
  for (const auto& e : EventLog::Instance().Entries()) {
    if (e.event == VEXONAM_EVENT_IMAGE) {
      EXPECT_NE(std::this_thread::get_id(), e.thread);
    }
  }

  // These two calls wait until a frame has been announced, so the refusal is due to the bit depth
  // and the null buffer and cannot be the pending answer seen above.
  EXPECT_EQ(VEXONAM_E_INVALIDARG, Vexonam_PullImage(h, frame.data(), 32, &width, &height));
  EXPECT_EQ(VEXONAM_E_INVALIDARG, Vexonam_PullImage(h, nullptr, 24, &width, &height));
  ASSERT_EQ(VEXONAM_S_OK, Vexonam_PullImage(h, frame.data(), 24, &width, &height));
  EXPECT_EQ(161, width);
  EXPECT_EQ(120, height);
  const int first = PatternShift(frame, width, height);
  ASSERT_GE(first, 0) << "the frame is not the B, G, R pattern in rows of 484 bytes";
  // The pixels of a row take bytes 0 to 482 (161 * 3 = 483), so index 483 is the single padding
  // byte of the first row.
  EXPECT_EQ(0, frame[483]) << "row padding";
  // The pattern moves from frame to frame.
  const int seen = EventLog::Instance().Count(4, &gCameraContext);
  // The count is taken first and then has to grow, so the second pull follows at least one event
  // newer than those already logged.
  ASSERT_TRUE(Eventually([seen] { return EventLog::Instance().Count(4, &gCameraContext) > seen; }));
  ASSERT_EQ(VEXONAM_S_OK, Vexonam_PullImage(h, frame.data(), 24, &width, &height));
  const int later = PatternShift(frame, width, height);
  EXPECT_GE(later, 0);
  EXPECT_NE(first, later);

  EXPECT_EQ(VEXONAM_S_OK, Vexonam_Stop(h));
  EXPECT_FALSE(camera->Streaming());
  Vexonam_Close(h);
  // The second open was refused while the handle was in use; after Close the same id has to open
  // again.
  HVexonam again = Vexonam_Open("cam-odd");
  EXPECT_NE(nullptr, again);
  Vexonam_Close(again);
}

TEST_F(Cameras, ParametersKeepTheirRangesAndTheSizeChangesAtTheNextOpen) {
  CameraConfig config;
  config.id = "cam-params";
  // Takes the entry away so that the test can see it refused, while VEXONAM_PARA_VFLIP_ALT still
  // works on the same camera.
  config.table[VEXONAM_PARA_VFLIP].unavailable = 1;
  auto camera = PlugCamera(config);
  HVexonam h = Vexonam_Open("cam-params");
  ASSERT_NE(nullptr, h);

  int32_t value = -1;
  ASSERT_EQ(VEXONAM_S_OK, Vexonam_get_Para(h, VEXONAM_PARA_EXPOTIME, &value));
  EXPECT_EQ(10000, value);
  EXPECT_EQ(VEXONAM_S_OK, Vexonam_put_Para(h, VEXONAM_PARA_EXPOTIME, 2000));
  EXPECT_EQ(2000, camera->Value(VEXONAM_PARA_EXPOTIME));
  // The range is 100 to 1000000, so 50 and 1000001 lie just outside the useful values on either
  // side. They are refused and not clamped: the camera still holds 2000 afterwards.
  EXPECT_EQ(VEXONAM_E_INVALIDARG, Vexonam_put_Para(h, VEXONAM_PARA_EXPOTIME, 50));
  EXPECT_EQ(VEXONAM_E_INVALIDARG, Vexonam_put_Para(h, VEXONAM_PARA_EXPOTIME, 1000001));
  EXPECT_EQ(2000, camera->Value(VEXONAM_PARA_EXPOTIME));
  // An id without a usable entry gives NOTIMPL, be it marked unavailable like 15 or outside the
  // table like 64 and -1. INVALIDARG is kept for a bad value or a null pointer on a parameter that
  // exists.
  EXPECT_EQ(VEXONAM_E_NOTIMPL, Vexonam_get_Para(h, 15, &value));
  EXPECT_EQ(VEXONAM_E_NOTIMPL, Vexonam_put_Para(h, VEXONAM_PARA_VFLIP, 1));
  // The flip where table entry 36 is unavailable, and the grey switch.
  EXPECT_EQ(VEXONAM_S_OK, Vexonam_put_Para(h, VEXONAM_PARA_VFLIP_ALT, 1));
  EXPECT_EQ(VEXONAM_S_OK, Vexonam_get_Para(h, VEXONAM_PARA_VFLIP_ALT, &value));
  EXPECT_EQ(1, value);
  EXPECT_EQ(VEXONAM_E_INVALIDARG, Vexonam_put_Para(h, VEXONAM_PARA_CHROME, 2));
  EXPECT_EQ(VEXONAM_E_NOTIMPL, Vexonam_get_Para(h, 64, &value));
  EXPECT_EQ(VEXONAM_E_NOTIMPL, Vexonam_get_Para(h, -1, &value));
  EXPECT_EQ(VEXONAM_E_INVALIDARG, Vexonam_get_Para(h, VEXONAM_PARA_EXPOTIME, nullptr));

  // Resolution 1 is stored, but the open handle keeps its size.
  EXPECT_EQ(VEXONAM_E_INVALIDARG, Vexonam_put_Para(h, VEXONAM_PARA_RESOLUTION, 2));
  ASSERT_EQ(VEXONAM_S_OK, Vexonam_put_Para(h, VEXONAM_PARA_RESOLUTION, 1));
  int32_t width = 0, height = 0;
  Vexonam_get_Size(h, &width, &height);
  EXPECT_EQ(640, width);
  Vexonam_Close(h);
  // The stored index outlives the handle: the new one starts with size 1, 321 x 240, and reports
  // index 1.
  h = Vexonam_Open("cam-params");
  ASSERT_NE(nullptr, h);
  Vexonam_get_Size(h, &width, &height);
  EXPECT_EQ(321, width);
  EXPECT_EQ(240, height);
  EXPECT_EQ(VEXONAM_S_OK, Vexonam_get_Para(h, VEXONAM_PARA_RESOLUTION, &value));
  EXPECT_EQ(1, value);
  Vexonam_Close(h);
}

TEST_F(Cameras, EventsOnDemandReachTheCallbackWithTheCamerasContext) {
  CameraConfig config;
  config.id = "cam-events";
  config.fps = 5;
  auto camera = PlugCamera(config);
  HVexonam h = Vexonam_Open("cam-events");
  ASSERT_NE(nullptr, h);
  // The event is refused, and not kept for later, while there is no stream to deliver it; the same
  // call succeeds after the pull start.
  EXPECT_FALSE(camera->RaiseEvent(VEXONAM_EVENT_PARA, VEXONAM_PARA_AGAIN));  // not streaming
  ASSERT_EQ(VEXONAM_S_OK, Vexonam_StartPullModeWithCallback(h, &gCameraContext));
  ASSERT_TRUE(camera->RaiseEvent(VEXONAM_EVENT_PARA, VEXONAM_PARA_AGAIN));
  ASSERT_TRUE(camera->RaiseEvent(VEXONAM_EVENT_ERROR, 0));
  // The wait is only for event 0x80. The PARA event was raised ahead of the ERROR one and is
  // expected in the log by then, so the test relies on events being delivered in the order they
  // were raised.
  ASSERT_TRUE(Eventually([] { return EventLog::Instance().Count(0x80, &gCameraContext) == 1; }));
  bool para = false;
  for (const auto& e : EventLog::Instance().Entries()) {
    if (e.event == VEXONAM_EVENT_PARA) {
      para = true;
      EXPECT_EQ(unsigned{VEXONAM_PARA_AGAIN}, e.value);
      EXPECT_EQ(&gCameraContext, e.context);
      EXPECT_NE(std::this_thread::get_id(), e.thread);
    }
  }
  EXPECT_TRUE(para);
  Vexonam_Close(h);
}

// A second camera streams on, so the library's threads keep running while
// the test looks for a stray callback of the closed one.
TEST_F(Cameras, NoCallbackOfACameraRunsAfterItsClose) {
  CameraConfig a;
  a.id = "cam-closing";
  a.fps = 200;
  CameraConfig b;
  b.id = "cam-going-on";
  PlugCamera(a);
  PlugCamera(b);
  HVexonam closing = Vexonam_Open("cam-closing");
  HVexonam goingOn = Vexonam_Open("cam-going-on");
  ASSERT_NE(nullptr, closing);
  ASSERT_NE(nullptr, goingOn);
  // A context of its own separates this camera's events from those of the one that streams on with
  // gCameraContext.
  int closingContext = 0;
  ASSERT_EQ(0, Vexonam_StartPullModeWithCallback(closing, &closingContext));
  ASSERT_EQ(0, Vexonam_StartPullModeWithCallback(goingOn, &gCameraContext));
  ASSERT_TRUE(Eventually([&] { return EventLog::Instance().Count(4, &closingContext) >= 3; }));
  Vexonam_Close(closing);
  // Taken after Close has returned, so it is the final number; a callback still under way at that
  // moment would show up as a difference below.
  const int atClose = EventLog::Instance().Count(4, &closingContext);
  const int other = EventLog::Instance().Count(4, &gCameraContext);
  // At least six more events of the other camera have to pass. That gives a stray callback of the
  // closed one, which ran at 200 frames a second, time to appear.
  ASSERT_TRUE(Eventually([&] { return EventLog::Instance().Count(4, &gCameraContext) > other + 5; }));
  EXPECT_EQ(atClose, EventLog::Instance().Count(4, &closingContext));
  // The handle is gone.
  std::vector<uint8_t> frame(RowBytes(640) * 480);
  // The handle value is stale here. The library must recognise that and refuse it, and closing it
  // a second time, or closing null, must leave the other camera's handle usable.
  EXPECT_EQ(VEXONAM_E_INVALIDARG, Vexonam_PullImage(closing, frame.data(), 24, nullptr, nullptr));
  EXPECT_EQ(VEXONAM_E_INVALIDARG, Vexonam_Stop(closing));
  Vexonam_Close(closing);
  Vexonam_Close(nullptr);
  Vexonam_Close(goingOn);
}

TEST_F(Cameras, FiniClosesEveryCameraAndEndsEveryCallback) {
  CameraConfig config;
  config.id = "cam-fini";
  config.fps = 200;
  auto camera = PlugCamera(config);
  HVexonam h = Vexonam_Open("cam-fini");
  ASSERT_NE(nullptr, h);
  ASSERT_EQ(0, Vexonam_StartPullModeWithCallback(h, &gCameraContext));
  ASSERT_TRUE(Eventually([] { return EventLog::Instance().Count(4, &gCameraContext) >= 3; }));
  Vexonam_Fini();
  // Sealed only once Fini has returned: callbacks that run while it is still ending the stream are
  // allowed, later ones are not.
  EventLog::Instance().Seal();
  EXPECT_FALSE(camera->Streaming());
  EXPECT_EQ(VEXONAM_E_INVALIDARG, Vexonam_get_Size(h, nullptr, nullptr));
  // A list change after Fini reaches no callback.
  CameraConfig later;
  later.id = "cam-after-fini";
  // The fixture unplugs this camera as well, and calls Fini a second time, so Fini has to bear
  // being repeated.
  PlugCamera(later);
  EXPECT_EQ(0, EventLog::Instance().AfterSeal());
}

// A camera cannot stop or close itself from inside its own callback, where
// it would wait for its own thread: the calls are refused, and it streams on.
HVexonam gSelf = nullptr;
// Both are atomic because the camera's thread writes them while the test's thread reads them.
// gSelf needs no such care, being set before the stream starts.
std::atomic<int32_t> gStopFromCallback{1};
std::atomic<int> gSelfEvents{0};

// fetch_add returns the count before the addition, so only the first image event attempts the two
// calls. Later ones merely count, and their arrival shows that the stream survived the attempt.
void StopMyself(unsigned event, unsigned, void*, VexonamEventExtra*) {
  if (event != VEXONAM_EVENT_IMAGE) return;
  if (gSelfEvents.fetch_add(1) == 0) {
    gStopFromCallback = Vexonam_Stop(gSelf);
    Vexonam_Close(gSelf);
  }
}

TEST_F(Cameras, StopAndCloseFromInsideTheCallbackAreRefused) {
  CameraConfig config;
  config.id = "cam-self";
  config.fps = 200;
  auto camera = PlugCamera(config);
  // Replaces the EventLog callback that SetUp installed, so the log stays out of this test.
  Vexonam_Init(&StopMyself, nullptr);
  gSelf = Vexonam_Open("cam-self");
  ASSERT_NE(nullptr, gSelf);
  ASSERT_EQ(0, Vexonam_StartPullModeWithCallback(gSelf, nullptr));
  ASSERT_TRUE(Eventually([] { return gSelfEvents.load() >= 5; }));
  EXPECT_EQ(VEXONAM_E_WRONG_THREAD, gStopFromCallback.load());
  EXPECT_TRUE(camera->Streaming());
  // The same call that was refused on the camera's thread takes effect from the test's thread.
  Vexonam_Close(gSelf);
  EXPECT_FALSE(camera->Streaming());
}

// Adds a temporary folder to the camera fixture, a new one for each test.
class Recording : public Cameras {
 protected:
  void SetUp() override {
    Cameras::SetUp();
    // An array and not a pointer to a literal, because mkdtemp writes the folder's final name over
    // the X characters.
    char pattern[] = "/tmp/zenam-record-XXXXXX";
    folder_ = mkdtemp(pattern);
  }
  void TearDown() override {
    // The base class goes first: its Fini finishes a recording still open, and only then is the
    // folder with the file removed.
    Cameras::TearDown();
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  std::string folder_;
};

TEST_F(Recording, RecordAndRecordNullLeaveAPlayableFile) {
  CameraConfig config;
  config.id = "cam-record";
  config.resolutions = {{321, 240}};
  auto camera = PlugCamera(config);
  HVexonam h = Vexonam_Open("cam-record");
  ASSERT_NE(nullptr, h);
  ASSERT_EQ(0, Vexonam_StartPullModeWithCallback(h, &gCameraContext));
  const std::string path = folder_ + "/net.mp4";
  // A name the recorder does not take must fail without leaving a recording begun, since the next
  // call has to succeed on the same handle.
  EXPECT_EQ(VEXONAM_E_FAIL, Vexonam_Record(h, (folder_ + "/net.ser").c_str()));
  ASSERT_EQ(VEXONAM_S_OK, Vexonam_Record(h, path.c_str()));
  // Frames are counted from the start of the recording, as the camera has been sending since the
  // pull start.
  const int64_t start = camera->FramesSent();
  ASSERT_TRUE(Eventually([&] { return camera->FramesSent() >= start + 10; }));
  ASSERT_EQ(VEXONAM_S_OK, Vexonam_Record(h, nullptr));
  EXPECT_EQ(VEXONAM_S_OK, Vexonam_Record(h, nullptr));  // nothing to finish

  zenam::test::RgbFrame last;
  // Each decoded frame overwrites the one before, so the last frame of the file remains.
  const auto facts = zenam::test::ProbeVideo(path, [&last](const auto& f) { last = f; });
  EXPECT_EQ("h264", facts.codec);
  EXPECT_EQ(321, facts.width);
  EXPECT_EQ(240, facts.height);
  EXPECT_GE(facts.frames, 9);
  // The camera's B, G, R frames are recorded as their colours: red is
  // 64 + blue / 2 wherever blue is not at its wrap from 255 to 0, which a
  // swap of red and blue would break nearly everywhere.
  ASSERT_EQ(321, last.width);
  int matching = 0;
  // x runs 5, 40, and so on to 320, which makes ten pixels. Seven matches are enough, leaving room
  // for those next to the wrap.
  for (int x = 5; x < 321; x += 35) {
    const uint8_t* p = last.Pixel(x, 120);
    // The decoded frame is in R, G, B order, unlike a pulled one. Blue 100 goes with red 64 + 50 =
    // 114. Swapped, red 100 would be held against 64 + 57 = 121, and the difference of 21 is over
    // the limit; smaller ones are left to the lossy coding.
    matching += std::abs(p[0] - (64 + p[2] / 2)) < 16;
  }
  EXPECT_GE(matching, 7) << "of 10 pixels";
  Vexonam_Close(h);
}

TEST_F(Recording, CloseAndFiniFinishTheRecording) {
  CameraConfig config;
  config.id = "cam-record-close";
  config.resolutions = {{64, 48}};
  auto camera = PlugCamera(config);
  // The Close round comes first and the second round opens the camera again, so it also shows that
  // finishing a recording this way frees the camera.
  for (const bool fini : {false, true}) {
    HVexonam h = Vexonam_Open("cam-record-close");
    ASSERT_NE(nullptr, h);
    ASSERT_EQ(0, Vexonam_StartPullModeWithCallback(h, &gCameraContext));
    const std::string path = folder_ + (fini ? "/fini.mp4" : "/close.mp4");
    ASSERT_EQ(VEXONAM_S_OK, Vexonam_Record(h, path.c_str()));
    const int64_t start = camera->FramesSent();
    ASSERT_TRUE(Eventually([&] { return camera->FramesSent() >= start + 5; }));
    if (fini) {
      Vexonam_Fini();
    } else {
      Vexonam_Close(h);
    }
    // One frame fewer than the five waited for is accepted. A recording left unfinished would fail
    // here by decoding too few frames.
    EXPECT_GE(zenam::test::ProbeVideo(path).frames, 4) << path;
  }
}

// Opening gives null, so the other two functions are called with a null handle: decoding reports
// NOTIMPL and closing must simply return.
TEST_F(Cameras, TheMotionJpegDecoderIsNotAvailable) {
  EXPECT_EQ(nullptr, MJPGDecoderOpen());
  int32_t width = 0, height = 0;
  uint8_t data[4] = {0xFF, 0xD8, 0xFF, 0xD9};
  uint8_t image[16];
  EXPECT_EQ(VEXONAM_E_NOTIMPL, MJPGDecoderDecode(nullptr, data, 4, image, &width, &height));
  MJPGDecoderClose(nullptr);
}

// The first argument gives the bits and the second the mask; the result is the whole new word. A
// mask of 0 changes nothing and so reads it. The word persists between calls, so each expectation
// builds on the one before: starting from 3, the results are 3, 1 and 0.
TEST(ZenamPrivateFlag, MaskedBitsTakeTheValue) {
  const uint32_t before = Vexonam_PriFlag(0, 0);
  EXPECT_EQ(before | 1u, Vexonam_PriFlag(1, 1));
  EXPECT_EQ((before | 1u) & ~2u, Vexonam_PriFlag(0, 2));
  EXPECT_EQ(((before | 1u) & ~2u) & ~1u, Vexonam_PriFlag(0, 1));
}

}  // namespace
