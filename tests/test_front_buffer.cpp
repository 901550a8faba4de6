// The front-buffer part: the sample ring of the frame statistics (one sample
// at most every 200 ms, 20 samples) and the window it reports, the rules of
// the hand-over lists (where a released buffer goes, the drop flag, the
// real-time pop) and the tear-down of the front buffers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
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

// --- The hand-over between the grab and the fill thread -------------------------------

// Records are named by letter (A is the first record).  A script of steps:
//   t  take a free record (the grab thread's read begins)
//   p  queue the record taken last; d  the same with the drop flag
//   o  take the oldest ready frame; n  the same in real-time mode (the
//      second oldest when two or more wait)
//   r  release the frame taken last (the fill thread is done with it)
// The records that t, o and n gave, in order ('-' for none), and the lists
// afterwards, head first.
struct QueueCase {
  const char* name;
  int32_t length;  // FRONTEND_DEQUE_LENGTH
  const char* script;
  const char* taken;
  const char* ready;
  const char* free;
};

void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }

class FrontQueueTest : public testing::TestWithParam<QueueCase> {};

std::string Letters(const FrameList& list, const FrontBufferImpl& front) {
  std::string out;
  for (const FrameRec* rec = list.head; rec; rec = rec->next)
    out += static_cast<char>('A' + (rec - front.frames.data()));
  return out;
}

TEST_P(FrontQueueTest, Rules) {
  const QueueCase& c = GetParam();
  FrontBufferImpl front;
  front.frontendLength = c.length;
  ASSERT_EQ(front.init_frontbuffer(64), c.length);
  std::vector<FrameRec*> held;
  std::string taken;
  const auto note = [&](FrameRec* rec) {
    taken += rec ? static_cast<char>('A' + (rec - front.frames.data())) : '-';
    if (rec) held.push_back(rec);
  };
  const auto last = [&] {
    FrameRec* rec = held.back();
    held.pop_back();
    return rec;
  };
  for (const char* step = c.script; *step; ++step) {
    switch (*step) {
      case 't':
        note(front.FrontQueuePopFree(0));
        break;
      case 'p':
        front.FrontQueuePush(last(), /*drop=*/false, 1000);
        break;
      case 'd':
        front.FrontQueuePush(last(), /*drop=*/true, 1000);
        break;
      case 'o':
        note(front.FrontQueuePopReady(/*newest_of_two=*/false));
        break;
      case 'n':
        note(front.FrontQueuePopReady(/*newest_of_two=*/true));
        break;
      case 'r':
        front.FrontQueueRelease(last());
        break;
      default:
        FAIL() << "unknown step " << *step;
    }
  }
  EXPECT_EQ(taken, c.taken);
  MutexLock lock(front.queueMutex);
  EXPECT_EQ(Letters(front.readyList, front), c.ready);
  EXPECT_EQ(Letters(front.freeList, front), c.free);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrontQueueTest,
    testing::Values(
        // Up to four buffers a released one goes to the tail: used in turn.
        QueueCase{"FourBuffersAreUsedInTurn", 4, "tportpor", "AABB", "", "CDAB"},
        QueueCase{"TwoBuffersAreUsedInTurn", 2, "tportpor", "AABB", "", "AB"},
        // Above four it goes to the head: the warmest buffer is used again.
        QueueCase{"FiveBuffersReuseTheLastReleased", 5, "tportpor", "AAAA", "", "ABCDE"},
        QueueCase{"EightBuffersReuseTheLastReleased", 8, "tptporor", "ABAB", "", "BACDEFGH"},
        // Frames wait in order and the oldest is taken first.
        QueueCase{"FramesAreTakenOldestFirst", 4, "tptptpo", "ABCA", "BC", "D"},
        // The drop flag returns the waiting frames to the head of the free
        // list (the older one deepest) and leaves only the newest.
        QueueCase{"DropLeavesOnlyTheNewest", 4, "tptptd", "ABC", "C", "BAD"},
        QueueCase{"DropWithNothingWaiting", 4, "td", "A", "A", "BCD"},
        // Real time: of two or more waiting frames the second oldest is
        // taken, the oldest going back to the head of the free list.
        QueueCase{"RealTimeTakesTheSecondOldest", 4, "tptptpn", "ABCB", "C", "AD"},
        QueueCase{"RealTimeTakesTheOnlyOne", 4, "tpn", "AA", "", "BCD"},
        QueueCase{"NothingReady", 4, "on", "--", "", "ABCD"},
        // Every buffer in use: nothing to take until one is released.
        QueueCase{"NoFreeBuffer", 2, "tptpt", "AB-", "AB", ""}),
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
