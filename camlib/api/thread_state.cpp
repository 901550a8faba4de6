// A stream thread's state word under a mutex, with a condition variable on
// the library's clock.

#include "api/thread_state.h"

#include "api/clock.h"

namespace zecam {

ThreadState& ThreadState::operator=(int32_t value) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    value_.store(value);
  }
  changed_.notify_all();
  return *this;
}

bool ThreadState::compare_exchange_strong(int32_t& expected, int32_t desired) {
  bool changed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    changed = value_.compare_exchange_strong(expected, desired);
  }
  if (changed) changed_.notify_all();
  return changed;
}

bool ThreadState::WaitWhile(int32_t value, int64_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_until(lock, clk::Deadline(ms), [&] { return value_.load() != value; });
}

}  // namespace zecam
