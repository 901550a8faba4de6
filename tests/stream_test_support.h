// Streaming fakes for the tests of the camera instance's threads and queues.
//
// `StreamCamera` is a camera without USB transport whose frame reader
// (`FrameScript`) produces numbered synthetic frames at a steady pace of
// library time and answers scripted results (no frame, no packet, device
// gone) when a test queues them.  Its device (`StreamDevice`) records
// pauses, triggers and region lists and has an event pipe that the test
// feeds.  `EventLog` collects the events a camera raises, with the thread
// each came on.  `StreamTest` speeds library time up, points the latency
// hold at a file of the test's own and disarms the failure seams after
// each test.
#ifndef ZECAM_TESTS_STREAM_TEST_SUPPORT_H
#define ZECAM_TESTS_STREAM_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/aligned_buffer.h"
#include "api/clock.h"
#include "api/cpu_latency.h"
#include "api/image_geometry.h"
#include "api/thread_launch.h"
#include "camera_test_support.h"
#include "eventually.h"
#include "file_text.h"

namespace zecam::test {

// The kernel ids of this process's threads.  Tests compare sets of ids,
// not counts: a thread joined just before (by the fixture, or by an earlier
// test) can linger in /proc for a moment and vanish at any time.
inline std::set<std::string> ProcessThreadIds() {
  std::set<std::string> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(entry.path().filename().string());
  return ids;
}

// The threads running now that `before` did not hold.
inline std::set<std::string> ThreadsSince(const std::set<std::string>& before) {
  std::set<std::string> added;
  for (const std::string& id : ProcessThreadIds())
    if (!before.count(id)) added.insert(id);
  return added;
}

// Whether the thread of kernel id `tid` of this process still exists.
inline bool ThreadAlive(pid_t tid) {
  return std::filesystem::exists("/proc/self/task/" + std::to_string(tid));
}

// Synthetic raw frames: sample (x, y) of frame s is (x + 2y + s) & 0xFF
// (8-bit) or that value << 4 (wide formats).
class FrameScript {
 public:
  static constexpr int kStuck = 100;  // a read that ignores its stop flag

  // Results the next reads answer, in order; 1 is a frame, `kStuck` a read
  // that does not return until Release.
  void Queue(std::vector<int> results) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int r : results) results_.push_back(r);
  }
  // Library milliseconds each read takes.
  void SetPeriodMs(int64_t ms) { period_ms_ = ms; }
  // The next frame's sequence number jumps ahead by `n`.
  void SkipSequence(uint32_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    sequence_ += n;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    cond_.notify_all();
  }
  int Reads() const { return reads_.load(); }
  int Frames() const { return frames_.load(); }

  static uint8_t Sample(uint32_t x, uint32_t y, uint32_t sequence) {
    return static_cast<uint8_t>(x + 2 * y + sequence);
  }

  int Read(RawFrame& frame, int width, int height, const Rect* roi, const RunFlag* running) {
    ++reads_;
    int result = 1;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!results_.empty()) {
        result = results_.front();
        results_.pop_front();
      }
      if (result == kStuck) {
        cond_.wait(lock, [this] { return released_; });
        return 0;
      }
    }
    const int64_t until = clk::NowMs() + period_ms_.load();
    while (clk::NowMs() < until) {
      if (running && running->load() == 0) return 0;
      clk::SleepMs(1);
    }
    if (result != 1) return result;
    const int w = roi ? roi->Width() : width;
    const int h = roi ? roi->Height() : height;
    const bool wide = PixFmtIsWide(frame.pixel_format);
    const size_t bytes = static_cast<size_t>(w) * h * (wide ? 2 : 1);
    if (bytes > frame.capacity) return -1;
    uint32_t sequence;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sequence = sequence_++;
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t v = Sample(static_cast<uint32_t>(x), static_cast<uint32_t>(y), sequence);
        if (wide) {
          const uint16_t s = static_cast<uint16_t>(v << 4);
          std::memcpy(frame.data + 2 * (static_cast<size_t>(y) * w + x), &s, 2);
        } else {
          frame.data[static_cast<size_t>(y) * w + x] = v;
        }
      }
    }
    frame.size = bytes;
    frame.sequence = sequence;
    frame.timestamp = uint64_t{sequence} * 1000;
    frame.flags = 0x3;
    ++frames_;
    return 1;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<int> results_;
  uint32_t sequence_ = 1;
  bool released_ = false;
  std::atomic<int64_t> period_ms_{2};
  std::atomic<int> reads_{0};
  std::atomic<int> frames_{0};
};

// A device with an event pipe, pause and trigger records and a region-list
// operation that answers the enclosing window.
class StreamDevice : public FakeDevice {
 public:
  std::atomic<int> pause_requests{0};
  std::atomic<int> last_pause{-1};
  std::atomic<int> region_lists{0};
  std::atomic<int> stream_enables{0};
  std::atomic<int> feeds{0};
  // The kernel id of the thread that last read the event pipe.
  std::atomic<pid_t> pipe_reader{0};

  std::atomic<int> first_pushes{0};

  HRESULT firstpush() override {
    ++first_pushes;
    return S_OK;
  }
  HRESULT Pause(int pause) override {
    ++pause_requests;
    last_pause = pause;
    return S_OK;
  }
  HRESULT EnableStream(bool on) override {
    if (on) ++stream_enables;
    return S_OK;
  }
  HRESULT SetRoiN(const Rect* list, uint32_t count, Rect* window) override {
    ++region_lists;
    Rect w = list[0];
    for (uint32_t i = 1; i < count; ++i) {
      w.left = std::min(w.left, list[i].left);
      w.top = std::min(w.top, list[i].top);
      w.right = std::max(w.right, list[i].right);
      w.bottom = std::max(w.bottom, list[i].bottom);
    }
    *window = w;
    return S_OK;
  }

  // The event pipe: packets the test queues, read one per call.
  void QueuePacket(std::vector<uint8_t> packet) {
    std::lock_guard<std::mutex> lock(pipe_mutex_);
    packets_.push_back(std::move(packet));
    pipe_cond_.notify_all();
  }
  // The next reads answer `hr` (then packets again).
  void FailPipe(HRESULT hr) {
    std::lock_guard<std::mutex> lock(pipe_mutex_);
    pipe_error_ = hr;
    pipe_cond_.notify_all();
  }
  HRESULT FeedPipe(uint32_t) override {
    ++feeds;
    QueuePacket({255});
    return S_OK;
  }
  int32_t ReadPipe(uint32_t, void* buffer, uint32_t length, const RunFlag* keep) override {
    pipe_reader = static_cast<pid_t>(::syscall(SYS_gettid));
    std::unique_lock<std::mutex> lock(pipe_mutex_);
    while (packets_.empty() && pipe_error_ == S_OK && keep->load() != 0)
      pipe_cond_.wait_for(lock, std::chrono::milliseconds(5));
    if (pipe_error_ != S_OK) return pipe_error_;
    if (packets_.empty()) return 0;
    std::vector<uint8_t> p = std::move(packets_.front());
    packets_.pop_front();
    const size_t n = std::min<size_t>(p.size(), length);
    if (n) std::memcpy(buffer, p.data(), n);
    return static_cast<int32_t>(n);
  }

 private:
  std::mutex pipe_mutex_;
  std::condition_variable pipe_cond_;
  std::deque<std::vector<uint8_t>> packets_;
  HRESULT pipe_error_ = S_OK;
};

// The device class of a streaming fake camera.
template <class Device>
class CStream : public CFake<Device> {
 public:
  using CFake<Device>::CFake;
  FrameScript frames;
  int PlbReadFrame(RawFrame& frame, int width, int height, const Rect* roi,
                   const RunFlag* running) override {
    return frames.Read(frame, width, height, roi, running);
  }
};

// A streaming camera whose still captures read one synthetic frame each.
class StreamCamera : public TestCamera<CStream<StreamDevice>> {
 public:
  using TestCamera::TestCamera;
  // The stream ends before the overrides below go.
  ~StreamCamera() override { Stop(); }
  std::mutex still_mutex;
  std::vector<std::string> still_calls;  // "StillCapture(index,still)" and "ProcessFrame(index)"
  std::atomic<int> still_result{1};

  void StillCapture(uint32_t index, bool still, bool) override {
    std::lock_guard<std::mutex> lock(still_mutex);
    still_calls.push_back("StillCapture(" + std::to_string(index) + "," + (still ? "1" : "0") +
                          ")");
  }
  int ProcessFrame(const StillFrameRequest& r) override {
    {
      std::lock_guard<std::mutex> lock(still_mutex);
      still_calls.push_back("ProcessFrame(" + std::to_string(r.index) + ")");
    }
    if (r.output) {
      const size_t bytes =
          PaddedStride(static_cast<uint32_t>(r.width), static_cast<uint32_t>(r.bits)) *
          static_cast<size_t>(r.height);
      std::memset(r.output, 0x5A, bytes);
    }
    return still_result.load();
  }
  std::vector<std::string> StillCalls() {
    std::lock_guard<std::mutex> lock(still_mutex);
    return still_calls;
  }
};

inline std::unique_ptr<StreamCamera> MakeStreamCamera(const ModelDesc& model,
                                                      const char* params = "") {
  return MakeCamera<StreamCamera>(model, NewConfig(params));
}

// Events a camera raised, in order, with their threads.  Declare the log
// before the camera that calls it: the camera's threads may raise an event
// until the camera is gone, also when a test ends early on a failed ASSERT.
class EventLog {
 public:
  static void Callback(uint32_t code, void* context) { static_cast<EventLog*>(context)->Add(code); }
  // Runs inside the callback, on the thread that raised the event.
  std::function<void(uint32_t)> hook;

  void Add(uint32_t code) {
    if (hook) hook(code);
    std::lock_guard<std::mutex> lock(mutex_);
    codes_.push_back(code);
    threads_.insert(std::this_thread::get_id());
    cond_.notify_all();
  }
  // Waits until `code` was raised `count` times; false after kPatience.
  bool WaitFor(uint32_t code, size_t count = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, kPatience, [&] { return CountLocked(code) >= count; });
  }
  size_t Count(uint32_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    return CountLocked(code);
  }
  std::vector<uint32_t> Codes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return codes_;
  }
  // The codes but `code`: a stream start sends the exposure and raises
  // event 1 for it, which tests of other events leave aside.
  std::vector<uint32_t> CodesWithout(uint32_t code) {
    std::vector<uint32_t> out = Codes();
    out.erase(std::remove(out.begin(), out.end(), code), out.end());
    return out;
  }
  std::set<std::thread::id> Threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  size_t CountLocked(uint32_t code) const {
    return static_cast<size_t>(std::count(codes_.begin(), codes_.end(), code));
  }
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<uint32_t> codes_;
  std::set<std::thread::id> threads_;
};

// Library time runs this much faster in a test that needs a pause
// hand-shake to succeed: the hand-shake's bound then leaves a second of
// real time for a thread of a loaded machine to answer.
constexpr int kHandshakeSpeedup = static_cast<int>(kPauseHandshakeMs / 1000);

class StreamTest : public testing::Test {
 protected:
  void SetUp() override {
    // Runtimes that start helper threads with the first thread of the
    // process (ThreadSanitizer's) have them before a test takes the set of
    // threads.
    std::thread([] {}).join();
    clk::SetSpeedupForTesting(10);
    latency_path_ = testing::TempDir() + "cpu_dma_latency." + std::to_string(::getpid());
    std::ofstream(latency_path_).put('\0');
    CpuLatencyHold::Instance().SetDevicePathForTesting(latency_path_);
  }
  void TearDown() override {
    FailFrameBufferAllocAfterForTesting(-1);
    FailThreadLaunchAfterForTesting(-1);
    clk::SetSpeedupForTesting(1);
    std::remove(latency_path_.c_str());
  }
  // The 4-byte values written to the latency device since the test began.
  std::string LatencyWrites() { return ReadFile(latency_path_); }

  std::string latency_path_;
};

// Waits until `code` was raised `count` times, pulling the video images
// meanwhile: a pull-mode stream whose images nobody pulls stops taking
// frames.  `image_bytes` must hold any image of the stream.
inline bool WaitPulling(BaseImpl& cam, EventLog& log, uint32_t code, size_t count = 1,
                        size_t image_bytes = 128 * 96 * 8) {
  std::vector<uint8_t> image(image_bytes);
  return Eventually([&] {
    cam.PullImageV3(image.data(), 0, 0, nullptr);
    return log.Count(code) >= count;
  });
}

// Starts pull mode with `log` as the event receiver.
inline HRESULT StartPull(BaseImpl& cam, EventLog& log) {
  return cam.StartPushModeV3(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &EventLog::Callback, &log, 0);
}

}  // namespace zecam::test

#endif  // ZECAM_TESTS_STREAM_TEST_SUPPORT_H
