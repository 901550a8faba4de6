// The wake-up object of the camera instance: a signal is remembered until a
// wait takes it, several signals wake one wait, a reset forgets them, and a
// waiter on another thread wakes.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/clock.h"
#include "api/sync_event.h"

namespace zecam {
namespace {

class SyncEventTest : public testing::Test {
 protected:
  void SetUp() override { clk::SetSpeedupForTesting(50); }
  void TearDown() override { clk::SetSpeedupForTesting(1); }
};

TEST_F(SyncEventTest, SignalBeforeWaitIsNotLost) {
  SyncEvent event;
  event.Signal();
  EXPECT_TRUE(event.WaitFor(100));
  EXPECT_FALSE(event.WaitFor(100)) << "one signal wakes one wait";
}

TEST_F(SyncEventTest, SeveralSignalsWakeOneWait) {
  SyncEvent event;
  event.Signal();
  event.Signal();
  event.Wait();
  EXPECT_FALSE(event.WaitFor(100));
}

TEST_F(SyncEventTest, ResetForgetsAPendingSignal) {
  SyncEvent event(1);
  event.Reset();
  EXPECT_FALSE(event.WaitFor(100));
  event.Signal();
  EXPECT_TRUE(event.WaitFor(100));
}

TEST_F(SyncEventTest, StartsSignalledWhenAsked) {
  SyncEvent event(1);
  EXPECT_TRUE(event.WaitFor(0));
  EXPECT_FALSE(event.WaitFor(0));
}

TEST_F(SyncEventTest, WaiterOnAnotherThreadWakes) {
  SyncEvent event;
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    event.Wait();
    woke = true;
  });
  event.Signal();
  waiter.join();
  EXPECT_TRUE(woke);
}

TEST_F(SyncEventTest, ResetDoesNotWakeAWaiter) {
  SyncEvent event;
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = event.WaitFor(2000) ? 1 : 0; });
  event.Reset();
  event.Signal();
  waiter.join();
  EXPECT_EQ(result, 1) << "the waiter slept through the reset and took the signal";
}

}  // namespace
}  // namespace zecam
