// The camera instance's wake-up object.
//
// A thread that runs out of work (no free frame buffer, no ready frame, no
// software trigger) sleeps on a `SyncEvent` until another thread signals it.
// The event remembers one signal: a signal that comes before the wait is not
// lost, and several signals before one wait wake it once.  Reset forgets a
// pending signal.  The object cannot be absent: it is a plain member, and
// constructing it either succeeds or throws, which fails the construction of
// the whole camera object.
#ifndef ZECAM_API_SYNC_EVENT_H
#define ZECAM_API_SYNC_EVENT_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zecam {

class SyncEvent {
 public:
  // `signalled` 1 starts with one pending signal.
  explicit SyncEvent(int32_t signalled = 0);
  SyncEvent(const SyncEvent&) = delete;
  SyncEvent& operator=(const SyncEvent&) = delete;

  void Signal();
  // Sleeps until a signal is pending, then consumes it.
  void Wait();
  // The same for at most `ms` of library time; false when it timed out.
  bool WaitFor(int64_t ms);
  // Forgets a pending signal (and wakes waiters, which sleep on).
  void Reset();

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  int32_t counter_;  // guarded by mutex_
};

}  // namespace zecam

#endif  // ZECAM_API_SYNC_EVENT_H
