// Options on a running stream: the restart around trigger mode, binning,
// a quarter turn and a new sample depth; its refusal from the camera's own
// threads; a restart whose start fails; options refused while streaming;
// the frame-rate limit on library time; and the frame-rate limit and thread
// priority changed while the threads run.

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/aligned_buffer.h"
#include "api/baseimpl.h"
#include "api/thread_launch.h"
#include "export_test_support.h"
#include "file_text.h"
#include "stream_test_support.h"

namespace zecam::test {
namespace {

constexpr uint32_t kTrigger = 11, kRgb = 12, kFrameRate = 17, kMultiThread = 22, kBinning = 23,
                   kRotate = 24, kBitDepth = 6, kPixelFormat = 26, kRaw = 4, kThreadPriority = 2,
                   kDdrDepth = 28, kFactory = 31, kUpsideDown = 35, kByteOrder = 42,
                   kCallbackThread = 48, kFrontendLength = 49, kFramesPending = 62, kDumpCfg = 63,
                   kBackendLength = 65, kFrontendCurrent = 69, kBackendCurrent = 70,
                   kEventThread = 0x04000000;
constexpr int32_t kRoundRobin1 = SCHED_RR << 16 | 1;

// A streaming camera whose start sets the pipeline up for the resolution,
// as every camera model's does: the engine follows the output and pixel
// formats chosen while stopped.
class ModelStreamCamera : public StreamCamera {
 public:
  using StreamCamera::StreamCamera;
  ~ModelStreamCamera() override { Stop(); }
  HRESULT SetupResolution(uint32_t index) override {
    const HRESULT hr = pl->InitPipeLineStep1(static_cast<uint8_t>(index));
    return Failed(hr) ? hr : S_OK;
  }
};

std::unique_ptr<ModelStreamCamera> MakeModelCamera(const ModelDesc& model) {
  return MakeCamera<ModelStreamCamera>(model, NewConfig());
}

class OptionStream : public StreamTest {
 protected:
  // Pulls until `count` more images were announced than `before`.
  bool PullMore(BaseImpl& cam, EventLog& log, size_t count, size_t before,
                VexocamFrameInfoV3* info = nullptr, int32_t bits = 24) {
    std::vector<uint8_t> image(128 * 96 * 8);
    return Eventually([&] {
      VexocamFrameInfoV3 got{};
      if (Succeeded(cam.PullImageV3(image.data(), bits, 0, &got)) && info) *info = got;
      return log.Count(kEventImage) >= before + count;
    });
  }

  CameraModel colour_{kFormat0};
  CameraModel wide_{kModelRaw12 | kModelTrigSoft};
};

// --- Restarts -------------------------------------------------------------------------------

TEST_F(OptionStream, OnlyAQuarterTurnRestartsTheStream) {
  EventLog log;
  auto cam = MakeStreamCamera(colour_.desc);
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  ASSERT_TRUE(PullMore(*cam, log, 1, 0));
  ASSERT_EQ(cam->hw().stream_enables.load(), 1);

  EXPECT_EQ(cam->put_Option(kRotate, 180), S_OK);
  EXPECT_EQ(cam->hw().stream_enables.load(), 1) << "no stop_step for a half turn";
  EXPECT_EQ(cam->put_Option(kRotate, 90), S_OK);
  EXPECT_EQ(cam->hw().stream_enables.load(), 2) << "one restart";
  EXPECT_EQ(cam->put_Option(kRotate, 270), S_OK);
  EXPECT_EQ(cam->hw().stream_enables.load(), 2);

  VexocamFrameInfoV3 info{};
  ASSERT_TRUE(PullMore(*cam, log, 3, log.Count(kEventImage), &info));
  EXPECT_EQ(info.width, 48u) << "portrait frames";
  EXPECT_EQ(info.height, 64u);
  cam->Stop();
}

TEST_F(OptionStream, BinningRestartsOnceAndForgetsTheCorrectionData) {
  EventLog log;
  auto cam = MakeStreamCamera(colour_.desc);
  cam->pl->Engine8()->ffcPresent = 1;
  cam->pl->Engine8()->dfcPresent = 1;
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  ASSERT_TRUE(PullMore(*cam, log, 1, 0));

  EXPECT_EQ(cam->put_Option(kBinning, 2), S_OK);
  EXPECT_EQ(cam->hw().stream_enables.load(), 2);
  int32_t ffc = -1, dfc = -1;
  ASSERT_EQ(cam->get_Option(27, &ffc), S_OK);
  ASSERT_EQ(cam->get_Option(29, &dfc), S_OK);
  EXPECT_EQ(ffc, 0);
  EXPECT_EQ(dfc, 0);
  EXPECT_EQ(cam->put_Option(kBinning, 2), S_FALSE);
  EXPECT_EQ(cam->hw().stream_enables.load(), 2) << "unchanged: no restart";

  int32_t binning = 0;
  ASSERT_EQ(cam->get_Option(kBinning, &binning), S_OK);
  EXPECT_EQ(binning, 2);
  ASSERT_TRUE(PullMore(*cam, log, 3, log.Count(kEventImage)));
  cam->Stop();
}

// The event callback runs on a camera thread, which a restart would have
// to join.
TEST_F(OptionStream, RestartsFromTheEventCallbackAreRefusedAndChangeNothing) {
  EventLog log;
  auto cam = MakeStreamCamera(wide_.desc);
  std::atomic<bool> asked{false};
  std::vector<HRESULT> results;
  std::atomic<bool> done{false};
  log.hook = [&](uint32_t code) {
    if (code != kEventImage || asked.exchange(true)) return;
    for (const auto& [option, value] : {std::pair{kBinning, 2},
                                        {kTrigger, 1},
                                        {kRotate, 90},
                                        {kBitDepth, 1},
                                        {kPixelFormat, 2},
                                        {kByteOrder, 1},
                                        {kFactory, 0}})
      results.push_back(cam->put_Option(option, value));
    done = true;
  };
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  ASSERT_TRUE(Eventually([&] { return done.load(); }));
  EXPECT_EQ(results, std::vector<HRESULT>(7, E_WRONG_THREAD));
  EXPECT_EQ(cam->pl->bgr, 0);
  EXPECT_EQ(cam->hw().binning, 1);
  EXPECT_EQ(cam->hw().trigger_mode, 0);
  EXPECT_EQ(cam->pl->pixelFormat, 0);
  int32_t rotate = -1;
  ASSERT_EQ(cam->get_Option(kRotate, &rotate), S_OK);
  EXPECT_EQ(rotate, 0);
  EXPECT_EQ(cam->hw().stream_enables.load(), 1);
  ASSERT_TRUE(PullMore(*cam, log, 2, log.Count(kEventImage))) << "the stream goes on";
  cam->Stop();
}

// The change is made; the start after it fails: the camera ends stopped and
// the caller learns why.
TEST_F(OptionStream, ARestartWhoseStartFailsStopsTheCamera) {
  const struct {
    uint32_t code;
    int32_t value;
  } cases[] = {{kBinning, 2}, {kTrigger, 1}, {kRotate, 90}, {kBitDepth, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EventLog log;
    auto cam = MakeStreamCamera(wide_.desc);
    ASSERT_EQ(StartPull(*cam, log), S_OK);
    ASSERT_TRUE(PullMore(*cam, log, 1, 0));
    FailFrameBufferAllocAfterForTesting(0);
    EXPECT_EQ(cam->put_Option(c.code, c.value), E_OUTOFMEMORY);
    FailFrameBufferAllocAfterForTesting(-1);
    EXPECT_FALSE(cam->Streaming());
    int32_t now = -1;
    ASSERT_EQ(cam->get_Option(c.code, &now), S_OK);
    EXPECT_EQ(now, c.value) << "the change was made";
    // The camera starts again.
    ASSERT_EQ(StartPull(*cam, log), S_OK);
    ASSERT_TRUE(PullMore(*cam, log, 1, log.Count(kEventImage)));
    cam->Stop();
  }
}

// No frame in trigger mode until the software trigger asks for one, then
// exactly one; video mode brings the stream back.
TEST_F(OptionStream, TriggerModeHoldsFramesUntilTriggered) {
  EventLog log;
  auto cam = MakeStreamCamera(colour_.desc);
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  ASSERT_TRUE(PullMore(*cam, log, 1, 0));
  ASSERT_EQ(cam->put_Option(kTrigger, 1), S_OK);
  EXPECT_EQ(cam->hw().stream_enables.load(), 2);

  const size_t held = log.Count(kEventImage);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(log.Count(kEventImage), held) << "no frame without a trigger";
  ASSERT_EQ(Api(*cam).Trigger(1), S_OK);
  ASSERT_TRUE(PullMore(*cam, log, 1, held));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(log.Count(kEventImage), held + 1) << "exactly one";

  ASSERT_EQ(cam->put_Option(kTrigger, 0), S_OK);
  ASSERT_TRUE(PullMore(*cam, log, 3, held + 1));
  cam->Stop();
}

// Grey output on a monochrome camera takes a byte a pixel, a 12-bit raw
// frame two: the pull buffers grow with the frames.
TEST_F(OptionStream, ADeeperFormatWhileStreamingKeepsFramesComing) {
  CameraModel mono(kModelMono | kModelRaw12);
  EventLog log;
  auto cam = MakeModelCamera(mono.desc);
  ASSERT_EQ(cam->put_Option(kRgb, kOutGrey8), S_OK);
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  ASSERT_TRUE(PullMore(*cam, log, 1, 0, nullptr, 8));
  ASSERT_EQ(cam->put_Option(kBitDepth, 1), S_OK);
  EXPECT_EQ(cam->hw().stream_enables.load(), 2);
  ASSERT_NE(cam->pl->Engine16(), nullptr);
  VexocamFrameInfoV3 info{};
  ASSERT_TRUE(PullMore(*cam, log, 3, log.Count(kEventImage), &info, 8));
  EXPECT_EQ(info.width, 64u);
  cam->Stop();
}

// --- Refused while streaming ------------------------------------------------------------------

TEST_F(OptionStream, FormatAndThreadOptionsWaitForTheStop) {
  EventLog log;
  auto cam = MakeStreamCamera(wide_.desc);
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  TraceLog& trace = TraceLog::Get();
  trace.Take();
  EXPECT_EQ(cam->put_Option(kRgb, 1), E_UNEXPECTED);
  EXPECT_EQ(cam->put_Option(kRgb, 0), S_FALSE) << "unchanged";
  EXPECT_EQ(cam->put_Option(kRaw, 1), E_UNEXPECTED);
  EXPECT_EQ(cam->put_Option(kMultiThread, 0), E_UNEXPECTED);
  const std::vector<std::string> lines = trace.Take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "putOption: RAW, failed by started"),
            lines.end());
  cam->Stop();
  EXPECT_EQ(cam->put_Option(kRgb, 1), S_OK);
  EXPECT_EQ(cam->put_Option(kRaw, 1), S_OK);
}

// The threads and queues of the next start; the row order of the engine
// made at the start.
TEST_F(OptionStream, ThreadAndQueueOptionsWaitForTheStop) {
  CameraModel events(kFormat0 | kModelEvent);
  EventLog log;
  auto cam = MakeStreamCamera(events.desc);
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  const struct {
    uint32_t code;
    int32_t value;
  } cases[] = {{kCallbackThread, 1},
               {kFrontendLength, 8},
               {kBackendLength, 6},
               {kEventThread, 1},
               {kUpsideDown, 1}};
  for (const auto& c : cases) EXPECT_EQ(cam->put_Option(c.code, c.value), E_UNEXPECTED) << c.code;
  EXPECT_EQ(cam->put_Option(kFrontendLength, 4), S_FALSE) << "unchanged";
  cam->Stop();
  for (const auto& c : cases) EXPECT_EQ(cam->put_Option(c.code, c.value), S_OK) << c.code;
}

// Red and blue change places inside one restart; frames go on.
TEST_F(OptionStream, ByteOrderRestartsTheStreamOnce) {
  EventLog log;
  auto cam = MakeStreamCamera(colour_.desc);
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  ASSERT_TRUE(PullMore(*cam, log, 1, 0));
  ASSERT_EQ(cam->put_Option(kByteOrder, 1), S_OK);
  EXPECT_EQ(cam->hw().stream_enables.load(), 2);
  EXPECT_EQ(cam->pl->Engine8()->bgr, 1);
  EXPECT_EQ(cam->put_Option(kByteOrder, 7), S_FALSE);
  EXPECT_EQ(cam->hw().stream_enables.load(), 2);
  ASSERT_TRUE(PullMore(*cam, log, 3, log.Count(kEventImage)));
  cam->Stop();
}

// The counts are read under the locks of what they count while the grab
// and fill threads change it, and a write-back collects the engine's
// settings while the grab thread's exposure step may change them.
TEST_F(OptionStream, CountsAndWriteBackWhileTheThreadsRun) {
  const std::string path = testing::TempDir() + "options_stream_counts.ini";
  std::filesystem::remove(path);
  EventLog log;
  auto cam = MakeStreamCamera(colour_.desc, ("ini=" + path).c_str());
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    for (int i = 0; !stop.load(); ++i) {
      int32_t pending = -1, front = -1, back = -1;
      EXPECT_EQ(cam->get_Option(kFramesPending, &pending), S_OK);
      EXPECT_EQ(cam->get_Option(kFrontendCurrent, &front), S_OK);
      EXPECT_EQ(cam->get_Option(kBackendCurrent, &back), S_OK);
      EXPECT_GE(pending, 0);
      EXPECT_GE(front, 0);
      EXPECT_LE(front, cam->frontendLength);
      EXPECT_GE(back, 0);
      EXPECT_LE(back, cam->backendLength);
      if (i % 16 == 0) {
        EXPECT_EQ(cam->put_Option(kDumpCfg, -1), S_OK);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  ASSERT_TRUE(PullMore(*cam, log, 20, 0));
  stop = true;
  reader.join();
  cam->Stop();
}

// A stop of a running stream collects the settings and, while the switch
// is on, writes them to the settings file; a camera that never streamed
// writes nothing when closed.
TEST_F(OptionStream, AStopWritesTheConfigurationWhileTheSwitchIsOn) {
  const std::string path = testing::TempDir() + "options_stream_dump.ini";
  for (const int32_t on : {1, 0}) {
    SCOPED_TRACE(on);
    std::filesystem::remove(path);
    EventLog log;
    auto cam = MakeStreamCamera(colour_.desc, ("ini=" + path).c_str());
    EXPECT_EQ(cam->put_Option(kDumpCfg, on), on ? S_FALSE : S_OK);
    ASSERT_EQ(StartPull(*cam, log), S_OK);
    ASSERT_TRUE(PullMore(*cam, log, 1, 0));
    ASSERT_EQ(cam->Stop(), S_OK);
    EXPECT_EQ(std::filesystem::exists(path), on == 1);
    if (on) {
      EXPECT_NE(ReadFile(path).find("Gamma="), std::string::npos);
    }
    std::filesystem::remove(path);
    cam.release()->Close();
    EXPECT_FALSE(std::filesystem::exists(path)) << "closing a stopped camera writes nothing";
  }
}

TEST_F(OptionStream, FrameMemoryDepthIsSentWhileStreaming) {
  CameraModel memory(kModelFrameMemory | Bit(2));
  EventLog log;
  auto cam = MakeStreamCamera(memory.desc);
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  EXPECT_EQ(cam->put_Option(kDdrDepth, 1), S_OK);
  EXPECT_EQ(cam->hw().realtime, 1);
  cam->Stop();
}

// --- Frame-rate limit and thread priority ------------------------------------------------------

// The camera delivers a frame every 2 ms of library time; the limit lets 10
// of them a second of library time through.
TEST_F(OptionStream, FrameRateLimitCountsLibraryTime) {
  EventLog log;
  auto cam = MakeStreamCamera(colour_.desc);
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  ASSERT_TRUE(PullMore(*cam, log, 1, 0));
  ASSERT_EQ(cam->put_Option(kFrameRate, 10), S_OK);
  // The frame the fill thread may have taken before the limit.
  ASSERT_TRUE(PullMore(*cam, log, 1, log.Count(kEventImage)));

  // Library time twice real time: the limit's slots are 50 ms of real time
  // apart, so the scheduling gaps of a loaded machine do not swallow them.
  clk::SetSpeedupForTesting(2);
  const size_t before = log.Count(kEventImage);
  const int64_t start = clk::NowMs();
  std::vector<uint8_t> image(128 * 96 * 8);
  while (clk::NowMs() - start < 5000) {
    cam->PullImageV3(image.data(), 24, 0, nullptr);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const size_t passed = log.Count(kEventImage) - before;
  EXPECT_LE(passed, 52u);
  EXPECT_GE(passed, 40u);
  EXPECT_GT(cam->hw().frames.Frames(), 500) << "the camera ran far faster";
  cam->Stop();
}

// Whether this process may give threads a real-time policy.
bool MayUseRealTimePolicy() {
  bool allowed = false;
  std::thread([&] {
    sched_param param{};
    param.sched_priority = 1;
    allowed = pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
  }).join();
  return allowed;
}

// The scheduling policy of thread `tid` of this process.
int PolicyOf(const std::string& tid) {
  std::ifstream in("/proc/self/task/" + tid + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  // The policy is field 41; the text after the name begins with field 3.
  for (int i = 3; i <= 41 && fields >> field; ++i) {
  }
  return std::stoi(field);
}

TEST_F(OptionStream, ThreadPriorityReachesTheRunningThreads) {
  if (!MayUseRealTimePolicy()) GTEST_SKIP() << "no real-time scheduling here";
  EventLog log;
  auto cam = MakeModelCamera(colour_.desc);
  ASSERT_EQ(cam->put_Option(kMultiThread, 0), S_OK) << "no engine workers among the threads";
  const std::set<std::string> before = ProcessThreadIds();
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  ASSERT_TRUE(PullMore(*cam, log, 1, 0));
  const std::set<std::string> stream = ThreadsSince(before);
  ASSERT_EQ(stream.size(), 2u) << "grab and fill";

  ASSERT_EQ(cam->put_Option(kThreadPriority, kRoundRobin1), S_OK);
  for (const std::string& tid : stream) EXPECT_EQ(PolicyOf(tid), SCHED_RR) << tid;
  ASSERT_EQ(cam->put_Option(kThreadPriority, 0), S_OK);
  for (const std::string& tid : stream) EXPECT_EQ(PolicyOf(tid), SCHED_OTHER) << tid;
  cam->Stop();
}

// The fill thread reads the limit for every frame and the threads take a
// new priority while a caller changes both.
TEST_F(OptionStream, FrameRateAndPriorityChangeWhileTheThreadsRun) {
  EventLog log;
  auto cam = MakeStreamCamera(colour_.desc);
  ASSERT_EQ(StartPull(*cam, log), S_OK);
  const bool real_time = MayUseRealTimePolicy();
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    const int32_t rates[] = {5, 20, 0, 63};
    for (int i = 0; !stop.load(); ++i) {
      EXPECT_EQ(cam->put_Option(kFrameRate, rates[i % 4]), S_OK);
      const int32_t priority = real_time && i % 2 ? kRoundRobin1 : 0;
      EXPECT_TRUE(Succeeded(cam->put_Option(kThreadPriority, priority)));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ASSERT_TRUE(PullMore(*cam, log, 20, 0));
  stop = true;
  setter.join();
  cam->Stop();
}

}  // namespace
}  // namespace zecam::test
