// Frame statistics of the front-buffer part: the sample ring (one sample at
// most every 200 ms, 20 samples) and the window it reports, and the tear-
// down of the front buffers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "api/front_buffer.h"

namespace zecam {
namespace {

struct Event {
  uint32_t time;
  bool delivered;  // else grabbed
};

struct WindowCase {
  const char* name;
  std::vector<Event> events;
  uint32_t now;
  FrameWindow expected;
};

class FrameWindowTest : public testing::TestWithParam<WindowCase> {};

TEST_P(FrameWindowTest, Reports) {
  const WindowCase& c = GetParam();
  CFrameRate stats;
  stats.ResetStatistics();
  for (const Event& e : c.events)
    e.delivered ? stats.CountDelivered(e.time) : stats.CountGrabbed(e.time);
  const FrameWindow w = stats.Window(c.now);
  EXPECT_EQ(w.frames, c.expected.frames);
  EXPECT_EQ(w.milliseconds, c.expected.milliseconds);
  EXPECT_EQ(w.total, c.expected.total);
  EXPECT_EQ(w.delivered, c.expected.delivered);
  EXPECT_EQ(w.total_delivered, c.expected.total_delivered);
}

// Frames every 100 ms from t0 = 1000 ms, each delivered right away.
std::vector<Event> Steady(int frames) {
  std::vector<Event> events;
  for (int i = 0; i < frames; ++i) {
    const uint32_t t = 1000 + 100 * static_cast<uint32_t>(i);
    events.push_back({t, false});
    events.push_back({t, true});
  }
  return events;
}

INSTANTIATE_TEST_SUITE_P(Table, FrameWindowTest,
                         testing::Values(
                             // Nothing since the start: no frames and no time to measure.
                             WindowCase{"NoFrameYet", {}, 5000, {0, 0, 0, 0, 0}},
                             // The first frame writes the first sample {1000, 1, 0}.
                             WindowCase{"FirstFrame", {{1000, false}}, 1300, {0, 300, 1, 0, 0}},
                             // Samples at 1000 (1, 0), 1200 (3, 2), 1400 (5, 4), ...: the window
                             // starts at the oldest one.
                             WindowCase{"TenFrames", Steady(10), 2000, {9, 1000, 10, 10, 10}},
                             // 100 frames in 10 s give 50 samples; the ring keeps the last 20,
                             // the oldest of them at 7000 ms with 61 grabbed and 60 delivered.
                             WindowCase{"RingWraps", Steady(100), 11000, {39, 4000, 100, 40, 100}}),
                         [](const auto& info) { return info.param.name; });

TEST(FrontBufferTest, FiniFreesTheBuffersAndEmptiesTheLists) {
  FrontBufferImpl front;
  front.frontendLength = 2;
  for (int i = 0; i < 2; ++i) {
    front.frames[i].buffer = static_cast<uint8_t*>(std::aligned_alloc(1024, 4096));
    front.frames[i].raw.data = front.frames[i].buffer;
  }
  {
    MutexLock lock(front.queueMutex);
    front.freeList = {&front.frames[0], &front.frames[1]};
    front.frames[0].next = &front.frames[1];
    front.frames[1].prev = &front.frames[0];
  }
  front.fini_frontbuffer();
  EXPECT_EQ(front.frames[0].buffer, nullptr);
  EXPECT_EQ(front.frames[1].raw.data, nullptr);
  EXPECT_EQ(front.frames[0].next, nullptr);
  MutexLock lock(front.queueMutex);
  EXPECT_EQ(front.freeList.head, nullptr);
  EXPECT_EQ(front.readyList.tail, nullptr);
}

}  // namespace
}  // namespace zecam
