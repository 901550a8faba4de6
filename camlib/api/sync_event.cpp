// The wake-up object: a counter of at most one pending signal under a mutex,
// with a condition variable on the monotonic clock.

#include "api/sync_event.h"

#include "api/clock.h"

namespace zecam {

SyncEvent::SyncEvent(int32_t signalled) : counter_(signalled) {}

void SyncEvent::Signal() {
  std::lock_guard<std::mutex> lock(mutex_);
  counter_ = 1;
  cond_.notify_one();
}

void SyncEvent::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  cond_.wait(lock, [this] { return counter_ >= 1; });
  counter_ = 0;
}

bool SyncEvent::WaitFor(int64_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!cond_.wait_until(lock, clk::Deadline(ms), [this] { return counter_ >= 1; })) return false;
  counter_ = 0;
  return true;
}

void SyncEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  counter_ = 0;
  cond_.notify_all();
}

}  // namespace zecam
