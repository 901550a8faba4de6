// A stream thread's state and the condition its changes are announced on.
//
// The grab and fill threads each have a state: 0 stopped, 1 pause
// requested, 2 paused, 3 running.  A pause is a hand-shake: the caller asks
// (3 to 1) and waits while its request stands, the thread acknowledges (1
// to 2) and waits while it is paused, the caller resumes it (2 to 3) or a
// stop ends it (0).  Every change is made under the object's mutex and
// wakes the waiters at once, so a hand-shake costs no polling step and no
// waiter misses a change; threads that only look at the state read it as
// an atomic.
#ifndef ZECAM_API_THREAD_STATE_H
#define ZECAM_API_THREAD_STATE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zecam {

class ThreadState {
 public:
  ThreadState() = default;
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;

  int32_t load() const { return value_.load(); }
  operator int32_t() const { return load(); }
  ThreadState& operator=(int32_t value);
  // Sets `desired` if the state is `expected`, else loads the state into
  // `expected`; true when it was set.
  bool compare_exchange_strong(int32_t& expected, int32_t desired);
  // Waits while the state is `value`, at most `ms` of library time; false
  // when it still is.
  bool WaitWhile(int32_t value, int64_t ms);

 private:
  std::atomic<int32_t> value_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace zecam

#endif  // ZECAM_API_THREAD_STATE_H
