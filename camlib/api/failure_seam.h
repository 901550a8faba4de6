// A countdown that lets tests make a resource request fail.
//
// Allocation of frame buffers and creation of stream threads each go
// through one; in the shipped library nothing arms them and every request
// passes.
#ifndef ZECAM_API_FAILURE_SEAM_H
#define ZECAM_API_FAILURE_SEAM_H

#include <atomic>

namespace zecam {

class FailureSeam {
 public:
  // Whether the next request may succeed; counts it.
  bool Pass() {
    int left = left_.load(std::memory_order_relaxed);
    while (left >= 0) {
      if (left == 0) return false;
      if (left_.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
    }
    return true;
  }
  // The next `successes` requests pass, the later ones fail; -1 disarms.
  void FailAfter(int successes) { left_.store(successes, std::memory_order_relaxed); }

 private:
  std::atomic<int> left_{-1};
};

}  // namespace zecam

#endif  // ZECAM_API_FAILURE_SEAM_H
